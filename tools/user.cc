// kxdict user add: lists a user in KXUSRDIC.IDX and, from a word list, makes that user's
// personal dictionary.
//
// The dictionary is found as the programs find it (KELVX.CFG in the KELVX directory,
// the current directory or kxdict's own directory). KXUSRDIC.IDX lies next to
// KELVX.CFG; the personal dictionary goes into the dictionary directory under the name
// LEXIMEND derives from the user's name (Night Owl: OWL.NIG). It holds the words of the
// list as entries back to back (a length byte and the characters), cleaned as
// 'kxdict init' cleans them, in the order of the list; with --marker a first entry
// "*PDF* " + NAME marks it, which LEXIMEND keeps but does not list.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/config.h"
#include "common/cp437.h"
#include "common/dosfile.h"
#include "common/encoding.h"
#include "common/pair/limits.h"
#include "common/pair/names.h"
#include "common/pair/record.h"
#include "common/personal_files.h"
#include "common/personal_name.h"
#include "common/text.h"
#include "tools/addword.h"
#include "tools/kxfind.h"
#include "tools/dictread.h"
#include "tools/kxdict.h"
#include "tools/wordlist.h"
#include "tools/wordout.h"

static const char* const UserHelp =
    "Usage: kxdict user add [--marker] [--encoding ENC] [--format FMT] [--strict]\n"
    "                       NAME [WORDLIST]\n"
    "       kxdict user list [--names]\n"
    "       kxdict user export [--markers] [--sorted] [--format plain|aspell]\n"
    "                          [--lang L] NAME\n"
    "       kxdict user export [--sorted] --format hunspell NAME OUT\n"
    "       kxdict user promote [--quiet] NAME\n"
    "\n"
    "The users with personal dictionaries are the records of KXUSRDIC.IDX, next to\n"
    "KELVX.CFG (found as LEXIMEND finds it: in the KELVX directory, the current\n"
    "directory or kxdict's own directory). A NAME has 1 to 35 characters (UTF-8), no\n"
    "control characters, and is split at its first blank: Night Owl. Its letters\n"
    "give the file name of the user's personal dictionary in the dictionary\n"
    "directory: up to 8 letters after the first blank, a dot, up to 3 letters before\n"
    "it (Night Owl: OWL.NIG). A name whose file name would be one of the\n"
    "dictionary's own files (KELVX.CFG, KX_DIC.IDX, ...) is refused.\n"
    "\n"
    "add      adds NAME as a new record at the end of KXUSRDIC.IDX (created when\n"
    "         missing). With WORDLIST, the personal dictionary is made from the\n"
    "         list, its words each once, in the order of the list (at most\n"
    "         65535); it must not exist yet. With --marker its first entry is the\n"
    "         marker \"*PDF* NAME\", which LEXIMEND keeps but does not list. Without\n"
    "         WORDLIST only the record is added: two users whose names give the same\n"
    "         file name share it.\n"
    "list     writes every record: its number, the name, the file name and whether\n"
    "         the file exists, is shared with another record, or is refused; then\n"
    "         the file names that begin with a dot (a name of one word: Webmaster\n"
    "         gives .WEB), which ls does not show. With --names only the names, one\n"
    "         a line, each once.\n"
    "export   writes the live words of NAME's personal dictionary, one a line\n"
    "         (UTF-8); marker entries too with --markers. An entry cut short by the\n"
    "         end of the file is named on standard error and makes the exit status\n"
    "         1. --sorted, --format hunspell (OUT.dic and OUT.aff), --format aspell\n"
    "         and --lang as for 'kxdict export' (see 'kxdict export --help').\n"
    "promote  adds each live word of NAME's personal dictionary to the main\n"
    "         dictionary as LEXIMEND's PgUp does (\"added\" or \"exists\" per word,\n"
    "         none with --quiet); the personal file is not changed.\n"
    "\n";

static const char* const Name = "user";

// The personal dictionary is written under this name first, then renamed into place.
static const char* const TempName = "KXUSER.$PD";

