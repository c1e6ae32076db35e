// LexOrder killed at its system calls in turn, on the real program under strace: after
// each kill the next start completes or undoes the exchange of the pairs, rebuilds, and
// no live word is lost. The kill points come from a traced clean run: every system call
// from the creation of the exchange record to the end, and a stride over the rest.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/exchange.h"
#include "tests/dict_fixture.h"

using namespace dictfx;

namespace {

const std::string Program = std::string(KX_BINARY_DIR) + "/sorter/LexOrder";

bool Have_Strace() { return std::system("strace -f -o /dev/null true >/dev/null 2>&1") == 0; }

// One system call of a trace: its name and how many calls of that name came before it,
// plus one (strace counts invocations per system call, so that is what it is killed by).
struct Call {
  std::string Name;
  int Ordinal;
  std::string Line;
};

std::vector<Call> Read_Trace(const fs::path& file) {
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  std::string text = Read_File(file);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t sp = line.find(' ');  // after the process id
    if (sp == std::string::npos) continue;
    size_t open = line.find('(', sp + 1);
    std::string name = line.substr(sp + 1, open == std::string::npos ? 0 : open - sp - 1);
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
      continue;  // signals, exits, resumed calls
    calls.push_back({name, ++seen[name], line});
  }
  return calls;
}

