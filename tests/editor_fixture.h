// Shared by the editor's tests: a dictionary in a temporary directory with its KELVX.CFG,
// a run of LEXIMEND in-process on the headless console with scripted keys, and readers
// of the screen image and the files.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/cp437.h"
#include "common/dict.h"
#include "common/dictlock.h"
#include "common/dosfile.h"
#include "common/runstop.h"
#include "editor/leximend.h"
#include "editor/state.h"
#include "screen/console.h"
#include "screen/headless.h"
#include "screen/kit.h"
#include "tests/hostfs_faults.h"

namespace edtest {

// Key codes as the keyboard delivers them.
inline const std::string Up("\0H", 2), Down("\0P", 2), PgUp("\0I", 2), Home("\0G", 2),
    Ins("\0R", 2), Del("\0S", 2), Left("\0K", 2);
inline const std::string Enter = "\r", Esc = "\x1b", CtrlY = "\x19";

inline std::string Record(const std::string& word) {
  return std::string(1, static_cast<char>(word.size())) + word;
}
inline std::string Killed(size_t n) { return Record(std::string(n, '\xFF')); }

inline void Put_Le32(std::string& s, size_t at, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

// A dictionary as the sorter leaves it, from the records of its bucket area in file order
// (live words sorted, killed records among them as the caller places them) and the records
// of the unsorted area. Each slot points at the first live record of its key.
struct Dictionary {
  std::string Index;  // the bytes of KX_DIC.IDX
  std::string Data;   // the bytes of KX_DIC.DAT
};

inline Dictionary Make_Dictionary(const std::vector<std::string>& buckets,
                                  const std::vector<std::string>& unsorted = {}) {
  Dictionary d;
  d.Index.assign(4 * SlotCount, '\xFF');
  std::string area;
  for (const std::string& rec : buckets) {
    std::string word = rec.substr(1);
    bool killed = !word.empty() && word.find_first_not_of('\xFF') == std::string::npos;
    if (!killed && word.size() > 0) {
      Text key = Prefix_Key(Text_Of(word));
      if (Key_Has_Slot(key)) {
        int32_t slot = Prefix_Slot(key);
        if (d.Index.compare(4 * slot, 4, "\xFF\xFF\xFF\xFF") == 0)
          Put_Le32(d.Index, 4 * slot, static_cast<int32_t>(area.size()));
      }
    }
    area += rec;
  }
  d.Data.assign(HeaderSize, '\0');
  Put_Le32(d.Data, 252, static_cast<int32_t>(area.size()));
  d.Data += area;
  for (const std::string& rec : unsorted) d.Data += rec;
  return d;
}

// The dictionary with the first record of word killed in place, as the editor kills it
// (the index still points where it did).
inline Dictionary With_Killed(Dictionary d, const std::string& word) {
  size_t at = d.Data.find(Record(word), HeaderSize);
  if (at != std::string::npos) d.Data.replace(at, word.size() + 1, Killed(word.size()));
  return d;
}

inline std::vector<std::string> Records(const std::vector<std::string>& words) {
  std::vector<std::string> r;
  for (const std::string& w : words) r.push_back(Record(w));
  return r;
}

inline std::string Read_File(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
inline void Write_File(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The text of screen row y, columns x1..x2, as UTF-8 glyphs.
inline std::string Row_Text(int y, int x1 = 1, int x2 = ScreenCols) {
  std::string s;
  for (int x = x1; x <= x2; x++) Append_Glyph_Utf8(s, Con_Cell_Char(x, y));
  return s;
}
// The raw bytes of screen row y, columns x1..x2.
inline std::string Row_Bytes(int y, int x1 = 1, int x2 = ScreenCols) {
  std::string s;
  for (int x = x1; x <= x2; x++) s.push_back(static_cast<char>(Con_Cell_Char(x, y)));
  return s;
}
// The attributes of screen row y as one letter a cell: '.' 7, 'b' 1, 's' 8, 'W' 15,
// 'H' 31, '?' anything else.
inline std::string Row_Attrs(int y, int x1 = 1, int x2 = ScreenCols) {
  std::string s;
  for (int x = x1; x <= x2; x++) {
    switch (Con_Cell_Attr(x, y)) {
      case 7: s += '.'; break;
      case 1: s += 'b'; break;
      case 8: s += 's'; break;
      case 15: s += 'W'; break;
      case 31: s += 'H'; break;
      default: s += '?'; break;
    }
  }
  return s;
}
inline std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
// The eight rows of the list window (columns 6..36: the words), trailing blanks removed.
inline std::vector<std::string> List_Words() {
  std::vector<std::string> rows;
  for (int y = ListWinY1; y <= ListWinY2; y++) rows.push_back(Trimmed(Row_Bytes(y, 6, 36)));
  return rows;
}
// The row of the list window that holds the highlight bar (1..8), 0 when none does.
inline int Bar_Row() {
  int found = 0;
  for (int y = ListWinY1; y <= ListWinY2; y++)
    if (Row_Attrs(y, 5, 36) == std::string(32, 'H')) found = found ? -1 : y - ListWinY1 + 1;
  return found;
}
inline std::string Status_Text() { return Trimmed(Row_Bytes(1)); }
inline std::string Legend_Text(int y) { return Trimmed(Row_Bytes(y, 45, 74)); }

// How a run ended.
enum class Ended { Normally, KeysRanOut, Stopped };

class EditorTest : public ::testing::Test {
 protected:
  std::filesystem::path Dir;
  std::string Out;     // the console lines written outside the screen
  int ExitCode = -1;   // of a Stopped run
  // When FailAt > 0, the FailAt-th call of the host seam in the run fails (through the
  // fault-injecting back end), with the errno FailError (0: the call's natural one: EIO
  // for a read, ENOSPC for a write, EACCES for any other). HostCalls: the calls the last
  // run made; FailedCall: the kind of the call that failed (Any: none did).
  uint32_t FailAt = 0;
  int FailError = 0;
  uint32_t HostCalls = 0;
  HostCall FailedCall = HostCall::Any;
  void (*Hook)() = nullptr;  // installed as the exit hook for the run

  void SetUp() override {
    char tmpl[] = "/tmp/kxedXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    Write_Config(Dir);
    setenv("KELVX", Dir.c_str(), 1);
  }
  void TearDown() override {
    Stop_Fault_Fs();
    ExitHook = nullptr;
    Reset_Editor_State();
    Reset_Kit();
    OutCapture = nullptr;
    StopThrows = false;
    unsetenv("KELVX");
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }

  // A KELVX.CFG whose dictionary directory is dict_dir (a host directory).
  void Write_Config(const std::filesystem::path& dict_dir) {
    std::string cfg(ConfigRecordSize, '\0');
    std::string dos = dict_dir.string();
    for (char& c : dos)
      if (c == '/') c = '\\';
    dos += '\\';
    cfg[DictionaryDirOffset] = static_cast<char>(dos.size());
    cfg.replace(DictionaryDirOffset + 1, dos.size(), dos);
    Write_File(Dir / "KELVX.CFG", cfg);
  }

  void Install(const Dictionary& d) {
    Write_File(Dir / "KX_DIC.IDX", d.Index);
    Write_File(Dir / "KX_DIC.DAT", d.Data);
  }
  std::string Data() const { return Read_File(Dir / "KX_DIC.DAT"); }
  std::string Index() const { return Read_File(Dir / "KX_DIC.IDX"); }

  // Runs LEXIMEND with the keys; a run whose keys run out stops where the key loop
  // waits for the next key, with the bar drawn.
  Ended Run(const std::string& keys) {
    Stop_Fault_Fs();
    Reset_Editor_State();
    Reset_Config();
    // A run starts as a program does, holding no lock: each run locks the dictionary.
    Unlock_Dictionary();
    Start_Fault_Fs(Host, Fail_Once_Plan(FailAt, FailError));
    struct Counted {
      uint32_t& Calls;
      HostCall& Failed;
      ~Counted() {
        Calls = FaultPlan.Calls;
        Failed = FaultPlan.Failed;
        // The run's files stay as it left them; the seam is the test's own again.
        Stop_Fault_Fs();
      }
    } counted{HostCalls, FailedCall};
    Start_Headless();
    Reset_Kit();
    ExitHook = Hook;
    StopThrows = true;
    Out.clear();
    OutCapture = &Out;
    Headless_Keys(keys);
    try {
      Leximend_Main();
      return Ended::Normally;
    } catch (const HeadlessKeysExhausted&) {
      return Ended::KeysRanOut;
    } catch (const ProgramExit& e) {
      ExitCode = e.Code;
      return Ended::Stopped;
    }
  }
};

}  // namespace edtest
