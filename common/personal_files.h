// The dictionary's own files, which no personal dictionary may be: the configuration,
// the user list, the pair and its backups, and the temporaries of a rebuild and of a
// pack. A personal file whose name is one of them, or that is the same file (device and
// inode) as one of them through a link, is never opened as a personal dictionary: the
// editor's chooser leaves its user out, and kxdict refuses to make one.
#pragma once
#include <cstdint>
#include "common/text.h"

// The bare names of the dictionary's own files, in the order they are checked.
constexpr int OwnFileNameCount = 9;
extern const char* const OwnFileNames[OwnFileNameCount];

// The own file that the personal file `file_name` (a bare name in dictionary_dir) is, or
// the empty text when it is none of them. By name: file_name equals one of
// OwnFileNames, ASCII case ignored. By identity: the file it resolves to (links
// followed) is the same device and inode as one of the own files where they are
// looked for: the configuration and the user list in product_dir and dictionary_dir,
// the pair, the backups and the temporaries in dictionary_dir, the temporaries also in
// the current directory. A name that does not resolve to a file is not an own file by
// identity. Nothing is opened or written.
Text Dictionary_Own_File_Of(const Text& dictionary_dir, const Text& product_dir,
                            const Text& file_name);
// The same with DictionaryDir and ProductDir of the configuration found.
bool Is_Dictionary_Own_File(const Text& file_name);

// For many names in a row (the chooser's list): the identities of the own files that
// exist, looked up once, and the test of one name against them, which is then one stat.
constexpr int OwnFilePlaces = 14;  // 9 names in dictionary_dir, 2 in product_dir, 3 in "."
struct OwnFileSet {
  int Count = 0;
  uint64_t Dev[OwnFilePlaces] = {};
  uint64_t Ino[OwnFilePlaces] = {};
  uint8_t Name[OwnFilePlaces] = {};  // index into OwnFileNames
};
void Find_Own_Files(const Text& dictionary_dir, const Text& product_dir, OwnFileSet& set);
// As Dictionary_Own_File_Of, against the identities in set.
Text Own_File_In(const OwnFileSet& set, const Text& dictionary_dir, const Text& file_name);
