// LexOrder killed at its system calls in turn, on the real program under strace: after
// each kill the next start completes or undoes the exchange of the pairs, rebuilds, and
// no live word is lost. The kill points come from a traced clean run: every system call
// from the creation of the exchange record to the end, and a stride over the rest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    size_t start = line.find_first_not_of(' ', line.find(' '));  // after the process id
    if (start == std::string::npos) continue;
    size_t open = line.find('(', start);
    std::string name = line.substr(start, open == std::string::npos ? 0 : open - start);
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
      continue;  // signals, exits, resumed calls
    calls.push_back({name, ++seen[name], line});
  }
  return calls;
}

// The end of a program's output: its progress lines run to some hundred kilobytes.
std::string Tail(const std::string& out) { return out.substr(out.size() > 600 ? out.size() - 600 : 0); }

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
  // KX_DIC.DAT a symbolic link the user made to a file outside the dictionary directory.
  bool LinkedData = false;
  // After each kill the directories are copied with `cp -a` (or `rsync -a`, every other
  // time, where there is one) and the copies put in their place, as a restore from a
  // backup or a file system mounted again leaves them: same bytes, sizes and times, other
  // inode numbers.
  bool CopyAfterKill = false;
  int Copies = 0;

  void Copy_In_Place(const fs::path& dir) {
    const fs::path copy = dir.string() + ".copy";
    fs::remove_all(copy);
    bool rsync = Copies++ % 2 == 1 && std::system("command -v rsync >/dev/null 2>&1") == 0;
    std::string cmd = rsync ? "rsync -a '" + dir.string() + "/' '" + copy.string() + "/'"
                            : "cp -a '" + dir.string() + "' '" + copy.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    fs::remove_all(dir);
    fs::rename(copy, dir);
  }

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
    if (LinkedData) {
      fs::create_directories(Root / "real");
      fs::rename(DictDir / "KX_DIC.DAT", Root / "real" / "KX_DIC.DAT");
      fs::create_symlink(Root / "real" / "KX_DIC.DAT", DictDir / "KX_DIC.DAT");
    }
  }

  // Runs the program (under strace with the given options when they are not empty);
  // its exit code, 128 + the signal when a signal ended it.
  // runner: a command the program runs under (setpriv ...).
  int Run_Program(const std::string& strace_options, std::string& out, const std::string& runner = "") {
    fs::path out_file = Root / "out.txt";
    std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + runner + " ";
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
    ASSERT_EQ(Run_Program("", out), 0) << Tail(out);
    EXPECT_NE(out.find("New dictionary datafiles created"), std::string::npos) << Tail(out);
    EXPECT_EQ(Maybe("KX_DIC.IDX"), CleanIdx);
    EXPECT_EQ(Maybe("KX_DIC.DAT"), CleanDat);
    std::string ibak = Maybe("KX_IDX.BAK"), dbak = Maybe("KX_DAT.BAK");
    bool orig = ibak == OrigIdx && dbak == OrigDat;
    bool clean = ibak == CleanIdx && dbak == CleanDat;
    EXPECT_TRUE(orig || clean) << "backups are not a pair";
    EXPECT_FALSE(In_Dict(ExchangeRecordName));
    EXPECT_FALSE(In_Dict("$KX_DIC.IDX") || In_Dict("$KX_DIC.DAT"));
    EXPECT_FALSE(In_Dict("$KX_IDX.BAK") || In_Dict("$KX_DAT.BAK"));
    EXPECT_TRUE(fs::is_empty(WorkDir));
    EXPECT_EQ(fs::is_symlink(DictDir / "KX_DIC.DAT"), LinkedData);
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
      if (CopyAfterKill) {
        Copy_In_Place(DictDir);
        if (LinkedData) Copy_In_Place(Root / "real");
      }
      Check_Next_Start("killed at call " + std::to_string(i) + ": " + calls[i].Line);
      if (HasFailure()) break;
    }
    return killed;
  }

  // A clean run, traced, gives the calls. Every call from the first that makes a file of
  // the exchange (the record, or the copy of a linked old file) to the end is killed in
  // turn, and of the calls before it, parts of them evenly spread (0: none).
  void Kill_Sweep(size_t parts) {
    if (!Have_Strace()) GTEST_SKIP() << "no strace that can trace here";
    Make_Original();
    if (LinkedData) Restore_Snapshot(Snapshot);
    fs::path trace = Root / "trace.txt";
    std::string out;
    ASSERT_EQ(Run_Program("-o " + trace.string(), out), 0) << Tail(out);
    CleanIdx = Dict("KX_DIC.IDX");
    CleanDat = Dict("KX_DIC.DAT");
    ASSERT_EQ(Words_Of(CleanDat), LiveWords);
    ASSERT_EQ(Maybe("KX_DAT.BAK"), OrigDat);
    std::vector<Call> calls = Read_Trace(trace);
    size_t stretch = calls.size();
    for (size_t i = 0; i < calls.size() && stretch == calls.size(); i++) {
      const std::string& l = calls[i].Line;
      bool ours = l.find(ExchangeRecordName) != std::string::npos || l.find("$KX_DAT.BAK") != std::string::npos;
      if (ours && l.find("O_CREAT") != std::string::npos) stretch = i;
    }
    ASSERT_LT(stretch, calls.size()) << "the clean run wrote no exchange record";
    std::vector<size_t> chosen;
    if (parts > 0) {
      size_t stride = std::max<size_t>(1, stretch / parts);
      for (size_t i = 0; i < stretch; i += stride) chosen.push_back(i);
    }
    for (size_t i = stretch; i < calls.size(); i++) chosen.push_back(i);
    auto t0 = std::chrono::steady_clock::now();
    int killed = Sweep("", calls, chosen);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("[ exchange ] %zu calls in a clean run, %zu from the exchange on; %zu kills "
                "(%d ended by the kill) in %.1f s\n",
                calls.size(), calls.size() - stretch, chosen.size(), killed, secs);
    // Ordinals can shift between runs (the progress output is written at most every
    // 40 ms, so the number of its writes depends on the clock), so not every chosen call
    // need be met; most must be, or the sweep tested nothing.
    EXPECT_GE(killed * 4, static_cast<int>(chosen.size()) * 3);
  }
};

