// What the fuzz targets share: the decoding of an input into a dictionary (index, data
// file, user list, a personal file, a word), the scratch tree it is installed in on the
// in-memory host back end, and readers of a data file's records as the programs read
// them. Used by the fuzz targets and by the test that replays their corpora.
#pragma once
#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "common/dict.h"
#include "common/dosfile.h"
#include "common/hostfs.h"
#include "common/hostfs_memory.h"
#include "common/runstop.h"
#include "editor/personal.h"
#include "tests/fuzz/rebuild_check.h"

namespace fuzzdict {

// The pieces of an input after the index entries are separated by this.
inline constexpr std::string_view Separator = "#KX#";

struct Input {
  std::string Index, Data, Users, Personal, Word;
};

inline std::string Record(const std::string& w) { return std::string(1, static_cast<char>(w.size())) + w; }

inline std::string User_Record(const std::string& name) {
  std::string r(UserRecordSize, '\0');
  r[0] = static_cast<char>(name.size());
  r.replace(1, name.size(), name);
  return r;
}

// The input as the rebuild target has always read it (Decode_Input: a byte k, k & 127
// index entries, the rest), with that rest split at Separator into the data file, the
// user list, the personal file and a word. A piece left out gets a small default: one
// user, a personal file with a killed entry and a marker, no word.
inline void Decode(const uint8_t* p, size_t n, Input& in) {
  std::string rest;
  rebuildcheck::Decode_Input(p, n, in.Index, rest);
  std::vector<std::string> parts;
  size_t at = 0;
  while (parts.size() < 4) {
    size_t k = parts.size() < 4 ? rest.find(Separator, at) : std::string::npos;
    if (k == std::string::npos || parts.size() == 3) {
      parts.push_back(rest.substr(at));
      break;
    }
    parts.push_back(rest.substr(at, k - at));
    at = k + Separator.size();
  }
  in.Data = parts[0];
  in.Users = parts.size() > 1 ? parts[1] : User_Record("Night Owl");
  in.Personal = parts.size() > 2 ? parts[2]
                                 : Record("ALPHA") + Record("\xFF\xFF\xFF") + Record("*PDF*1") +
                                       Record("BETA");
  in.Word = parts.size() > 3 ? parts[3] : "";
}

// The host file layer's files read and written through the back end in use.
inline int Host_Put(const std::string& path, const std::string& bytes) {
  int fd;
  int e = Host->Open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644, fd);
  if (e != 0) return e;
  size_t put;
  e = Host->Pwrite(fd, bytes.data(), bytes.size(), 0, put);
  Host->Close(fd);
  return e;
}

inline bool Host_Get(const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd;
  if (Host->Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0, fd) != 0) return false;
  HostStat st;
  bool ok = Host->Fstat(fd, st) == 0;
  if (ok) {
    bytes.resize(st.Size);
    size_t got = 0;
    ok = Host->Pread(fd, bytes.data(), bytes.size(), 0, got) == 0 && got == bytes.size();
  }
  Host->Close(fd);
  return ok;
}

inline std::string Host_Get(const std::string& path) {
  std::string b;
  if (!Host_Get(path, b)) return "<unreadable>";
  return b;
}

inline bool Host_Exists(const std::string& path) {
  HostStat st;
  return Host->Lstat(path.c_str(), st) == 0;
}

// The file name of the personal dictionary of the first user named in a user list.
inline std::string First_Personal_Name(const std::string& users) {
  for (size_t at = 0; at + UserRecordSize <= users.size(); at += UserRecordSize) {
    size_t n = std::min<size_t>(static_cast<uint8_t>(users[at]), MaxUserName);
    if (n == 0) continue;
    Text first, rest;
    Split_User_Name(Text_Of(std::string_view(users).substr(at + 1, n)), first, rest);
    return Text_Bytes(Personal_File_Name(first, rest));
  }
  return "";
}

// One input installed on an empty in-memory file system: /kx/dict holds the pair and the
// personal file, /kx/cfg KELVX.CFG (naming C:\kx\dict\) and KXUSRDIC.IDX, the current
// directory is /kx/work and KELVX names /kx/cfg. The program's console and kxdict's
// output go into the strings below. Everything is put back when the session ends.
class Session {
 public:
  static constexpr const char* Dict = "/kx/dict/";
  static constexpr const char* Cfg = "/kx/cfg/";
  static constexpr const char* Work = "/kx/work/";

