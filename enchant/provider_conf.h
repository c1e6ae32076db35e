// The Enchant provider's configuration: which Kelvaxion dictionaries it serves, under
// which Enchant tags, and for which user. Only text is handled here (no file is read and
// nothing of Enchant's is called), so the rules can be tested on their own.
//
// Each of Enchant's configuration directories may hold a file kelvaxion.conf; its lines
// are
//
//     TAG  DIRECTORY  [USER]
//
// TAG is an Enchant dictionary tag (letters, digits and underscores; it is normalised as
// Enchant normalises the tags programs ask for, so "kelvaxion-work" is
// "kelvaxion_WORK"). DIRECTORY is the directory holding the dictionary's KELVX.CFG, an
// absolute path, or one starting with "~/" for the home directory, in double quotes when
// it holds blanks; "-" stands for the KELVX.CFG that the programs find themselves (the
// KELVX directory, the current directory, the program's directory). USER, the rest of
// the line, is a user's name as KXUSRDIC.IDX lists it: that user's personal dictionary is
// read beside the main one and words added through Enchant go there. Blank lines and
// lines starting with "#" are comments. A later line for a tag replaces an earlier one,
// so a user's file overrides the system's.
//
// The tag "kelvaxion" is always served: the dictionary the programs find themselves. A
// line may name a user for it (with "-" as its DIRECTORY), never another directory: a
// line for it that cannot be used is passed over.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// The tag of the dictionary that the programs find themselves.
inline constexpr const char* ProviderDefaultTag = "kelvaxion";
// The configuration file's name, in each of Enchant's configuration directories.
inline constexpr const char* ProviderConfName = "kelvaxion.conf";
// A configuration file longer than this is not read (it is no configuration file).
inline constexpr size_t ProviderMaxConfBytes = 1u << 20;

// A dictionary the provider serves.
struct ProviderEntry {
  std::string Tag;        // normalised
  std::string ConfigDir;  // the host directory of KELVX.CFG; empty: the programs' lookup
  std::string User;       // a user's name (UTF-8); empty: none
  std::string Problem;    // not empty: the line cannot be used, and why ("FILE line N: ...")
};

// The tag as Enchant normalises it: blanks around it and anything from "@" or "." on
// dropped, the first "-" made "_", small letters before the first "_" and capitals
// after it.
std::string Provider_Normal_Tag(std::string_view tag);
// True when the tag has only ASCII letters, digits and underscores, and one at least.
bool Provider_Valid_Tag(std::string_view tag);

// The entries every configuration starts from: the default tag, without a user.
void Provider_Default_Entries(std::vector<ProviderEntry>& entries);

// Reads one configuration file's text into entries: each usable or faulty line with a
// valid tag replaces the entry of its tag or is added (a faulty line for the default tag
// is passed over). file: the file's name for the
// problems; home: the home directory that "~/" stands for (empty: "~/" is a problem).
// Lines without a valid tag can never be asked for and are dropped.
void Provider_Parse_Conf(std::string_view text, const std::string& file, const std::string& home,
                         std::vector<ProviderEntry>& entries);

// The entry of a tag (normalised), or null.
const ProviderEntry* Provider_Find_Entry(const std::vector<ProviderEntry>& entries,
                                         std::string_view tag);