// A clean run, traced, gives the calls; every call from the first that makes a file of
// the exchange (the record, or the copy of a linked file) to the end is killed in turn,
// and every stride-th call before it (no stride: none before it).
TEST_F(ExchangeKill, KilledAtEverySystemCallTheNextStartKeepsEveryWord) { Kill_Sweep(60); }

// The same with KX_DIC.DAT a link: it stays one, its target receives the new bytes (a
// rewrite in place, killed part-way too), and the backup is a copy.
TEST_F(ExchangeKill, KilledAtEachCallOfTheExchangeOfALinkedDataFile) {
  LinkedData = true;
  Kill_Sweep(0);
}

// The same kills, the dictionary directory copied with `cp -a` or `rsync -a` after each
// (new inode numbers, as after a restore or a file system mounted again): the next start
// still finds every file of the exchange by its bytes and completes it.
TEST_F(ExchangeKill, KilledAtEachCallOfTheExchangeThenCopiedTheNextStartCompletes) {
  CopyAfterKill = true;
  Kill_Sweep(0);
}

// A linked KX_DIC.DAT, killed part-way through the rewrite of the file it leads to, then
// both directories copied: the next start writes the new file into it again, whole, and
// the backups stay.
TEST_F(ExchangeKill, KilledAtEachCallOfTheExchangeOfALinkedDataFileThenCopied) {
  LinkedData = true;
  CopyAfterKill = true;
  Kill_Sweep(0);
}

