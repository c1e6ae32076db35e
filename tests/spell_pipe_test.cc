// kxspell, the program, through its pipes: the answers of "ispell -a" line by line, as
// ispell.el reads them, list mode, the command line, notices on standard error, and a
// personal word whose save waits for the lock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/lock_holder.h"
#include "tests/dict_fixture.h"

namespace {

namespace fs = std::filesystem;
using dictfx::Rec;

const std::string Kxspell = std::string(KX_BINARY_DIR) + "/spell/kxspell";

// kxspell running with its three standard files on pipes of ours (or standard error on
// standard output's pipe).
struct Child {
  pid_t Pid = -1;
  int In = -1, Out = -1, Err = -1;

  Child(const std::vector<std::string>& args, const fs::path& kelvx, bool err_to_out = false) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err_to_out ? out[1] : err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      setenv("KELVX", kelvx.c_str(), 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(Kxspell.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(Kxspell.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    In = in[1];
    Out = out[0];
    Err = err[0];
  }
  ~Child() {
    Close_Input();
    Wait();
    if (Out >= 0) close(Out);
    if (Err >= 0) close(Err);
  }
  void Send(const std::string& s) { ASSERT_EQ(write(In, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  void Close_Input() {
    if (In >= 0) close(In);
    In = -1;
  }
  // Reads fd until text ends with stop (or the pipe ends, or 20 s pass).
  static std::string Read_Until(int fd, const std::string& stop) {
    std::string got;
    char buf[4096];
    for (int waited = 0; waited < 200;) {
      if (!stop.empty() && got.size() >= stop.size() &&
          got.compare(got.size() - stop.size(), stop.size(), stop) == 0) {
        break;
      }
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 100) == 0) {
        waited++;
        continue;
      }
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int Wait() {
    if (Pid <= 0) return -1;
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// The whole run of kxspell on one input: its standard output, standard error, status.
struct Outcome {
  std::string Out, Err;
  int Status = -1;
};
Outcome Run_Kxspell(const std::vector<std::string>& args, const std::string& input, const fs::path& kelvx,
                bool err_to_out = false) {
  Child c(args, kelvx, err_to_out);
  c.Send(input);
  c.Close_Input();
  Outcome r;
  r.Out = Child::Read_Until(c.Out, "");
  r.Err = Child::Read_Until(c.Err, "");
  r.Status = c.Wait();
  return r;
}

const std::string Banner =
    "@(#) International Ispell Version 3.2.06 (but really kxspell 1.00, Kelvaxion dictionaries)\n";

class KxspellTest : public ::testing::Test {
 protected:
  fs::path Root;
  void SetUp() override {
    char tmpl[] = "/tmp/kxspellpipe.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Root = tmpl;
    rebuildcheck::Put_Config(Root / "KELVX.CFG", rebuildcheck::Dos_Dir(Root));
    dictfx::DictImage d;
    d.Start_Unsorted();
    for (const char* w : {"HELLO", "WORLD", "WELD", "WELL", "KNOWN", "THE", "CAF\x82", "\xE5IGMA"}) d.Raw(Rec(w));
    dictfx::Write_File(Root / "KX_DIC.IDX", d.Idx());
    dictfx::Write_File(Root / "KX_DIC.DAT", d.Dat());
    std::string rec(36, '\0');
    rec[0] = 9;
    rec.replace(1, 9, "Night Owl");
    dictfx::Write_File(Root / "KXUSRDIC.IDX", rec);
    dictfx::Write_File(Root / "OWL.NIG", Rec("ZYZZYVA"));
  }
  void TearDown() override { fs::remove_all(Root); }
};

TEST_F(KxspellTest, AnswersEachLineAsIspellDoes) {
  struct {
    std::string In, Want;
  } cases[] = {
      // The offset counts the "^"; without it the line starts at 0.
      {"^hello wrld\n", "*\n& wrld 2 7: world, weld\n\n"},
      {"hello wrld\n", "*\n& wrld 2 6: world, weld\n\n"},
      {"^Wrld WRLD qqqq\n", "& Wrld 2 1: World, Weld\n& WRLD 2 6: WORLD, WELD\n# qqqq 11\n\n"},
      // Characters, not bytes; a hyphenated word known by its parts is "-".
      {"^caf\xC3\xA9 well-known wrld\n", "*\n-\n& wrld 2 17: world, weld\n\n"},
      {"^\n\n", "\n\n"},
      // Terse mode, then verbose again; @ accepts for the session; commands say nothing.
      {"!\n^hello wrld\n%\n@wrld\n^wrld hello\n+\n-\n~tex\n$$ra a,b\n", "& wrld 2 7: world, weld\n\n*\n*\n\n"},
      // TeX mode: a command is no word.
      {"+\n^\\wrld hello\n", "*\n\n"},
      // The suggestion in the text's encoding: UTF-8 here; a line end of CR LF.
      {"^cafe\r\n", "& cafe 1 1: caf\xC3\xA9\n\n"},
  };
  for (const auto& c : cases) {
    Outcome r = Run_Kxspell({"-a"}, c.In, Root);
    EXPECT_EQ(r.Out, Banner + c.Want) << c.In;
    EXPECT_EQ(r.Status, 0);
  }
  // Latin-1 in and out; a suggestion Latin-1 cannot hold (σIGMA) is left out.
  Outcome r = Run_Kxspell({"-a", "--encoding", "latin1"}, "^caf\xE9 cafe sigma\n", Root);
  EXPECT_EQ(r.Out, Banner + "*\n& cafe 1 6: caf\xE9\n# sigma 11\n\n");
  r = Run_Kxspell({"-a", "-Tutf8"}, "^\xCF\x83igm\n", Root);
  EXPECT_EQ(r.Out, Banner + "& \xCF\x83igm 1 1: \xCF\x83igma\n\n");
  // -C: two words run together; -W: short words.
  r = Run_Kxspell({"-a", "-C", "-W", "2"}, "^helloworld ab\n", Root);
  EXPECT_EQ(r.Out, Banner + "-\n*\n\n");
}

TEST_F(KxspellTest, ListModeVersionAndCommandLine) {
  Outcome r = Run_Kxspell({"-l"}, "hello wrld wrld\nqqqq hello\n", Root);
  EXPECT_EQ(r.Out, "wrld\nwrld\nqqqq\n");  // every occurrence, as flyspell looks each up
  EXPECT_EQ(r.Status, 0);
  for (const char* v : {"-v", "-vv"}) {
    r = Run_Kxspell({v}, "", Root / "none");  // no dictionary is opened
    EXPECT_EQ(r.Out, Banner);
    EXPECT_EQ(r.Status, 0);
  }
  // ispell.el's options are taken; -d names the directory of KELVX.CFG.
  r = Run_Kxspell({"-a", "-m", "-B", "-S", "-d", Root.string(), "-w", "_", "", "-p", "/home/x/Night Owl"},
                  "^zyzzyva\n", Root / "none");
  EXPECT_EQ(r.Out, Banner + "*\n\n") << r.Err;
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"-a", "-x"}, {"-a", "--encoding", "ebcdic"}, {}, {"-a", "-l"}, {"-a", "-d"}}) {
    r = Run_Kxspell(bad, "", Root);
    EXPECT_EQ(r.Status, 2) << (bad.empty() ? "" : bad.back());
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("kxspell: "), std::string::npos);
  }
  r = Run_Kxspell({"-a", "-p", "Nobody"}, "", Root);
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Out, "");  // no banner: ispell.el shows the error line instead
  EXPECT_NE(r.Err.find("'Nobody' is not listed"), std::string::npos) << r.Err;
  r = Run_Kxspell({"-a", "-d", (Root / "none").string()}, "", Root);
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("no KELVX.CFG"), std::string::npos) << r.Err;
}

TEST_F(KxspellTest, NoticesGoToStandardErrorOnlyWhenItIsNotTheAnswersPipe) {
  Outcome r = Run_Kxspell({"-a"}, "*wombat\n*numbat\n^wombat\n", Root);
  EXPECT_EQ(r.Out, Banner + "*\n\n");
  EXPECT_EQ(r.Err,
            "kxspell: no personal dictionary is named (-p NAME): words added with * or & are kept "
            "for this session only\n");  // once
  r = Run_Kxspell({"-a"}, "*wombat\n^wombat\n", Root, true);
  EXPECT_EQ(r.Out, Banner + "*\n\n");  // nothing among the answers
}

TEST_F(KxspellTest, APersonalWordWaitsForTheLockAndIsSavedAtTheNextSaveOrTheEnd) {
  {
    Child c({"-a", "-p", "Night Owl"}, Root);
    EXPECT_EQ(Child::Read_Until(c.Out, Banner), Banner);
    LockHolder editor(Root, LOCK_EX);
    c.Send("*wombat\n#\n^wombat\n");
    EXPECT_EQ(Child::Read_Until(c.Out, "*\n\n"), "*\n\n");  // accepted at once
    EXPECT_NE(Child::Read_Until(c.Err, "at the end\n").find("1 word not saved to the personal dictionary yet"),
              std::string::npos);
    EXPECT_EQ(dictfx::Read_File(Root / "OWL.NIG"), Rec("ZYZZYVA"));
    editor.Release();
    c.Send("*numbat\n");
    c.Close_Input();  // the end: both are saved
    EXPECT_EQ(c.Wait(), 0);
  }
  EXPECT_EQ(dictfx::Read_File(Root / "OWL.NIG"), Rec("ZYZZYVA") + Rec("WOMBAT") + Rec("NUMBAT"));
  // Still locked at the end: the words are named on standard error, and the status is 1.
  Child c({"-a", "-p", "Night Owl"}, Root);
  EXPECT_EQ(Child::Read_Until(c.Out, Banner), Banner);
  LockHolder editor(Root, LOCK_EX);
  c.Send("*quokka\n");
  c.Close_Input();
  const std::string err = Child::Read_Until(c.Err, "\n");
  EXPECT_NE(err.find("1 word could not be saved to the personal dictionary"), std::string::npos) << err;
  EXPECT_NE(err.find(": QUOKKA\n"), std::string::npos) << err;
  EXPECT_EQ(c.Wait(), 1);
}

TEST_F(KxspellTest, ALineLongerThanAPieceKeepsItsOffsets) {
  // 1.5 MB of known words, then an unknown one: its offset counts every character.
  std::string line = "^";
  while (line.size() < 1500000) line += "hello ";
  const size_t at = line.size();
  line += "wrld\n";
  Outcome r = Run_Kxspell({"-a"}, "!\n" + line, Root);
  EXPECT_EQ(r.Out, Banner + "& wrld 2 " + std::to_string(at) + ": world, weld\n\n");
}

}  // namespace

namespace {

// Runs "kxspell -a -p USER" on input under strace; kill: "" for a clean run, or the
// system call and its ordinal to end the process at ("pwrite64:3"). Returns the trace
// of a clean run.
std::string Traced_Save(const fs::path& root, const std::string& user, const std::string& input,
                        const std::string& kill) {
  dictfx::Write_File(root / "in.txt", input);
  const fs::path trace = root / "trace.txt";
  std::string inject;
  if (!kill.empty()) {
    size_t colon = kill.find(':');
    inject = "-e inject=" + kill.substr(0, colon) + ":signal=SIGKILL:when=" + kill.substr(colon + 1) + " ";
  }
  std::string cmd = "cd '" + root.string() + "' && KELVX='" + root.string() +
                    "' ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o '" + trace.string() + "' " + inject +
                    "'" + Kxspell + "' -a -p '" + user + "' <in.txt >/dev/null 2>&1";
  (void)!std::system(cmd.c_str());
  return kill.empty() ? dictfx::Read_File(trace) : "";
}

// The system calls of a clean run from the exclusive lock of the save on: "name:ordinal".
std::vector<std::string> Calls_Of_Save(const std::string& trace) {
  std::vector<std::string> calls;
  std::map<std::string, int> seen;
  bool saving = false;
  size_t start = 0;
  while (start < trace.size()) {
    size_t end = trace.find('\n', start);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(start, end - start);
    start = end + 1;
    size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    sp = line.find_first_not_of(' ', sp);
    size_t open = line.find('(');
    if (sp == std::string::npos || open == std::string::npos || open < sp) continue;
    std::string name = line.substr(sp, open - sp);
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) continue;
    int ordinal = ++seen[name];
    saving = saving || line.find("LOCK_EX") != std::string::npos;
    if (saving && name != "exit_group") calls.push_back(name + ":" + std::to_string(ordinal));
  }
  return calls;
}

}  // namespace