// The name in code page 437, or "" with the reason in error.
static std::string Name_In_Cp437(const std::string& arg, std::string& error) {
  std::string name;
  if (Is_Valid_Utf8(arg)) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(arg.data());
    for (size_t i = 0; i < arg.size();) {
      uint32_t u = 0;
      i += Utf8_Char_At(bytes, i, arg.size(), u);
      int c = u < 0x20 || u == 0x7F ? -1 : Unicode_To_Cp437(u);
      if (c < 0) {
        error = u < 0x20 || u == 0x7F ? "the name holds a control character"
                                      : "the name holds a character that code page 437 lacks";
        return "";
      }
      name.push_back(static_cast<char>(c));
    }
  } else {
    for (char ch : arg) {
      if (static_cast<uint8_t>(ch) < 0x20 || ch == 0x7F) {
        error = "the name holds a control character";
        return "";
      }
    }
    name = arg;
  }
  size_t a = name.find_first_not_of(' '), z = name.find_last_not_of(' ');
  name = a == std::string::npos ? "" : name.substr(a, z - a + 1);
  if (name.empty()) {
    error = "the name is empty";
    return "";
  }
  if (name.size() > static_cast<size_t>(MaxUserName)) {
    error = "the name has " + std::to_string(name.size()) + " characters; a user record holds at most " +
            std::to_string(MaxUserName);
    return "";
  }
  return name;
}

// The user list: the first MaxUserRecords records of KXUSRDIC.IDX (those LEXIMEND reads,
// at most 2.4 MB however large the file is) and the file's size.
struct UserList {
  bool Exists = false;
  uint64_t Size = 0;    // of the file
  std::string Bytes;    // its first records
  uint32_t Records() const { return static_cast<uint32_t>(Size / UserRecordSize); }
  uint32_t Read() const { return static_cast<uint32_t>(Bytes.size() / UserRecordSize); }
};

// Reads the user list ("" when there is none yet). False, with the reason in error, when
// it cannot be read: a FIFO or another file that is not a regular one is named as such.
static bool Read_User_List(const Text& path, UserList& list, std::string& error) {
  list = UserList{};
  std::string host;
  list.Exists = Dos_Resolve(path, false, host) == DosOk;
  if (!list.Exists) return true;
  DosFile f;
  int e = Dos_Open_Read(f, path);
  uint32_t size = 0;
  if (e == DosOk) e = Dos_Size(f, size);
  if (e == DosOk) {
    list.Size = size;
    const uint32_t want = static_cast<uint32_t>(
        std::min<uint64_t>(size, uint64_t{MaxUserRecords} * UserRecordSize));
    list.Bytes.resize(want);
    uint32_t got = 0;
    e = want == 0 ? DosOk : Dos_Read(f, list.Bytes.data(), want, got);
    if (e == DosOk && got != want) e = DosReadFault;
  }
  if (f.Fd >= 0) Dos_Close(f);
  if (e == DosOk) return true;
  error = Kx_Not_A_File_Text(path);
  if (error.empty()) error = "cannot read " + Kx_Utf8(path) + ": " + Dos_Error_Text(e);
  return false;
}