// A start killed while it completes an interrupted exchange: the start after it
// completes it. The exchange is interrupted after the old index became its backup,
// before the old data file did; then each call of the completing start is killed.
TEST_F(ExchangeKill, KilledWhileCompletingTheNextStartCompletes) {
  if (!Have_Strace()) GTEST_SKIP() << "no strace that can trace here";
  Make_Original();
  std::string out;
  ASSERT_EQ(Run_Program("", out), 0) << Tail(out);
  CleanIdx = Dict("KX_DIC.IDX");
  CleanDat = Dict("KX_DIC.DAT");
  Restore_Snapshot(Snapshot);
  const std::string interrupt = "-o /dev/null -e inject=renameat2:signal=SIGKILL:when=2";
  ASSERT_EQ(Run_Program(interrupt, out), 128 + SIGKILL);
  ASSERT_TRUE(In_Dict(ExchangeRecordName));
  ASSERT_TRUE(In_Dict("KX_IDX.BAK") && !In_Dict("KX_DIC.IDX"));
  // The completing start, traced: from its first look at the record to its removal.
  fs::path trace = Root / "trace.txt";
  ASSERT_EQ(Run_Program("-o " + trace.string(), out), 0) << Tail(out);
  EXPECT_EQ(out.rfind(" " + Square + " Interrupted rebuild completed", 0), 0u) << Tail(out);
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

// A shared dictionary keeps its owner, group and mode through a rebuild (as root, which
// may set them); a user who may not set them gets the mode, and the run says so in one
// line before its rule line and completes.
TEST_F(ExchangeKill, OwnersAndModeKeptOrSaidInOneLine) {
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root and setpriv";
  }
  Make_Original();
  const std::string line = " " + Square + " The new files could not keep the owner and group of the old ones";
  struct Case { const char* what; bool as_nobody; unsigned mode; };
  for (const Case& c : {Case{"root", false, 0640}, Case{"nobody", true, 0666}}) {
    SCOPED_TRACE(c.what);
    Restore_Snapshot(Snapshot);
    for (const char* f : {"KX_DIC.IDX", "KX_DIC.DAT", "KX_IDX.BAK", "KX_DAT.BAK"}) {
      ASSERT_EQ(chown((DictDir / f).c_str(), 1234, 2345), 0);
      ASSERT_EQ(chmod((DictDir / f).c_str(), c.mode), 0);
    }
    chmod(Root.c_str(), 0755);
    chmod(CfgDir.c_str(), 0755);
    chmod((CfgDir / "KELVX.CFG").c_str(), 0666);
    chmod(DictDir.c_str(), 0777);
    chmod(WorkDir.c_str(), 0777);
    std::string out;
    int code = Run_Program("", out, c.as_nobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "");
    const std::string tail = Tail(out);
    ASSERT_EQ(code, 0) << tail;
    EXPECT_EQ(out.find(line) != std::string::npos, c.as_nobody) << tail;
    EXPECT_NE(out.find("New dictionary datafiles created\n" + (c.as_nobody ? line + "\n" : "") + Rule()),
              std::string::npos) << tail;
    for (const char* f : {"KX_DIC.IDX", "KX_DIC.DAT"}) {
      struct stat st;
      ASSERT_EQ(stat((DictDir / f).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode) << f;
      EXPECT_EQ(st.st_uid, c.as_nobody ? 65534u : 1234u) << f;
      EXPECT_EQ(st.st_gid, c.as_nobody ? 65534u : 2345u) << f;
    }
  }
}

// kxdict completes an interrupted exchange before its command, as the programs do, and
// says so on standard error: export then lists every live word of the original.
TEST_F(ExchangeKill, KxdictCompletesAnInterruptedExchangeFirst) {
  if (!Have_Strace()) GTEST_SKIP() << "no strace that can trace here";
  Make_Original();
  std::string out;
  // Killed as the new index is renamed into place: no KX_DIC.IDX at all.
  ASSERT_EQ(Run_Program("-o /dev/null -e inject=renameat2:signal=SIGKILL:when=3", out), 128 + SIGKILL);
  ASSERT_FALSE(In_Dict("KX_DIC.IDX"));
  fs::path words = Root / "words.txt", err = Root / "err.txt";
  std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + std::string(KX_BINARY_DIR) +
                    "/tools/kxdict export </dev/null >" + words.string() + " 2>" + err.string();
  ASSERT_EQ(Exit_Code(std::system(cmd.c_str())), 0) << Read_File(err);
  EXPECT_EQ(Read_File(err),
            "kxdict: Interrupted rebuild completed: KX_DIC.IDX and KX_DIC.DAT are the new pair\n");
  std::vector<std::string> listed;
  std::string text = Read_File(words);
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    listed.push_back(text.substr(at, end - at));
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, LiveWords);
  EXPECT_EQ(Maybe("KX_IDX.BAK"), OrigIdx);
  EXPECT_EQ(Maybe("KX_DAT.BAK"), OrigDat);
  EXPECT_FALSE(In_Dict(ExchangeRecordName));
}

