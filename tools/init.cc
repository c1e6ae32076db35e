// kxdict init: makes a new dictionary directory from a word list.
//
// The directory receives a KELVX.CFG that names it as the dictionary directory, an empty
// user list KXUSRDIC.IDX, and the pair KX_DIC.IDX and KX_DIC.DAT laid out exactly as a
// rebuild by LexOrder leaves them: every word in the sorted bucket of its three-letter
// prefix, and the words whose prefix is not three capital letters after the buckets, in
// the unsorted area, in the order of the word list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/pair/names.h"
#include "common/config.h"
#include "common/dosfile.h"
#include "common/hostfs.h"
#include "common/shown.h"
#include "common/text.h"
#include "tools/kxdict.h"
#include "tools/pairbuild.h"
#include "tools/wordlist.h"

#ifndef KX_SOURCE_DIR
#define KX_SOURCE_DIR "."
#endif

static const char* const InitHelp =
    "Usage: kxdict init [--encoding ENC] [--format FMT] [--strict] DIR [WORDLIST]\n"
    "\n"
    "Creates the directory DIR (and its parents as needed) holding a new dictionary:\n"
    "  KELVX.CFG     naming DIR as the dictionary directory\n"
    "  KXUSRDIC.IDX  an empty list of users with personal dictionaries\n"
    "  KX_DIC.IDX    the bucket index\n"
    "  KX_DIC.DAT    the words of WORDLIST, sorted into their buckets\n"
    "\n"
    "A word that comes twice is kept once. Words whose first three characters are\n"
    "not capital letters (O'NEIL) are kept in the unsorted area after the buckets.\n"
    "Without WORDLIST the bundled demo word list demo-words.txt is used. A list of\n"
    "which no word can be stored is refused.\n"
    "\n"
    "DIR must not hold a dictionary already: init never overwrites KELVX.CFG,\n"
    "KX_DIC.IDX or KX_DIC.DAT. Its full DOS path (as C:\\HOME\\ANN\\DICT\\) must fit\n"
    "in the 60 characters KELVX.CFG has for it.\n"
    "\n"
    "Afterwards run the programs with KELVX=DIR, or from DIR.\n"
    "\n";

// Signature in the first bytes of the data file's header; a rebuild carries it over.
static const char DataSignature[] = "Kelvaxion main dictionary\r\n\x1a";


// The four files of a new dictionary directory: written under a temporary name first,
// then renamed into place, KELVX.CFG last.
enum { FileDat, FileIdx, FileUsers, FileCfg, FileCount };
static const char* const FinalNames[FileCount] = {DataName, IndexName, UserListName,
                                                  ConfigName};
static const char* const TempNames[FileCount] = {"KXINIT.$DA", "KXINIT.$IX", "KXINIT.$US",
                                                 "KXINIT.$CF"};

// The directory of the running executable, without a trailing slash ("" when unknown).
static std::string Program_Dir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string p(buf, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "" : p.substr(0, slash);
}

// Makes the entry of a new directory in its parent durable: the parent synced (a file
// system that cannot sync a directory is no failure). Returns 0 or an errno value.
static int Sync_Parent_Of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = -1;
  int e = Host->Open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd);
  if (e != 0) return e;
  e = Host->Fsync(fd);
  Host->Close(fd);
  return e == EINVAL || e == EROFS ? 0 : e;
}

static bool Is_Regular_File(const std::string& path) {
  HostStat st;
  return Host->Stat(path.c_str(), st) == 0 && S_ISREG(st.Mode);
}

// The bundled demo word list: next to the executable, in an installation's share
// directory, or in the source tree the executable was built from.
static std::string Find_Demo_Word_List(std::string& looked) {
  std::vector<std::string> places;
  std::string dir = Program_Dir();
  if (!dir.empty()) {
    places.push_back(dir + "/demo-words.txt");
    places.push_back(dir + "/../share/kelvx/demo-words.txt");
  }
  places.push_back(std::string(KX_SOURCE_DIR) + "/data/demo-words.txt");
  for (const std::string& p : places) {
    if (Is_Regular_File(p)) return p;
    looked += (looked.empty() ? "" : ", ") + p;
  }
  return "";
}