static int Kx_User_Add(const std::vector<std::string>& args, bool marker,
                       const WordListOptions& options) {
  if (args.empty()) return Kx_Usage_Error(Name, "the user's NAME is missing");
  if (args.size() > 2) return Kx_Usage_Error(Name, "too many arguments");
  std::string error;
  const std::string name = Name_In_Cp437(args[0], error);
  if (name.empty()) return Kx_Fail(Name, error + ": '" + args[0] + "'");
  Text first, rest;
  Split_User_Name(Text_Of(name), first, rest);
  const Text file = Personal_File_Name(first, rest);
  if (file.Len == 1) {
    return Kx_Fail(Name, "the name '" + args[0] + "' has no letters to make a file name of");
  }

  // The words first: nothing is written when the list cannot be used.
  std::vector<std::string> words;
  const bool with_words = args.size() == 2;
  if (with_words) {
    WordList list;
    if (!Load_Word_List(Name, args[1], options, list)) return KxExitFailed;
    uint32_t duplicates = 0;
    words = Distinct_Words(list, duplicates);
    if (words.size() > static_cast<size_t>(MaxListWords)) {
      return Kx_Fail(Name, "the word list " + Word_List_Shown(args[1]) + " has " + std::to_string(words.size()) +
                               " words; LEXIMEND lists at most " + std::to_string(MaxListWords));
    }
  }

  if (!Kx_Find_Config(Name, DictLockExclusive)) return KxExitFailed;
  KxDictionary d;
  if (!Kx_Open_Pair(Name, d, true)) return KxExitFailed;
  Kx_Close_Dictionary(d);
  // A personal dictionary is never one of the dictionary's own files.
  const Text own = Dictionary_Own_File_Of(DictionaryDir, ProductDir, file);
  if (own.Len > 0) {
    return Kx_Fail(Name, "the name '" + args[0] + "' gives the file name " + Kx_Utf8(file) +
                             ", which is the dictionary's own " + Kx_Utf8(own) +
                             "; a personal dictionary cannot be that file");
  }
  const Text users_path = ProductDir + Text_Of(UserListName);
  const Text personal_path = DictionaryDir + file;
  const std::string shown_users = Kx_Utf8(users_path), shown_file = Kx_Utf8(personal_path);

  UserList users;
  int e = DosOk;
  if (!Read_User_List(users_path, users, error)) return Kx_Fail(Name, error);
  const bool users_exist = users.Exists;
  const uint32_t count = users.Records();
  const int32_t listed = Find_User_Record(users.Bytes, Text_Of(name));
  if (listed >= 0) {
    return Kx_Fail(Name, "'" + args[0] + "' is listed already, as record " + std::to_string(listed) +
                             " of " + shown_users);
  }
  if (count >= MaxUserRecords) {
    return Kx_Fail(Name, shown_users + " holds " + std::to_string(count) +
                             " records already; LEXIMEND reads at most " + std::to_string(MaxUserRecords));
  }
  std::string host;
  // A FIFO, a directory or a device of that name is no personal dictionary.
  std::string in_the_way = Kx_Not_A_File_Text(personal_path);
  if (!in_the_way.empty()) {
    return Kx_Fail(Name, in_the_way + ": it cannot be the personal dictionary of '" + args[0] + "'");
  }
  if (with_words && Dos_Resolve(personal_path, false, host) == DosOk) {
    return Kx_Fail(Name, "the personal dictionary " + shown_file +
                             " exists already; run without WORDLIST to let this user share it");
  }

  // The personal dictionary, complete before the user is listed.
  if (with_words) {
    std::string bytes;
    std::vector<std::string> entries;
    if (marker) entries.push_back(std::string("*PDF* ") + name);
    entries.insert(entries.end(), words.begin(), words.end());
    for (const std::string& w : entries) {
      bytes.push_back(static_cast<char>(w.size()));
      bytes += w;
    }
    const Text temp = DictionaryDir + Text_Of(TempName);
    e = Kx_Write_Whole_File(temp, bytes);
    if (e == DosOk) e = Dos_Rename(temp, personal_path);
    if (e == DosOk) e = Dos_Sync_Dir(personal_path);
    if (e != DosOk) {
      if (Dos_Resolve(temp, false, host) == DosOk) Dos_Erase(temp);
      return Kx_Fail(Name, "cannot write " + shown_file + ": " + Dos_Error_Text(e));
    }
  }

  // The record, after the last whole one (a trailing part of a record is overwritten).
  std::string rec(UserRecordSize, '\0');
  rec[0] = static_cast<char>(name.size());
  rec.replace(1, name.size(), name);
  DosFile f;
  e = users_exist ? Dos_Open(f, users_path) : Dos_Create(f, users_path);
  if (e == DosOk) e = Dos_Seek(f, count * UserRecordSize);
  if (e == DosOk) e = Dos_Write(f, rec.data(), UserRecordSize);
  if (e == DosOk) e = Dos_Sync(f);
  if (f.Fd >= 0) {
    int c = Dos_Close(f);
    if (e == DosOk) e = c;
  }
  // A new user list is a new name in its directory: synced too, or a power cut could
  // lose the file with the record that was reported added.
  if (e == DosOk && !users_exist) e = Dos_Sync_Dir(users_path);
  if (e != DosOk) {
    if (with_words) Dos_Erase(personal_path);
    return Kx_Fail(Name, "cannot write " + shown_users + ": " + Dos_Error_Text(e));
  }

  Kx_Out("Added " + Kx_Utf8(Text_Of(name)) + " as record " + std::to_string(count) + " of " +
         shown_users + "\n");
  if (with_words) {
    Kx_Out("Created the personal dictionary " + shown_file + ": " +
           Kx_Count(words.size(), "word", "words") + (marker ? " after a marker entry" : "") + "\n");
    Kx_Name_Changed_Dictionary(Name);
  } else {
    if (Dos_Resolve(personal_path, false, host) == DosOk) {
      Kx_Out("Shares the existing personal dictionary " + shown_file + "\n");
    } else {
      Kx_Out("No personal dictionary " + shown_file + " yet: LEXIMEND lists the user once it exists\n");
    }
  }
  return KxExitOk;
}