// The save of a personal word killed at each system call: the personal file is as it was,
// or holds the new record (whole, or cut short by the kill, which the next save drops
// before it appends); a new personal file is whole or not there. The next session then
// leaves exactly one whole record of the word, and no temporary.
TEST_F(KxspellTest, ASaveKilledAtEachSystemCallLosesNothingAndTheNextSaveMendsIt) {
  if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace that can trace here";
  std::string rec(36, '\0');
  rec[0] = 9;
  rec.replace(1, 9, "Ann Smith");
  dictfx::Write_File(Root / "KXUSRDIC.IDX", dictfx::Read_File(Root / "KXUSRDIC.IDX") + rec);
  const std::string old_owl = Rec("ZYZZYVA"), added = Rec("WOMBAT");
  const std::string input = "*wombat\n#\n";
  for (const char* user : {"Night Owl", "Ann Smith"}) {
    const fs::path file = Root / (std::string(user) == "Night Owl" ? "OWL.NIG" : "SMITH.ANN");
    const std::string before = std::string(user) == "Night Owl" ? old_owl : "";
    auto reset = [&] {
      fs::remove(Root / "KXSPELL.$PD");
      if (before.empty()) fs::remove(file);
      else dictfx::Write_File(file, before);
    };
    reset();
    std::vector<std::string> calls = Calls_Of_Save(Traced_Save(Root, user, input, ""));
    ASSERT_EQ(dictfx::Read_File(file), before + added) << user;
    ASSERT_GT(calls.size(), 5u);
    for (const std::string& call : calls) {
      reset();
      Traced_Save(Root, user, input, call);
      const bool there = fs::exists(file);
      const std::string now = there ? dictfx::Read_File(file) : "";
      if (before.empty()) {
        EXPECT_TRUE(!there || now == added) << user << " killed at " << call;
      } else {
        EXPECT_TRUE(now.size() >= before.size() && now.compare(0, before.size(), before) == 0 &&
                    added.compare(0, now.size() - before.size(), now, before.size()) == 0)
            << user << " killed at " << call;
      }
      Outcome again = Run_Kxspell({"-a", "-p", user}, input, Root);
      EXPECT_EQ(again.Status, 0) << again.Err;
      EXPECT_EQ(dictfx::Read_File(file), before + added) << user << " after a kill at " << call;
      EXPECT_FALSE(fs::exists(Root / "KXSPELL.$PD")) << call;
    }
  }
}