// Creates dir and its missing parents; made receives the directories created, from the
// top down. Each gets the permission bits the umask leaves, with the owner's read, write
// and search always among them (a umask of 0222 would otherwise make a dictionary
// directory in which no file can be made). Returns 0 or an errno value.
static int Make_Directories(const std::string& dir, std::vector<std::string>& made) {
  made.clear();
  const mode_t mask = ::umask(0);
  ::umask(mask & ~static_cast<mode_t>(0700));
  std::string path;
  size_t pos = 0;
  int failed = 0;
  while (pos <= dir.size() && failed == 0) {
    size_t slash = dir.find('/', pos);
    if (slash == std::string::npos) slash = dir.size();
    path = dir.substr(0, slash);
    pos = slash + 1;
    if (path.empty() || path == "." || path == "..") continue;
    int e = Host->Mkdir(path.c_str(), 0777);
    if (e == 0) made.push_back(path);
    if (e != 0 && e != EEXIST) failed = e;
  }
  ::umask(mask);
  if (failed != 0) return failed;
  HostStat st;
  int e = Host->Stat(dir.c_str(), st);
  if (e != 0) return e;
  if (!S_ISDIR(st.Mode)) return ENOTDIR;
  return 0;
}

int Kx_Init(int argc, char** argv) {
  const char* Name = "init";
  if (Kx_Wants_Help(argc, argv, (std::string(InitHelp) + WordListHelp).c_str())) return KxExitOk;
  std::vector<std::string> args;
  WordListOptions options;
  if (int code = Take_Word_List_Command_Line(Name, argc, argv, options, args); code != 0) {
    return code;
  }
  if (args.empty()) return Kx_Usage_Error(Name, "the directory DIR is missing");
  if (args.size() > 2) return Kx_Usage_Error(Name, "too many arguments");
  const std::string dir = args[0];
  if (dir.empty()) return Kx_Usage_Error(Name, "the directory DIR is empty");

  // The dictionary directory as KELVX.CFG will hold it.
  // Both "/" and "\\" separate DOS path components, so the host path is taken as it is.
  Text dos_dir = Dos_Full_Path(Text_Of(dir));
  if (dir.size() > MaxTextLength || dos_dir.Len >= MaxTextLength) {
    return Kx_Fail(Name, "the path of '" + dir + "' is too long: KELVX.CFG holds at most " +
                             std::to_string(MaxDictionaryDir) + " characters");
  }
  if (dos_dir.Len == 0 || dos_dir.Ch[dos_dir.Len - 1] != '\\') dos_dir = dos_dir + '\\';
  if (dos_dir.Len > MaxDictionaryDir) {
    return Kx_Fail(Name, "the dictionary directory " + Text_Bytes(dos_dir) + " is " +
                             std::to_string(dos_dir.Len) +
                             " characters long; KELVX.CFG holds at most " +
                             std::to_string(MaxDictionaryDir));
  }

  // The words.
  std::string list_path;
  if (args.size() == 2) {
    list_path = args[1];
  } else {
    std::string looked;
    list_path = Find_Demo_Word_List(looked);
    if (list_path.empty()) {
      return Kx_Fail(Name, "no WORDLIST given and the demo word list was not found (looked at " +
                               looked + ")");
    }
  }
  // The pair, in memory: the rebuild's pass over an empty pair with the list's words
  // added, each once, as a merge lays them out (tools/pairbuild.h).
  MemoryPairWriter built;
  WordList list;
  uint32_t duplicates = 0, bucket_words = 0, buckets = 0, unsorted_words = 0;
  {
    if (!Load_Word_List(Name, list_path, options, list)) return KxExitFailed;
    if (list.Words == 0 && list.FilledLines > 0) {
      return Kx_Fail(Name, "no word of " + Word_List_Shown(list_path) + " can be stored (" +
                               std::to_string(list.Skipped) +
                               " skipped); init makes no empty dictionary from a list");
    }
    GroupedWords grouped;
    Group_Words(std::move(list.Records), grouped);
    const std::string index = Empty_Index_Image();
    const std::string data = Empty_Data_Image(std::string(DataSignature, sizeof DataSignature - 1));
    MergeRules rules;
    RebuildPass<MemoryPairWriter, MergeRules> pass(built, rules);
    Rebuild_Start_On_Images(pass, reinterpret_cast<const uint8_t*>(index.data()), index.size(),
                            reinterpret_cast<const uint8_t*>(data.data()), data.size());
    pass.AddedRecords = reinterpret_cast<const uint8_t*>(grouped.Records.data());
    pass.AddedFirst = grouped.First.data();
    Rebuild_Whole(pass);
    std::string error;
    const bool too_large = pass.Stop == RebuildComplete && built.Out.DataSize - HeaderSize > 0x7FFFFFF0u;
    if (pass.Stop == RebuildOverLimit || too_large) {
      // Every limit the words break, as the same pass meets them when it goes on past each.
      DiscardingPairWriter nothing;
      CountingMergePass counting(nothing, rules);
      Rebuild_Start_On_Images(counting, reinterpret_cast<const uint8_t*>(index.data()), index.size(),
                              reinterpret_cast<const uint8_t*>(data.data()), data.size());
      ResultOverflows o;
      Count_Result_Overflows(counting, grouped, o);
      error = o.Failed ? "error " + std::to_string(o.Error) : Overflow_Text(o);
      if (!o.Failed && Limits_Broken(o) == 0) error = "a rebuild cannot take these words";
      if (!o.Failed && Limits_Broken(o) > 1) {
        error = "the format cannot hold these words (" + std::to_string(Limits_Broken(o)) +
                " limits broken): " + error;
      }
    } else if (pass.Stop != RebuildComplete) {
      error = "error " + std::to_string(pass.Error);
    }
    if (!error.empty()) {
      return Kx_Fail(Name, "cannot make a dictionary of " + Word_List_Shown(list_path) + ": " + error);
    }
    duplicates = pass.Duplicates;
    bucket_words = pass.BucketWordCount;
    buckets = pass.Buckets;
    unsorted_words = pass.UnsortedWordCount;
  }

  // The directory: never a second dictionary in it.
  HostStat dir_st;
  std::vector<std::string> made_dirs;  // the directories this run creates
  if (Host->Stat(dir.c_str(), dir_st) == 0) {
    if (!S_ISDIR(dir_st.Mode)) return Kx_Fail(Name, "'" + dir + "' is not a directory");
    if (!Kx_Lock_Dictionary(Name, dos_dir)) return KxExitFailed;  // before anything is looked at
    std::string present;
    for (int k : {FileCfg, FileIdx, FileDat}) {
      std::string host;
      if (Dos_Resolve(dos_dir + Text_Of(FinalNames[k]), false, host) == DosOk) {
        present += (present.empty() ? "" : ", ") + host.substr(host.rfind('/') + 1);
      }
    }
    if (!present.empty()) {
      return Kx_Fail(Name, "'" + dir + "' already holds a dictionary (" + present +
                               "); init never overwrites one");
    }
  } else {
    int e = Make_Directories(dir, made_dirs);
    if (e != 0) return Kx_Fail(Name, "cannot create '" + dir + "': " + std::strerror(e));
    e = Host->Stat(dir.c_str(), dir_st);
    if (e != 0) {
      return Kx_Fail(Name, "cannot create '" + dir + "': " + std::strerror(e));
    }
    if (!Kx_Lock_Dictionary(Name, dos_dir)) return KxExitFailed;  // locked as it is created
  }
  // The DOS path must lead the programs back to this very directory (a symbolic link
  // followed by "..", or a name that differs only in case from a sibling, would not).
  {
    std::string host;
    HostStat st;
    bool same = Dos_Resolve(dos_dir + Text_Of(ConfigName), true, host) == DosOk &&
                Host->Stat(host.substr(0, host.rfind('/') + 1).c_str(), st) == 0 &&
                st.Dev == dir_st.Dev && st.Ino == dir_st.Ino;
    if (!same) {
      return Kx_Fail(Name, "the DOS path " + Text_Bytes(dos_dir) + " of '" + dir +
                               "' leads to another directory");
    }
  }
  std::string users_host;
  bool keep_users = Dos_Resolve(dos_dir + Text_Of(FinalNames[FileUsers]), false, users_host) == DosOk;

  std::string contents[FileCount];
  contents[FileDat] = std::move(built.DataBytes);
  contents[FileIdx] = std::move(built.IndexBytes);
  contents[FileCfg].assign(ConfigRecordSize, '\0');
  contents[FileCfg][DictionaryDirOffset] = static_cast<char>(dos_dir.Len);
  std::memcpy(&contents[FileCfg][DictionaryDirOffset + 1], dos_dir.Ch, dos_dir.Len);

  // Write every file under its temporary name, then rename them into place. On a failure
  // everything this run put into the directory is removed again.
  bool placed[FileCount] = {};
  int failed_error = DosOk;
  int failed_file = 0;
  for (int k = 0; k < FileCount && failed_error == DosOk; k++) {
    if (k == FileUsers && keep_users) continue;
    failed_error = Kx_Write_Whole_File(dos_dir + Text_Of(TempNames[k]), contents[k]);
    failed_file = k;
  }
  for (int k = 0; k < FileCount && failed_error == DosOk; k++) {
    if (k == FileUsers && keep_users) continue;
    failed_error = Dos_Rename(dos_dir + Text_Of(TempNames[k]), dos_dir + Text_Of(FinalNames[k]));
    failed_file = k;
    placed[k] = failed_error == DosOk;
  }
  if (failed_error == DosOk) {
    failed_error = Dos_Sync_Dir(dos_dir + Text_Of(FinalNames[FileCfg]));
    failed_file = FileCfg;
  }
  // The directories made, each in its parent: synced, so that a power cut cannot take
  // the new dictionary away with its directory.
  for (const std::string& made : made_dirs) {
    if (failed_error != DosOk) break;
    if (Sync_Parent_Of(made) != 0) failed_error = DosWriteFault;
  }
  // Every file as the programs will open it: read and write (KELVX.CFG too, as LEXIMEND
  // and LexOrder look it up). What cannot be opened so is no dictionary.
  bool opens = true;
  for (int k = 0; k < FileCount && failed_error == DosOk; k++) {
    if (k == FileUsers && keep_users) continue;  // not made by this run
    DosFile f;
    failed_error = Dos_Open(f, dos_dir + Text_Of(FinalNames[k]));
    if (failed_error == DosOk) failed_error = Dos_Close(f);
    failed_file = k;
    opens = failed_error == DosOk;
  }
  if (failed_error != DosOk) {
    for (int k = 0; k < FileCount; k++) {
      if (k == FileUsers && keep_users) continue;
      if (placed[k]) Dos_Erase(dos_dir + Text_Of(FinalNames[k]));
      std::string host;
      if (Dos_Resolve(dos_dir + Text_Of(TempNames[k]), false, host) == DosOk) {
        Dos_Erase(dos_dir + Text_Of(TempNames[k]));
      }
    }
    if (!opens) {
      return Kx_Fail(Name, "cannot write " + std::string(FinalNames[failed_file]) + " in '" + dir +
                               "': the new file cannot be opened for reading and writing (" +
                               Dos_Error_Text(failed_error) + "), so no program could use it; nothing kept");
    }
    return Kx_Fail(Name, "cannot write " + std::string(FinalNames[failed_file]) + " in '" + dir +
                             "': " + Dos_Error_Text(failed_error));
  }

  Kx_Out("Read " + Word_List_Name(list_path) + " (" + Encoding_Name(list.Encoding) + "): " +
         Kx_Count(list.Words - duplicates, "word", "words") + ", " +
         std::to_string(duplicates) + " duplicates dropped, " + std::to_string(list.Skipped) +
         " skipped, " + std::to_string(list.Cut) + " cut\n");
  Kx_Out("Created the dictionary " + Shown_Text(Text_Bytes(dos_dir)) + " in '" + Shown_Text(dir) + "': " +
         Kx_Count(bucket_words, "word", "words") + " in " +
         Kx_Count(buckets, "bucket", "buckets") + ", " + std::to_string(unsorted_words) +
         " in the unsorted area\n");
  if (keep_users) Kx_Out("Kept the existing " + users_host.substr(users_host.rfind('/') + 1) + "\n");
  return KxExitOk;
}