// Looks NAME up among the records: its record number, or -1 (message written).
static int32_t Find_User(const std::string& typed, const UserList& users, std::string& name) {
  std::string error;
  name = Name_In_Cp437(typed, error);
  if (name.empty()) {
    Kx_Fail(Name, error + ": '" + typed + "'");
    return -1;
  }
  const int32_t k = Find_User_Record(users.Bytes, Text_Of(name));
  if (k >= 0) return k;
  Kx_Fail(Name, "'" + typed + "' is not listed in " + Kx_Utf8(ProductDir + Text_Of(UserListName)));
  return -1;
}

// The name of record k and its personal file name.
static void User_Of_Record(const UserList& users, uint32_t k, Text& name, Text& file) {
  name = User_Record_Name(users.Bytes, k);
  Text first, rest;
  Split_User_Name(name, first, rest);
  file = Personal_File_Name(first, rest);
}

// The other records that share a file, for the line of record k: the first record of the
// file lists the others (as ranges, the first few of them), each later one names that
// first record. So each line is short and the list as long as the file, however many
// records share one file.
static std::string Shared_Note(const std::vector<uint32_t>& group, uint32_t k) {
  if (group.size() < 2) return "";
  if (k != group[0]) {
    std::string first = std::to_string(group[0]);
    if (group.size() == 2) return ", shared with record " + first;
    return ", shared with record " + first + " and " + std::to_string(group.size() - 2) +
           " others (listed at record " + first + ")";
  }
  if (group.size() == 2) return ", shared with record " + std::to_string(group[1]);
  constexpr int MaxRanges = 6;
  std::string note = ", shared with records ";
  int ranges = 0;
  size_t i = 1;
  while (i < group.size() && ranges < MaxRanges) {
    size_t j = i;
    while (j + 1 < group.size() && group[j + 1] == group[j] + 1) j++;
    note += (ranges > 0 ? ", " : "") + std::to_string(group[i]);
    if (j > i) note += "-" + std::to_string(group[j]);
    ranges++;
    i = j + 1;
  }
  if (i < group.size()) note += " and " + std::to_string(group.size() - i) + " more";
  return note;
}

