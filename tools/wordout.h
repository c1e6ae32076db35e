// Word sets written for other programs (kxdict export, user export): a plain list, a
// hunspell dictionary NAME.dic and NAME.aff, or an aspell personal word list.
//
// - plain: each word as stored (capitals), one a line, UTF-8.
// - hunspell: NAME.dic (the count line, then the words) and NAME.aff (SET UTF-8, the
//   apostrophe and the hyphen as word characters, the typographic apostrophe read as
//   the apostrophe), each word once and in small letters, so that hunspell also takes
//   its capitalised and all-capital forms; `hunspell -d NAME` loads it.
// - aspell: a personal word list (personal_ws-1.1 LANG COUNT utf-8, then the words,
//   each once, in small letters) that `aspell --personal=FILE` takes. aspell holds no
//   word with a hyphen, with an apostrophe at its start or end, or with a letter that
//   ISO-8859-1 (the character set of its English dictionaries) lacks: such words are left
//   out and counted on standard error.
// With --sorted the lines are in the order of LC_ALL=C sort (bytes of the UTF-8 text).
#pragma once
#include <string>
#include <vector>

#include "tools/wordlist.h"

struct WordOutOptions {
  WordFormat Format = FormatPlain;
  bool Sorted = false;
  std::string Lang = "en";  // the language of an aspell list's header
};

// Takes argv[i] (and the value after it) when it is --format, --sorted or --lang: 1 when
// taken, 0 when it is not one of them, -1 on a bad value (usage message written).
int Take_Word_Out_Option(const char* command, int argc, char** argv, int& i, WordOutOptions& options);

// Writes the words (stored forms: code page 437 bytes) in the format: to standard output
// for plain and aspell, to name + ".dic" and name + ".aff" for hunspell (each written
// whole beside itself and renamed into place). Returns false, with the message written
// for command, when a file cannot be written.
bool Write_Word_Set(const char* command, std::vector<std::string>& words, const WordOutOptions& options,
                    const std::string& name);