// Two rebuilds of two dictionaries from one current directory at the same time: the
// first is held for a second by strace as it makes its first rename (its temporaries and
// record made), the second runs meanwhile. Each ends with its own words.
TEST_F(ExchangeKill, TwoDictionariesRebuiltAtOnceFromOneDirectory) {
  if (!Have_Strace()) GTEST_SKIP() << "no strace that can trace here";
  Make_Original();
  const fs::path other = Root / "other", other_cfg = Root / "othercfg";
  fs::create_directories(other);
  fs::create_directories(other_cfg);
  rebuildcheck::Put_Config(other_cfg / "KELVX.CFG", Dos_Dir(other));
  DictImage second;
  second.Bucket("CAT", {Rec("CATS"), Rec("CAT")});
  second.Start_Unsorted();
  second.Raw(Rec("DOG") + Rec("ABE"));
  Write_File(other / "KX_DIC.IDX", second.Idx());
  Write_File(other / "KX_DIC.DAT", second.Dat());
  const std::string asan = "ASAN_OPTIONS=detect_leaks=0 ";
  std::string first = asan + "KELVX=" + CfgDir.string() + " strace -f -qq -o /dev/null " +
                      "-e inject=renameat2:delay_enter=1000000:when=1 " + Program +
                      " </dev/null >" + (Root / "a.out").string() + " 2>&1; echo $? >" +
                      (Root / "a.rc").string();
  std::string then = asan + "KELVX=" + other_cfg.string() + " " + Program + " </dev/null >" +
                     (Root / "b.out").string() + " 2>&1; echo $? >" + (Root / "b.rc").string();
  std::string cmd = "(" + first + ") & sleep 0.5; " + then + "; wait";
  std::system(("sh -c '" + cmd + "'").c_str());
  EXPECT_EQ(Read_File(Root / "a.rc"), "0\n") << Tail(Read_File(Root / "a.out"));
  EXPECT_EQ(Read_File(Root / "b.rc"), "0\n") << Tail(Read_File(Root / "b.out"));
  // The second ended while the first, started before it, was still running.
  EXPECT_LE(fs::last_write_time(Root / "b.rc"), fs::last_write_time(Root / "a.rc"));
  EXPECT_EQ(Words_Of(Dict("KX_DIC.DAT")), LiveWords);
  EXPECT_EQ(Words_Of(Read_File(other / "KX_DIC.DAT")),
            (std::vector<std::string>{"ABE", "CAT", "CATS", "DOG"}));
  EXPECT_EQ(Read_File(other / "KX_DAT.BAK"), second.Dat());
  EXPECT_EQ(Dict("KX_DAT.BAK"), OrigDat);
  EXPECT_TRUE(fs::is_empty(WorkDir));
}

}  // namespace