static int Kx_User_List(const std::vector<std::string>& args, bool names_only) {
  if (!args.empty()) return Kx_Usage_Error(Name, "user list takes no arguments");
  if (!Kx_Find_Config(Name, DictLockShared)) return Kx_Trouble_Exit();
  const Text users_path = ProductDir + Text_Of(UserListName);
  UserList users;
  std::string error;
  if (!Read_User_List(users_path, users, error)) return Kx_Trouble(Name, error);
  if (!users.Exists) {
    if (!names_only) Kx_Out("no " + Kx_Utf8(users_path) + ": no users\n");
    return KxExitOk;
  }
  if (names_only) {
    // The names alone, one a line, each once (for scripts and the completion).
    std::string out;
    std::unordered_map<std::string, bool> seen;
    for (uint32_t k = 0; k < users.Read(); k++) {
      Text name = User_Record_Name(users.Bytes, k);
      if (name.Len == 0 || !seen.emplace(Text_Bytes(name), true).second) continue;
      out += Kx_Utf8(name) + "\n";
      if (out.size() >= 65536) {
        Kx_Out(out);
        out.clear();
      }
    }
    Kx_Out(out);
    return KxExitOk;
  }
  // Each record's file name; the records of each file, in order; each file looked at once.
  const uint32_t count = users.Read();
  std::vector<std::string> files(count);
  std::unordered_map<std::string, uint32_t> group_of;
  std::vector<std::vector<uint32_t>> groups;
  std::vector<uint32_t> group(count, 0);
  for (uint32_t k = 0; k < count; k++) {
    Text name, file;
    User_Of_Record(users, k, name, file);
    if (name.Len == 0) continue;
    files[k] = Text_Bytes(file);
    auto [at, fresh] = group_of.emplace(files[k], static_cast<uint32_t>(groups.size()));
    if (fresh) groups.emplace_back();
    groups[at->second].push_back(k);
    group[k] = at->second;
  }
  OwnFileSet own_files;
  Find_Own_Files(DictionaryDir, ProductDir, own_files);
  std::vector<std::string> status(groups.size());
  for (const auto& [file_bytes, g] : group_of) {
    const Text file = Text_Of(file_bytes);
    const Text own = Own_File_In(own_files, DictionaryDir, file);
    std::string host;
    const char* kind = nullptr;
    if (own.Len > 0) {
      status[g] = "refused: it would be the dictionary's own " + Kx_Utf8(own);
    } else if (file.Len <= 1) {
      status[g] = "refused: the name has no letters for a file name";
    } else if ((kind = Dos_Not_A_File(DictionaryDir + file, true)) != nullptr) {
      status[g] = std::string("refused: it is ") + kind + ", not a regular file";
    } else {
      status[g] = Dos_Resolve(DictionaryDir + file, false, host) == DosOk ? "exists" : "missing";
    }
  }

  std::string out;
  std::string dot_files;  // the file names that begin with a dot, once each
  for (const std::vector<uint32_t>& g : groups) {  // in the order of the records
    const std::string& file_bytes = files[g[0]];
    if (!file_bytes.empty() && file_bytes[0] == '.' && dot_files.size() < 200) {
      dot_files += (dot_files.empty() ? "" : ", ") + Kx_Utf8(Text_Of(file_bytes));
    }
  }
  for (uint32_t k = 0; k < count; k++) {
    std::string line = std::to_string(k);
    line.insert(0, line.size() < 5 ? 5 - line.size() : 0, ' ');
    Text name, file;
    User_Of_Record(users, k, name, file);
    if (name.Len == 0) {
      out += line + "  [empty record]: LEXIMEND lists no user for it\n";
      continue;
    }
    line += "  " + Kx_Utf8(name);
    for (size_t w = name.Len; w < 35; w++) line += ' ';
    line += "  " + Kx_Utf8(file);
    for (size_t w = file.Len; w < 12; w++) line += ' ';
    line += "  " + status[group[k]] + Shared_Note(groups[group[k]], k);
    out += line + "\n";
    if (out.size() >= 65536) {  // written as it goes: the output is not held whole
      Kx_Out(out);
      out.clear();
    }
  }
  if (users.Records() > count) {
    out += "(" + std::to_string(users.Records() - count) + " more records after the first " +
           std::to_string(MaxUserRecords) + " are not listed: LEXIMEND reads only those)\n";
  }
  if (users.Size % UserRecordSize != 0) {
    out += "(" + std::to_string(users.Size % UserRecordSize) +
           " bytes after the last whole record are not a record)\n";
  }
  if (!dot_files.empty()) {
    // A name of one word gives a file name that begins with a dot (the format's rule).
    out += "(" + dot_files + ": a file name that begins with a dot, which ls and cp DIR/* pass over; "
           "ls -a shows it, and cp -a DIR/. COPY/ copies it)\n";
  }
  Kx_Out(out);
  return KxExitOk;
}