int Exit_Code(int status) {
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The records of a data file after its header.
std::vector<std::string> Words_Of(const std::string& dat) {
  std::vector<std::string> words;
  size_t p = 256;
  while (p < dat.size()) {
    size_t n = static_cast<uint8_t>(dat[p]);
    std::string w = dat.substr(p + 1, n);
    if (!w.empty() && w.find_first_not_of('\xFF') != std::string::npos) words.push_back(w);
    p += 1 + n;
  }
  std::sort(words.begin(), words.end());
  return words;
}

class ExchangeKill : public SorterFixture {
 protected:
  std::map<std::string, std::string> Snapshot;
  std::string OrigIdx, OrigDat, CleanIdx, CleanDat;
  std::vector<std::string> LiveWords;

  // A dictionary rebuilt once (so that backups exist), then edited: words appended to
  // its unsorted area, words killed in its buckets and there.
  void Make_Original() {
    DictImage older;
    older.Bucket("ABE", {Rec("ABET"), Rec("ABED")});
    older.Bucket("CAT", {Rec("CATS"), Rec("CAT")});
    older.Bucket("DOG", {Rec("DOG")});
    older.Bucket("ZZZ", {Rec("ZZZ")});
    older.Start_Unsorted();
    older.Raw(Rec("ANT") + Rec("O'CLOCK") + Rec(Killed(3)));
    Install(older);
    ASSERT_EQ(Run(), 0) << Out;
    std::string dat = Dict("KX_DIC.DAT");
    // Kill CATS in its bucket, append unsorted words (one killed, one without a bucket).
    size_t cats = dat.find(Rec("CATS"));
    ASSERT_NE(cats, std::string::npos);
    dat.replace(cats + 1, 4, Killed(4));
    dat += Rec("BEE") + Rec("CAB") + Rec(Killed(5)) + Rec("'TIS") + Rec("ABE") + Rec("ZZZA");
    Write_File(DictDir / "KX_DIC.DAT", dat);
    OrigIdx = Dict("KX_DIC.IDX");
    OrigDat = dat;
    LiveWords = {"ABED", "ABET", "ANT", "CAT", "DOG", "ZZZ", "O'CLOCK",
                 "BEE", "CAB", "'TIS", "ABE", "ZZZA"};
    std::sort(LiveWords.begin(), LiveWords.end());
    Snapshot.clear();
    for (const auto& e : fs::directory_iterator(DictDir)) {
      Snapshot[e.path().filename().string()] = Read_File(e.path());
    }
  }

  void Restore_Snapshot(const std::map<std::string, std::string>& snap) {
    fs::remove_all(DictDir);
    fs::create_directories(DictDir);
    for (const auto& [name, bytes] : snap) Write_File(DictDir / name, bytes);
  }

  // Runs the program (under strace with the given options when they are not empty);
  // its exit code, 128 + the signal when a signal ended it.
  int Run_Program(const std::string& strace_options, std::string& out) {
    fs::path out_file = Root / "out.txt";
    std::string cmd = "ASAN_OPTIONS=detect_leaks=0 ";
    if (!strace_options.empty()) cmd += "strace -f -qq " + strace_options + " ";
    cmd += Program + " </dev/null >" + out_file.string() + " 2>&1";
    int code = Exit_Code(std::system(cmd.c_str()));
    out = Read_File(out_file);
    return code;
  }

  std::string Maybe(const char* name) const { return In_Dict(name) ? Dict(name) : "<none>"; }

  // After a kill: the next start ends with exit 0 and the rebuilt pair of the clean run,
  // with a matching pair of backups, and leaves neither record nor temporaries.
  void Check_Next_Start(const std::string& what) {
    SCOPED_TRACE(what);
    std::string out;
    ASSERT_EQ(Run_Program("", out), 0) << out;
    EXPECT_NE(out.find("New dictionary datafiles created"), std::string::npos) << out;
    EXPECT_EQ(Maybe("KX_DIC.IDX"), CleanIdx);
    EXPECT_EQ(Maybe("KX_DIC.DAT"), CleanDat);
    std::string ibak = Maybe("KX_IDX.BAK"), dbak = Maybe("KX_DAT.BAK");
    bool orig = ibak == OrigIdx && dbak == OrigDat;
    bool clean = ibak == CleanIdx && dbak == CleanDat;
    EXPECT_TRUE(orig || clean) << "backups are not a pair";
    EXPECT_FALSE(In_Dict(ExchangeRecordName));
    EXPECT_FALSE(In_Dict("$KX_DIC.IDX") || In_Dict("$KX_DIC.DAT"));
    EXPECT_TRUE(fs::is_empty(WorkDir));
  }

  // Kills the program at each chosen call of the trace in turn, each time from the
  // original dictionary (first brought to its state by a run under the strace options
  // prepare, when given: the record names files by their inodes, so a copy will not do),
  // and checks the next start. Returns how many runs the kill ended.
  int Sweep(const std::string& prepare, const std::vector<Call>& calls, const std::vector<size_t>& chosen) {
    int killed = 0;
    for (size_t i : chosen) {
      Restore_Snapshot(Snapshot);
      std::string out;
      if (!prepare.empty()) Run_Program(prepare, out);
      std::string opt = "-o /dev/null -e inject=" + calls[i].Name +
                        ":signal=SIGKILL:when=" + std::to_string(calls[i].Ordinal);
      int code = Run_Program(opt, out);
      if (code == 128 + SIGKILL) killed++;
      Check_Next_Start("killed at call " + std::to_string(i) + ": " + calls[i].Line);
      if (HasFailure()) break;
    }
    return killed;
  }
};

TEST_F(ExchangeKill, KilledAtEverySystemCallTheNextStartKeepsEveryWord) {
  if (!Have_Strace()) GTEST_SKIP() << "no strace that can trace here";
  Make_Original();
  // A clean run, traced: its result and its system calls.
  fs::path trace = Root / "trace.txt";
  std::string out;
  ASSERT_EQ(Run_Program("-o " + trace.string(), out), 0) << out;
  CleanIdx = Dict("KX_DIC.IDX");
  CleanDat = Dict("KX_DIC.DAT");
  ASSERT_EQ(Words_Of(CleanDat), LiveWords);
  ASSERT_EQ(Maybe("KX_DAT.BAK"), OrigDat);
  std::vector<Call> calls = Read_Trace(trace);
  size_t stretch = calls.size();
  for (size_t i = 0; i < calls.size() && stretch == calls.size(); i++) {
    if (calls[i].Line.find(ExchangeRecordName) != std::string::npos &&
        calls[i].Line.find("O_CREAT") != std::string::npos) {
      stretch = i;
    }
  }
  ASSERT_LT(stretch, calls.size()) << "the clean run wrote no exchange record";
  // Every call from the record on; 60 calls spread over the rest.
  std::vector<size_t> chosen;
  size_t stride = std::max<size_t>(1, stretch / 60);
  for (size_t i = 0; i < stretch; i += stride) chosen.push_back(i);
  for (size_t i = stretch; i < calls.size(); i++) chosen.push_back(i);
  auto t0 = std::chrono::steady_clock::now();
  int killed = Sweep("", calls, chosen);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("[ exchange ] %zu calls in a clean run, %zu from the record on; %zu kills "
              "(%d ended by the kill) in %.1f s\n",
              calls.size(), calls.size() - stretch, chosen.size(), killed, secs);
  // Ordinals can shift between runs (the progress output is timed), so not every
  // chosen call need be met; most must be, or the sweep tested nothing.
  EXPECT_GE(killed * 10, static_cast<int>(chosen.size()) * 9);
}

// A start killed while it completes an interrupted exchange: the start after it
// completes it. The exchange is interrupted after the old index became its backup,
// before the old data file did; then each call of the completing start is killed.
TEST_F(ExchangeKill, KilledWhileCompletingTheNextStartCompletes) {
  if (!Have_Strace()) GTEST_SKIP() << "no strace that can trace here";
  Make_Original();
  std::string out;
  ASSERT_EQ(Run_Program("", out), 0) << out;
  CleanIdx = Dict("KX_DIC.IDX");
  CleanDat = Dict("KX_DIC.DAT");
  Restore_Snapshot(Snapshot);
  const std::string interrupt = "-o /dev/null -e inject=renameat2:signal=SIGKILL:when=2";
  ASSERT_EQ(Run_Program(interrupt, out), 128 + SIGKILL);
  ASSERT_TRUE(In_Dict(ExchangeRecordName));
  ASSERT_TRUE(In_Dict("KX_IDX.BAK") && !In_Dict("KX_DIC.IDX"));
  // The completing start, traced: from its first look at the record to its removal.
  fs::path trace = Root / "trace.txt";
  ASSERT_EQ(Run_Program("-o " + trace.string(), out), 0) << out;
  EXPECT_EQ(out.rfind(" " + Square + " Interrupted rebuild completed", 0), 0u) << out;
  std::vector<Call> calls = Read_Trace(trace);
  // (The rebuild that follows writes a record of its own: its calls are the first
  // test's.)
  size_t first = calls.size(), last = 0;
  for (size_t i = 0; i < calls.size() && last == 0; i++) {
    if (calls[i].Line.find(ExchangeRecordName) == std::string::npos) continue;
    first = std::min(first, i);
    if (calls[i].Name == "unlink") last = i;
  }
  ASSERT_LT(first, last);
  std::vector<size_t> chosen;
  for (size_t i = first; i <= last + 8 && i < calls.size(); i++) chosen.push_back(i);
  int killed = Sweep(interrupt, calls, chosen);
  std::printf("[ exchange ] %zu calls of the completion killed in turn (%d ended by the kill)\n",
              chosen.size(), killed);
  EXPECT_GE(killed * 10, static_cast<int>(chosen.size()) * 9);
}

}  // namespace
