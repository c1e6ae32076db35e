// Test helpers for the dictionary files and the sorter: dictionary images built record by
// record, a scratch tree with KELVX.CFG, and an in-process LexOrder run.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/dosfile.h"
#include "common/runstop.h"
#include "sorter/lexorder.h"
#include "tests/fuzz/rebuild_check.h"
#include "tests/hostfs_faults.h"

namespace dictfx {

namespace fs = std::filesystem;

// The console's UTF-8 forms of the square (254) and the rule character (196).
inline const std::string Square = "\xE2\x96\xA0";
inline std::string Rule() {
  std::string r;
  for (int i = 0; i < 78; i++) r += "\xE2\x94\x80";
  return r;
}

// The progress text of one prefix.
inline std::string Progress(const std::string& key) { return "\r " + Square + " Processing: " + key; }

using rebuildcheck::Dos_Dir;
inline void Write_File(const fs::path& p, const std::string& bytes) { rebuildcheck::Put(p, bytes); }
inline std::string Read_File(const fs::path& p) { return rebuildcheck::Get(p); }
inline int32_t Get_Le32(const std::string& s, size_t at) { return rebuildcheck::Le32_At(s, at); }

inline std::string Le32(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return s;
}

// A word record: the length byte, then the characters.
inline std::string Rec(const std::string& w) { return std::string(1, static_cast<char>(w.size())) + w; }
inline std::string Killed(size_t n) { return std::string(n, '\xFF'); }

inline int Slot_Of(const std::string& key) {
  return (key[0] - 'A') * 676 + (key[1] - 'A') * 26 + (key[2] - 'A');
}

// A dictionary pair built record by record: buckets in the order added, then the
// unsorted area.
struct DictImage {
  std::string Header = Default_Header();  // bytes 0..251
  std::string Pointer;                     // bytes 252..255; empty: the real offset
  std::vector<int32_t> Index = std::vector<int32_t>(17576, -1);
  std::string Data;                        // everything after the 256-byte header
  int32_t UnsortedStart = -1;

  static std::string Default_Header() {
    std::string h(252, '\0');
    for (int i = 0; i < 252; i++) h[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return h;
  }
  // The slot of key points at the next record; the words follow.
  void Bucket(const std::string& key, std::initializer_list<std::string> records) {
    Index[Slot_Of(key)] = static_cast<int32_t>(Data.size());
    for (const std::string& r : records) Data += r;
  }
  void Raw(const std::string& bytes) { Data += bytes; }
  // Everything added from now on is the unsorted area.
  void Start_Unsorted() { UnsortedStart = static_cast<int32_t>(Data.size()); }
  std::string Idx() const {
    std::string s(4 * Index.size(), '\0');
    for (size_t i = 0; i < Index.size(); i++) {
      uint32_t u = static_cast<uint32_t>(Index[i]);
      for (int b = 0; b < 4; b++) s[4 * i + b] = static_cast<char>((u >> (8 * b)) & 0xFF);
    }
    return s;
  }
  std::string Dat() const {
    std::string p = Pointer;
    if (p.empty()) p = Le32(UnsortedStart >= 0 ? UnsortedStart : static_cast<int32_t>(Data.size()));
    return Header + p + Data;
  }
};

// A scratch tree: cfg/KELVX.CFG naming dict/ as the dictionary directory, and work/ as
// the current directory, where the sorter makes its temporaries.
class SorterFixture : public ::testing::Test {
 protected:
  fs::path Root, DictDir, CfgDir, WorkDir, OldCwd;
  std::string Out;
  std::string OldKelvx;
  bool HadKelvx = false;
  int KeyFd = -1;
  // The sorter's clock for the runs (nullptr: the host's monotonic clock).
  int64_t (*ClockMs)() = nullptr;

  void SetUp() override {
    char tmpl[] = "/tmp/kxsorter.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Root = tmpl;
    DictDir = Root / "dict";
    CfgDir = Root / "cfg";
    WorkDir = Root / "work";
    fs::create_directories(DictDir);
    fs::create_directories(CfgDir);
    fs::create_directories(WorkDir);
    Write_Config(Dos_Dir(DictDir));
    OldCwd = fs::current_path();
    fs::current_path(WorkDir);
    if (const char* k = std::getenv("KELVX")) {
      HadKelvx = true;
      OldKelvx = k;
    }
    setenv("KELVX", CfgDir.c_str(), 1);
    StopThrows = true;
    OutCapture = &Out;
    Stop_Fault_Fs();
    Reset_Sorter();
  }
  void TearDown() override {
    Stop_Fault_Fs();
    Reset_Sorter();
    Reset_Config();
    OutCapture = nullptr;
    StopThrows = false;
    if (HadKelvx) setenv("KELVX", OldKelvx.c_str(), 1); else unsetenv("KELVX");
    fs::current_path(OldCwd);
    if (KeyFd >= 0) close(KeyFd);
    fs::permissions(Root, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(Root);
  }

  void Write_Config(const std::string& dict_dir) { rebuildcheck::Put_Config(CfgDir / "KELVX.CFG", dict_dir); }

  void Install(const DictImage& d) {
    Write_File(DictDir / "KX_DIC.IDX", d.Idx());
    Write_File(DictDir / "KX_DIC.DAT", d.Dat());
  }

  // Keys for the run: the bytes are waiting in a pipe whose writer has finished.
  void Keys(const std::string& bytes) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(p[1]);
    if (KeyFd >= 0) close(KeyFd);
    KeyFd = p[0];
  }

  // Runs LexOrder in-process; the exit code, 0 for a complete rebuild.
  int Run() {
    Reset_Sorter();
    Reset_Config();
    Sorter.KeyFd = KeyFd;
    Sorter.TestClockMs = ClockMs;
    Out.clear();
    int code;
    try {
      code = LexOrder_Main();
    } catch (const ProgramExit& e) {
      code = e.Code;
    }
    const HostFaultMode mode = FaultPlan.Mode;
    FaultPlan.Mode = HostFaultMode::Off;  // leftover files are closed without faults
    Reset_Sorter();
    FaultPlan.Mode = mode;
    return code;
  }

  std::string Dict(const char* name) const { return Read_File(DictDir / name); }
  bool In_Dict(const char* name) const { return fs::exists(DictDir / name); }
  bool In_Work(const char* name) const { return fs::exists(WorkDir / name); }
};

}  // namespace dictfx