// The entries of the personal dictionary of NAME: the live words (and the markers when
// asked). False (message written) when it cannot be read; damaged set when an entry is
// cut short by the end of the file (named on standard error).
static bool Read_Personal_Words(const std::string& typed, bool markers, std::vector<Text>& words,
                                bool& damaged) {
  damaged = false;
  const Text users_path = ProductDir + Text_Of(UserListName);
  UserList users;
  std::string error;
  if (!Read_User_List(users_path, users, error)) {
    Kx_Fail(Name, error);
    return false;
  }
  std::string name;
  int32_t k = Find_User(typed, users, name);
  if (k < 0) return false;
  Text shown_name, file;
  User_Of_Record(users, static_cast<uint32_t>(k), shown_name, file);
  const Text own = Dictionary_Own_File_Of(DictionaryDir, ProductDir, file);
  if (own.Len > 0) {
    Kx_Fail(Name, "the personal file " + Kx_Utf8(file) + " of '" + typed +
                      "' would be the dictionary's own " + Kx_Utf8(own) + ": refused");
    return false;
  }
  const Text path = DictionaryDir + file;
  DosFile f;
  int e = Dos_Open_Read(f, path);
  if (e != DosOk) {
    std::string in_the_way = Kx_Not_A_File_Text(path);
    Kx_Fail(Name, !in_the_way.empty() ? in_the_way
                                      : "cannot read the personal dictionary " + Kx_Utf8(path) + ": " +
                                            Dos_Error_Text(e));
    return false;
  }
  // Read entry by entry through the file layer's window: memory holds the words, not the
  // file (a large file of zeros, say, costs nothing).
  uint32_t pos = 0;
  for (;;) {
    Text w;
    RecordRead r;
    e = Read_Record(f, w, r);
    if (e != DosOk || r.EndOfFile) break;
    const uint8_t n = r.Len;
    if (n > 0 && r.Got < n) {
      Kx_Err("kxdict user: " + Kx_Utf8(path) + ": the entry at byte " + std::to_string(pos) + " (" +
             std::to_string(n) + " characters) is cut short by the end of the file\n");
      damaged = true;
      break;
    }
    pos += 1u + n;
    if (n == 0 || Is_Killed(w)) continue;
    bool marker = n >= 5 && std::memcmp(w.Ch, "*PDF*", 5) == 0;
    if (marker && !markers) continue;
    words.push_back(w);
  }
  Dos_Close(f);
  if (e != DosOk) {
    Kx_Fail(Name, "cannot read the personal dictionary " + Kx_Utf8(path) + ": " + Dos_Error_Text(e));
    return false;
  }
  return true;
}