  explicit Session(const Input& in) {
    old_host_ = Host;
    Reset_Memory_Fs();
    Host = &MemoryHostFs;
    Memory_Make_Dirs("/kx/dict");
    Memory_Make_Dirs("/kx/cfg");
    Memory_Make_Dirs("/kx/work");
    Memory_Chdir("/kx/work");
    std::string cfg(ConfigRecordSize, '\0');
    std::string dir = "C:\\kx\\dict\\";
    cfg[DictionaryDirOffset] = static_cast<char>(dir.size());
    cfg.replace(DictionaryDirOffset + 1, dir.size(), dir);
    Memory_Put_File(std::string(Cfg) + "KELVX.CFG", cfg);
    Memory_Put_File(std::string(Cfg) + "KXUSRDIC.IDX", in.Users);
    Memory_Put_File(std::string(Dict) + "KX_DIC.IDX", in.Index);
    Memory_Put_File(std::string(Dict) + "KX_DIC.DAT", in.Data);
    PersonalName = First_Personal_Name(in.Users);
    if (!PersonalName.empty() && PersonalName.find('/') == std::string::npos) {
      Memory_Put_File(std::string(Dict) + PersonalName, in.Personal);
    }
    const char* k = std::getenv("KELVX");
    had_kelvx_ = k != nullptr;
    if (had_kelvx_) old_kelvx_ = k;
    setenv("KELVX", "/kx/cfg", 1);
    old_capture_ = OutCapture;
    old_throws_ = StopThrows;
    Out.clear();  // keeps its room from the last session
    OutCapture = &Out;
    StopThrows = true;
    Reset_Config();
  }

  ~Session() {
    Reset_Config();
    OutCapture = old_capture_;
    StopThrows = old_throws_;
    if (had_kelvx_) setenv("KELVX", old_kelvx_.c_str(), 1); else unsetenv("KELVX");
    Reset_Memory_Fs();
    Host = old_host_;
  }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::string& Out = Kept_Output();  // the console lines of a program
  std::string PersonalName;          // the personal file installed ("" when none)

 private:
  static std::string& Kept_Output() {
    static std::string out;
    return out;
  }
  const HostFs* old_host_;
  std::string* old_capture_;
  bool old_throws_;
  bool had_kelvx_ = false;
  std::string old_kelvx_;
};

// A record of a data image read as Read_Word_Record reads it: the length byte, then as
// many of its characters as the file holds.
struct Rec {
  uint32_t Pos = 0;
  uint8_t Len = 0;
  std::string Chars;
  bool Live() const {
    return !Chars.empty() && Chars.find_first_not_of('\xFF') != std::string::npos;
  }
};

inline Rec Rec_At(const std::string& img, uint32_t pos) {
  Rec r;
  r.Pos = pos;
  if (pos >= img.size()) return r;
  r.Len = static_cast<uint8_t>(img[pos]);
  size_t avail = img.size() - pos - 1;
  r.Chars = img.substr(pos + 1, std::min<size_t>(r.Len, avail));
  return r;
}

// The records of a data image from file position `from` to `to`, in file order: each is
// 1 + its characters long; a record cut short by the end of the file is the last.
inline std::vector<Rec> Records_Between(const std::string& img, uint64_t from, uint64_t to) {
  std::vector<Rec> v;
  uint64_t pos = from;
  while (pos < to && pos < img.size()) {
    Rec r = Rec_At(img, static_cast<uint32_t>(pos));
    v.push_back(r);
    pos += 1 + r.Chars.size();
  }
  return v;
}

// The unsorted-area offset of a data image of at least 256 bytes, as the programs read
// it (the marker values give DefaultUnsortedOffset).
inline int32_t Unsorted_Offset(const std::string& img) {
  int32_t v = rebuildcheck::Le32_At(img, 252);
  return Is_Marker_Offset(v) ? DefaultUnsortedOffset : v;
}

// True when the offset lies in the data area: an unsorted area the walks can reach.
inline bool Unsorted_Valid(const std::string& img) {
  if (img.size() < HeaderSize) return false;
  int64_t o = Unsorted_Offset(img);
  return o >= 0 && o <= static_cast<int64_t>(img.size()) - HeaderSize;
}

// Makes a failed property the fuzzer's finding.
inline void Report(const char* target, const std::string& problem) {
  if (problem.empty()) return;
  std::fprintf(stderr, "%s check: %s\n", target, problem.c_str());
  std::abort();
}

}  // namespace fuzzdict