static int Kx_User_Export(const std::vector<std::string>& args, bool markers, const WordOutOptions& format) {
  if (args.empty()) return Kx_Usage_Error(Name, "the user's NAME is missing");
  const bool hunspell = format.Format == FormatHunspell;
  if (hunspell && args.size() < 2) {
    return Kx_Usage_Error(Name, "--format hunspell needs the OUT of OUT.dic and OUT.aff after the user's NAME");
  }
  if (args.size() > (hunspell ? 2u : 1u)) return Kx_Usage_Error(Name, "too many arguments");
  if (markers && format.Format != FormatPlain) {
    return Kx_Usage_Error(Name, "--markers writes plain lists only: a marker entry is no word");
  }
  if (!Kx_Find_Config(Name, DictLockShared)) return Kx_Trouble_Exit();
  std::vector<Text> words;
  bool damaged = false;
  if (!Read_Personal_Words(args[0], markers, words, damaged)) return Kx_Trouble_Exit();
  if (format.Format != FormatPlain || format.Sorted) {
    std::vector<std::string> stored;
    stored.reserve(words.size());
    for (const Text& w : words) stored.push_back(Text_Bytes(w));
    if (!Write_Word_Set(Name, stored, format, hunspell ? args[1] : "")) return KxExitTrouble;
    return damaged ? KxExitFailed : KxExitOk;
  }
  std::string out;
  for (const Text& w : words) out += Kx_Utf8(w) + "\n";
  Kx_Out(out);
  return damaged ? KxExitFailed : KxExitOk;
}

static int Kx_User_Promote(const std::vector<std::string>& args) {
  if (args.empty()) return Kx_Usage_Error(Name, "the user's NAME is missing");
  if (args.size() > 1) return Kx_Usage_Error(Name, "too many arguments");
  if (!Kx_Find_Config(Name, DictLockExclusive)) return KxExitFailed;
  std::vector<Text> words;
  bool damaged = false;
  if (!Read_Personal_Words(args[0], false, words, damaged)) return KxExitFailed;
  if (!Kx_Add_Words_And_Report(Name, words)) return KxExitFailed;
  return damaged ? KxExitFailed : KxExitOk;
}

int Kx_User(int argc, char** argv) {
  if (Kx_Wants_Help(argc, argv, (std::string(UserHelp) + WordListHelp).c_str())) return KxExitOk;
  std::vector<std::string> args;
  bool marker = false, markers = false, names = false, options_done = false;
  WordListOptions options;
  WordOutOptions out;
  bool out_options = false;  // --sorted or --lang given
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    int taken = options_done ? 0 : Take_Word_List_Option(Name, argc, argv, i, options);
    if (taken == 0 && !options_done) {
      taken = Take_Word_Out_Option(Name, argc, argv, i, out);
      out_options = out_options || taken > 0;
    }
    if (taken < 0) return KxExitUsage;
    if (taken > 0) continue;
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a == "--marker") {
      marker = true;
    } else if (!options_done && a == "--markers") {
      markers = true;
    } else if (!options_done && Kx_Is_Quiet_Option(a)) {
      KxGlobal.Quiet = true;
    } else if (!options_done && a == "--names") {
      names = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      return Kx_Usage_Error(Name, "unknown option '" + a + "'");
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) return Kx_Usage_Error(Name, "the subcommand is missing (add, list, export, promote)");
  const std::string sub = args[0];
  args.erase(args.begin());
  if (sub != "add" && (marker || options.Strict || options.EncodingGiven)) {
    return Kx_Usage_Error(Name, "--marker, --encoding and --strict belong to 'user add'");
  }
  if (sub != "add" && sub != "export" && options.Format != FormatPlain) {
    return Kx_Usage_Error(Name, "--format belongs to 'user add' and 'user export'");
  }
  if (sub != "export" && out_options) return Kx_Usage_Error(Name, "--sorted and --lang belong to 'user export'");
  out.Format = options.Format;
  if (sub != "export" && markers) return Kx_Usage_Error(Name, "--markers belongs to 'user export'");
  if (sub != "promote" && KxGlobal.Quiet) return Kx_Usage_Error(Name, "--quiet belongs to 'user promote'");
  if (sub != "list" && names) return Kx_Usage_Error(Name, "--names belongs to 'user list'");
  if (sub == "add") return Kx_User_Add(args, marker, options);
  if (sub == "list") return Kx_User_List(args, names);
  if (sub == "export") return Kx_User_Export(args, markers, out);
  if (sub == "promote") return Kx_User_Promote(args);
  return Kx_Usage_Error(Name, "unknown subcommand '" + sub + "' (add, list, export, promote)");
}
