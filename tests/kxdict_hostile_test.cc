// kxdict (and LexOrder) run as the real programs on hostile input: a FIFO, a directory or
// a link where a file is expected, escape sequences in words, word lists, paths and user
// names, a data file of zeros and one at the 2 GiB edge of the format, a user list whose
// records share one file, a merge that adds nothing, a umask that takes the owner's
// rights away, and the syncs of the directories made.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/dict_fixture.h"

using namespace dictfx;

namespace {

const std::string Kxdict = std::string(KX_BINARY_DIR) + "/tools/kxdict";
const std::string LexOrder = std::string(KX_BINARY_DIR) + "/sorter/LexOrder";

struct Result {
  int Code = -1;
  bool Hung = false;   // killed after the time limit
  long PeakKiB = 0;    // the child's peak resident memory
  std::string Out, Err;
};

std::string User_Record(const std::string& name) {
  std::string r(36, '\0');
  r[0] = static_cast<char>(name.size());
  r.replace(1, name.size(), name);
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

// The first control character of text other than the line end, or -1.
int First_Control(const std::string& text) {
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 32 && c != '\n') || c == 127) return static_cast<int>(i);
  }
  return -1;
}

// A small dictionary: two buckets, an unsorted area.
DictImage Small() {
  DictImage d;
  d.Bucket("ABC", {Rec("ABC"), Rec("ABCDE")});
  d.Bucket("ANT", {Rec("ANT"), Rec("ANTS")});
  d.Start_Unsorted();
  d.Raw(Rec("OWL"));
  return d;
}

class KxHostileTest : public ::testing::Test {
 protected:
  fs::path Root, Dict;

  void SetUp() override {
    if (!fs::exists(Kxdict)) GTEST_SKIP() << "no kxdict built";
    char tmpl[] = "/tmp/kxhostile.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Root = tmpl;
    Dict = Root / "dict";
    fs::create_directories(Dict);
    std::string cfg(15360, '\0');
    std::string dos = Dos_Dir(Dict);
    cfg[757] = static_cast<char>(dos.size());
    cfg.replace(758, dos.size(), dos);
    Write_File(Dict / "KELVX.CFG", cfg);
  }
  void TearDown() override {
    if (!Root.empty()) fs::remove_all(Root);
  }

  // Runs a program in Root with KELVX naming the dictionary, standard input empty; a run
  // that has not ended after limit seconds is killed and counts as hung.
  Result Run(const std::string& program, const std::vector<std::string>& args, int limit = 60,
             int mask = -1) {
    Result r;
    fs::path out = Root / "out.txt", err = Root / "err.txt";
    pid_t pid = fork();
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || o < 0 || e < 0 || chdir(Root.c_str()) != 0) _exit(126);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      setenv("KELVX", Dict.c_str(), 1);
      if (program.find("strace") != std::string::npos) setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      if (mask >= 0) umask(static_cast<mode_t>(mask));
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    for (int waited = 0;; waited++) {
      pid_t done = wait4(pid, &status, WNOHANG, &ru);
      if (done == pid) break;
      if (waited >= limit * 20) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &ru);
        r.Hung = true;
        break;
      }
      usleep(50000);
    }
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.PeakKiB = ru.ru_maxrss;
    r.Out = Read_File(out);
    r.Err = Read_File(err);
    return r;
  }
  Result Kx(const std::vector<std::string>& args, int limit = 60) { return Run(Kxdict, args, limit); }

  void Install(const DictImage& d) {
    Write_File(Dict / "KX_DIC.IDX", d.Idx());
    Write_File(Dict / "KX_DIC.DAT", d.Dat());
  }
  std::string Dat() const { return Read_File(Dict / "KX_DIC.DAT"); }
  std::string List(const std::string& bytes, const std::string& name = "") {
    static int n = 0;
    fs::path p = Root / (name.empty() ? "list" + std::to_string(++n) + ".txt" : name);
    Write_File(p, bytes);
    return p.string();
  }
  // The DOS form of a file of the dictionary directory, as the messages show it: as
  // KELVX.CFG names it, or (upper) as the full-path expansion of the configuration lookup
  // gives it.
  std::string Dos(const std::string& bare, bool upper = false) const {
    std::string d = Dos_Dir(Dict) + bare;
    if (upper) {
      for (char& c : d) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    return d;
  }
};

// ---------------------------------------------------------------------------------
// A FIFO, a directory or a link where a file is expected

// No command waits for a FIFO in the place of one of the dictionary's files (an open of
// a FIFO waits for a writer for ever): each names the file in one line and ends.
TEST_F(KxHostileTest, AFifoInTheWayIsNamedAndNothingWaits) {
  Install(Small());
  Write_File(Dict / "KXUSRDIC.IDX", User_Record("Night Owl"));
  Write_File(Dict / "OWL.NIG", Rec("OWLET"));
  const std::string list = List("quokka\n");
  struct Case {
    const char* File;
    std::vector<std::vector<std::string>> Commands;
    std::string Says;
  } cases[] = {
      {"KX_DIC.DAT", {{"verify"}, {"check", "ant"}, {"export"}, {"stats"}},
       Dos("KX_DIC.DAT") + " is a FIFO, not a regular file"},
      {"KX_DIC.DAT", {{"add", "quokka"}, {"kill", "ant"}, {"merge", list}, {"user", "promote", "Night Owl"}},
       Dos("KX_DIC.DAT") + " is a FIFO, not a regular file"},
      {"KX_DIC.IDX", {{"verify"}, {"check", "ant"}, {"export"}, {"stats"}},
       Dos("KX_DIC.IDX") + " is a FIFO, not a regular file"},
      {"KELVX.CFG", {{"stats"}, {"add", "quokka"}},
       Dos("KELVX.CFG", true) + " is a FIFO, not a regular file; give --dir DIR"},
      {"KXUSRDIC.IDX", {{"user", "list"}, {"user", "add", "Blue Sky"}, {"user", "export", "Night Owl"}},
       Dos("KXUSRDIC.IDX", true) + " is a FIFO, not a regular file"},
      {"OWL.NIG", {{"user", "export", "Night Owl"}, {"user", "promote", "Night Owl"},
                   {"user", "add", "night OWL", list}},
       Dos("OWL.NIG") + " is a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    const fs::path file = Dict / c.File;
    const fs::path saved = Root / "saved";
    fs::rename(file, saved);
    ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    for (const std::vector<std::string>& args : c.Commands) {
      SCOPED_TRACE(std::string(c.File) + ": " + args[0] + (args.size() > 1 ? " " + args[1] : ""));
      Result r = Kx(args, 20);
      ASSERT_FALSE(r.Hung) << "waited for the FIFO";
      // Trouble is 2 for a command that only reads, 1 for one that writes.
      const bool reads = args[0] == "verify" || args[0] == "check" || args[0] == "export" ||
                         args[0] == "stats" ||
                         (args[0] == "user" && (args[1] == "list" || args[1] == "export"));
      EXPECT_EQ(r.Code, reads ? 2 : 1) << r.Err;
      EXPECT_EQ(r.Out, "");
      ASSERT_EQ(Lines(r.Err).size(), 1u) << r.Err;
      EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
      struct stat st {};
      EXPECT_EQ(lstat(file.c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    }
    fs::remove(file);
    fs::rename(saved, file);
  }

  // The user list shows such a personal file as refused, and LexOrder names a FIFO data
  // file as it names a missing one, instead of waiting.
  fs::remove(Dict / "OWL.NIG");
  ASSERT_EQ(mkfifo((Dict / "OWL.NIG").c_str(), 0644), 0);
  Result r = Kx({"user", "list"}, 20);
  ASSERT_FALSE(r.Hung);
  EXPECT_NE(r.Out.find("refused: it is a FIFO, not a regular file"), std::string::npos) << r.Out;
  if (fs::exists(LexOrder)) {
    fs::rename(Dict / "KX_DIC.DAT", Root / "saved");
    ASSERT_EQ(mkfifo((Dict / "KX_DIC.DAT").c_str(), 0644), 0);
    r = Run(LexOrder, {}, 20);
    ASSERT_FALSE(r.Hung) << "LexOrder waited for the FIFO";
    EXPECT_NE(r.Out.find("Could not locate " + Dos("KX_DIC.DAT") + "!"), std::string::npos) << r.Out;
  }
}

// A KX_DIC.XCH that is no regular file is no record of an exchange: kxdict names it to
// be removed and does nothing (instead of a runtime error or a wait for a FIFO).
TEST_F(KxHostileTest, AnExchangeRecordThatIsNoFileIsNamedToBeRemoved) {
  Install(Small());
  const std::string dat = Dat();
  const fs::path xch = Dict / "KX_DIC.XCH";
  struct Case {
    const char* What;
    const char* Kind;
  } cases[] = {{"fifo", "a FIFO"}, {"directory", "a directory"}, {"link", "a symbolic link"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::string what = c.What;
    if (what == "fifo") {
      ASSERT_EQ(mkfifo(xch.c_str(), 0644), 0);
    }
    if (what == "directory") fs::create_directory(xch);
    if (what == "link") fs::create_symlink("/dev/null", xch);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"stats"}, std::vector<std::string>{"add", "quokka"}}) {
      const std::string& command = args[0];
      Result r = Kx(args, 20);
      ASSERT_FALSE(r.Hung);
      EXPECT_EQ(r.Code, command == "stats" ? 2 : 1) << r.Err;  // trouble: 2 for a reader
      EXPECT_EQ(r.Out, "");
      EXPECT_EQ(r.Err, "kxdict " + command + ": " + Dos("KX_DIC.XCH") + " is in the way: it is " +
                           c.Kind + ", not a record of an exchange; remove it (nothing was changed)\n");
    }
    EXPECT_EQ(Dat(), dat);
    std::error_code ec;
    fs::remove(xch, ec);
  }
}

// ---------------------------------------------------------------------------------
// Control characters from outside

// Every text from outside reaches the terminal with its control characters escaped: an
// escape sequence in a word list, a word, a path or a user name cannot retitle or clear
// it, and a long bad line is quoted by its beginning.
TEST_F(KxHostileTest, ControlCharactersFromOutsideAreShownEscaped) {
  Install(Small());
  const std::string evil = "\x1b]0;PWNED\x07\x1b[2J";
  const std::string shown = "\\x1B]0;PWNED\\x07\\x1B[2J";
  const std::string bad_list = List("quokka\n" + evil + "\nnumbat\n");
  const std::string evil_name = List("wallaby\n", "list" + evil + ".txt");
  struct Case {
    const char* What;
    std::vector<std::string> Args;
  } cases[] = {
      {"add --file", {"add", "--file", bad_list}},
      {"add --strict --file", {"add", "--strict", "--file", bad_list}},
      {"add WORD", {"add", "x" + evil}},
      {"add --strict WORD", {"add", "--strict", "x" + evil}},
      {"kill WORD", {"kill", "x" + evil}},
      {"check WORD", {"check", "x" + evil}},
      {"merge", {"merge", bad_list}},
      {"merge, the list's name", {"merge", evil_name}},
      {"init", {"init", (Root / "fresh").string(), bad_list}},
      {"user add NAME", {"user", "add", "Night" + evil}},
      {"an unknown command", {evil}},
      {"an unknown option", {"export", "--" + evil}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Result r = Kx(c.Args);
    EXPECT_EQ(First_Control(r.Out), -1) << r.Out;
    EXPECT_EQ(First_Control(r.Err), -1) << r.Err;
    EXPECT_NE((r.Out + r.Err).find(shown), std::string::npos) << r.Out << r.Err;
  }

  // A bad line of a megabyte is quoted by its first 60 characters.
  const std::string line = std::string(100, 'a') + " " + std::string(1 << 20, 'b');
  Result r = Kx({"add", "--file", List(line + "\nquokka\n")});
  EXPECT_EQ(r.Code, 0) << r.Err.substr(0, 300);
  EXPECT_LT(r.Err.size(), 400u) << r.Err.substr(0, 300);
  EXPECT_NE(r.Err.find("line 1: '" + std::string(60, 'a') + "...' skipped: it holds a blank"),
            std::string::npos) << r.Err.substr(0, 300);
}

// ---------------------------------------------------------------------------------
// Memory and the edge of the format

// Records of length 0 where the unsorted area lies (a data file of zeros): add and
// promote read it through a window, as check does, and refuse in a few megabytes (a
// file beyond what the offsets reach is full); kill walks it so too.
TEST_F(KxHostileTest, AddPromoteAndKillReadADataFileOfZerosInBoundedMemory) {
  Install(Small());
  Write_File(Dict / "KXUSRDIC.IDX", User_Record("Night Owl"));
  Write_File(Dict / "OWL.NIG", Rec("QUOKKA"));
  const fs::path dat = Dict / "KX_DIC.DAT";
  const uint64_t original = fs::file_size(dat);
  constexpr long MaxPeakKiB = 64 * 1024;
  struct Case {
    uint64_t Size;
    std::string Says;
    std::string Killed;  // what kill says of OWL, then
  } cases[] = {
      {uint64_t{1} << 30,
       "the unsorted area would hold " + std::to_string((uint64_t{1} << 30) - original + 2) + " records",
       "OWL: killed (1 record)\n"},
      {uint64_t{3} << 30, "KX_DIC.DAT is full (2 GB): not added.", "OWL: not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    ASSERT_EQ(truncate(dat.c_str(), static_cast<off_t>(c.Size)), 0);
    struct stat st {};
    ASSERT_EQ(stat(dat.c_str(), &st), 0);
    if (static_cast<uint64_t>(st.st_blocks) * 512 > (64u << 20)) GTEST_SKIP() << "no sparse files here";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", "quokka"}, std::vector<std::string>{"user", "promote", "Night Owl"}}) {
      SCOPED_TRACE(args[0]);
      Result r = Kx(args, 300);
      ASSERT_FALSE(r.Hung);
      EXPECT_EQ(r.Code, 1) << r.Err;
      EXPECT_EQ(r.Out, "");
      EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
      EXPECT_LT(r.PeakKiB, MaxPeakKiB);
      EXPECT_EQ(fs::file_size(dat), c.Size);
    }
    // kill walks the same area in the same way.
    Result r = Kx({"kill", "owl"}, 300);
    ASSERT_FALSE(r.Hung);
    EXPECT_EQ(r.Out, c.Killed) << r.Err;
    EXPECT_LT(r.PeakKiB, MaxPeakKiB);
    EXPECT_EQ(fs::file_size(dat), c.Size);
  }
}

// The data offsets of the format end at 2 GiB: a word whose record would start beyond
// MaxRecordOffset is refused as the editor refuses it, with nothing written; one that
// starts at the last offset is added and found.
TEST_F(KxHostileTest, AddAndPromoteAtTheTwoGigabyteEdge) {
  Write_File(Dict / "KXUSRDIC.IDX", User_Record("Night Owl"));
  Write_File(Dict / "OWL.NIG", Rec("QUOKKA") + Rec("WOMBAT"));
  constexpr uint32_t Unsorted = 0x7FFFFFF0u;  // the unsorted area's data offset
  const fs::path dat = Dict / "KX_DIC.DAT";
  // The bucket area (two buckets, then a hole of zeros), then the unsorted area up to
  // the data offset end.
  auto make = [&](uint32_t end) {
    DictImage d;
    d.Bucket("ABC", {Rec("ABC")});
    d.Bucket("ANT", {Rec("ANT")});
    d.Pointer = Le32(static_cast<int32_t>(Unsorted));
    Install(d);
    ASSERT_EQ(truncate(dat.c_str(), static_cast<off_t>(256 + uint64_t{Unsorted})), 0);
    std::string tail = Rec("OWLET");
    tail += std::string(end - Unsorted - tail.size(), '\0');
    int fd = open(dat.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    close(fd);
    struct stat st {};
    ASSERT_EQ(stat(dat.c_str(), &st), 0);
    if (static_cast<uint64_t>(st.st_blocks) * 512 > (64u << 20)) GTEST_SKIP() << "no sparse files here";
  };
  const std::string full = "kxdict add: KX_DIC.DAT is full (2 GB): not added.\n";
  struct Case {
    const char* What;
    uint32_t End;  // data offset where the file ends
    std::vector<std::string> Args;
    int Code;
    std::string Out, Err;
    uint64_t Grows;
  } cases[] = {
      {"one word at the last offset", 0x7FFFFFFEu, {"add", "quokka"}, 0, "QUOKKA: added\n", "", 7},
      {"the next offset", 0x7FFFFFFFu, {"add", "quokka"}, 1, "", full, 0},
      {"two words, the second beyond", 0x7FFFFFFEu, {"add", "quokka", "wombat"}, 1, "", full, 0},
      {"a word that exists", 0x7FFFFFFFu, {"add", "owlet"}, 0, "OWLET: exists\n", "", 0},
      {"promote at the next offset", 0x7FFFFFFFu, {"user", "promote", "Night Owl"}, 1, "",
       "kxdict user: KX_DIC.DAT is full (2 GB): not added.\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    make(c.End);
    if (HasFatalFailure() || IsSkipped()) return;
    const uint64_t size = fs::file_size(dat);
    Result r = Kx(c.Args, 300);
    EXPECT_EQ(r.Code, c.Code) << r.Err;
    EXPECT_EQ(r.Out, c.Out);
    EXPECT_EQ(r.Err, c.Err);
    EXPECT_EQ(fs::file_size(dat), size + c.Grows);
    if (c.Grows > 0) {
      Result found = Kx({"check", "quokka"}, 300);
      EXPECT_EQ(found.Out, "QUOKKA: in the unsorted area\n") << found.Err;
    }
  }
}

// A user list whose records share one personal file: each line is short (the first
// record of the file lists the others as ranges, each later one names that first
// record), so the output grows with the list and not with its square.
TEST_F(KxHostileTest, UserListNamesASharedFileOnce) {
  Install(Small());
  std::string users;
  constexpr int Records = 8000;
  for (int k = 0; k < Records; k++) users += User_Record(k % 4 == 3 ? "Blue Sky" : "Night Owl");
  Write_File(Dict / "KXUSRDIC.IDX", users);
  Write_File(Dict / "OWL.NIG", Rec("OWLET"));
  Result r = Kx({"user", "list"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  std::vector<std::string> l = Lines(r.Out);
  ASSERT_EQ(l.size(), static_cast<size_t>(Records));
  EXPECT_LT(r.Out.size(), static_cast<size_t>(Records) * 160);
  struct Case {
    int Line;
    std::string Has;
  } cases[] = {
      {0, "OWL.NIG       exists, shared with records 1-2, 4-6, 8-10, 12-14, 16-18, 20-22 and 5982 more"},
      {1, "OWL.NIG       exists, shared with record 0 and 5998 others (listed at record 0)"},
      {3, "SKY.BLU       missing, shared with records 7, 11, 15, 19, 23, 27 and 1993 more"},
      {7, "SKY.BLU       missing, shared with record 3 and 1998 others (listed at record 3)"},
      {7999, "SKY.BLU       missing, shared with record 3 and 1998 others (listed at record 3)"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(l[static_cast<size_t>(c.Line)].find(c.Has), std::string::npos) << l[static_cast<size_t>(c.Line)];
  }
  // Two records of one file name each other.
  Write_File(Dict / "KXUSRDIC.IDX", User_Record("Night Owl") + User_Record("Blue Sky") + User_Record("night OWL"));
  r = Kx({"user", "list"});
  l = Lines(r.Out);
  ASSERT_EQ(l.size(), 3u) << r.Out;
  EXPECT_NE(l[0].find("exists, shared with record 2"), std::string::npos) << l[0];
  EXPECT_NE(l[1].find("missing"), std::string::npos) << l[1];
  EXPECT_EQ(l[1].find("shared"), std::string::npos) << l[1];
  EXPECT_NE(l[2].find("exists, shared with record 0"), std::string::npos) << l[2];
}

// ---------------------------------------------------------------------------------
// merge of a list that adds no word

TEST_F(KxHostileTest, AMergeThatAddsNoWordChangesNothing) {
  Install(Small());
  Result r = Kx({"merge", List("quokka\n")});
  ASSERT_EQ(r.Code, 0) << r.Err;
  const std::string files[] = {"KX_DIC.IDX", "KX_DIC.DAT", "KX_IDX.BAK", "KX_DAT.BAK"};
  std::vector<std::string> before;
  for (const std::string& f : files) before.push_back(Read_File(Dict / f));
  struct Case {
    const char* What;
    std::string List;
    std::string Says;
  } cases[] = {
      {"an empty list", "", "the list holds no word"},
      {"blank lines", "\n  \n\t\n", "the list holds no word"},
      {"words it holds", "ant\nQuokka\nowl\nant\n", "it holds every word of the list already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    r = Kx({"merge", List(c.List)});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    std::vector<std::string> l = Lines(r.Out);
    ASSERT_EQ(l.size(), 2u) << r.Out;
    EXPECT_EQ(l[1], "Nothing to merge into " + Dos_Dir(Dict) + ": " + c.Says +
                        "; nothing written: the pair and its backups KX_IDX.BAK and KX_DAT.BAK are as "
                        "they were");
    for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(Read_File(Dict / files[i]), before[i]) << files[i];
  }
  // The backups still undo the merge that added a word.
  r = Kx({"restore"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(Kx({"check", "quokka"}).Out, "QUOKKA: not found\n");
  // One new word among known ones is a merge.
  r = Kx({"merge", List("ant\nwombat\n")});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_NE(r.Out.find("Merged into"), std::string::npos) << r.Out;
  EXPECT_EQ(Kx({"check", "wombat"}).Out, "WOMBAT: in bucket WOM\n");
}

// ---------------------------------------------------------------------------------
// Modes and syncs

// Whatever the umask, the files and directories the commands make for their own use
// can be opened as the programs open them: the owner may read and write them (and
// search a directory); the other bits are as the umask leaves them.
TEST_F(KxHostileTest, WhatTheCommandsMakeTheOwnerMayUseWhateverTheUmask) {
  const std::string words = List("quokka\nwombat\n");
  for (int mask : {0222, 0277, 0077, 0022}) {
    SCOPED_TRACE(mask);
    const fs::path made = Root / ("m" + std::to_string(mask)) / "dict";
    Result r = Run(Kxdict, {"init", made.string(), words}, 60, mask);
    ASSERT_EQ(r.Code, 0) << r.Err;
    fs::remove(made / "KXUSRDIC.IDX");  // made again by user add
    const std::string kelvx = "KELVX=" + made.string();
    r = Run("/usr/bin/env", {kelvx, Kxdict, "user", "add", "Night Owl", words}, 60, mask);
    ASSERT_EQ(r.Code, 0) << r.Err;
    for (const char* f : {"KELVX.CFG", "KX_DIC.IDX", "KX_DIC.DAT", "KXUSRDIC.IDX", "OWL.NIG"}) {
      struct stat st {};
      ASSERT_EQ(stat((made / f).c_str(), &st), 0) << f;
      EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>((0666 & ~mask) | 0600)) << f;
    }
    for (const fs::path& d : {made, made.parent_path()}) {
      struct stat st {};
      ASSERT_EQ(stat(d.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>((0777 & ~mask) | 0700)) << d;
    }
    // Every command can use what was made: a reader, a writer, the users.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"stats"}, std::vector<std::string>{"add", "numbat"},
          std::vector<std::string>{"user", "add", "Blue Sky"}, std::vector<std::string>{"user", "export", "Night Owl"}}) {
      std::vector<std::string> full = {kelvx, Kxdict};
      full.insert(full.end(), args.begin(), args.end());
      r = Run("/usr/bin/env", full);
      EXPECT_EQ(r.Code, 0) << args[0] << ": " << r.Err;
    }
  }
}

// The directories init makes are synced into their parents, and a user list that user
// add creates into its directory: a power cut cannot take away what was reported made.
TEST_F(KxHostileTest, TheDirectoriesOfNewFilesAreSynced) {
  const char* strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace";
  const std::string words = List("quokka\n");
  const fs::path made = Root / "a" / "b";
  Result r = Run(strace, {"-f", "-y", "-e", "trace=fsync", Kxdict, "init", made.string(), words});
  ASSERT_EQ(r.Code, 0) << r.Err;
  if (r.Err.find("fsync(") == std::string::npos) GTEST_SKIP() << "strace cannot trace here: " << r.Err;
  const std::string root = fs::canonical(Root).string();
  // strace pads its lines: "fsync(7</tmp/x/a>)     = 0".
  auto synced = [](const std::string& trace, const std::string& dir, size_t from = 0) {
    for (const std::string& l : Lines(trace.substr(from))) {
      if (l.find("fsync(") == 0 && l.find("<" + dir + ">)") != std::string::npos &&
          l.size() >= 3 && l.compare(l.size() - 3, 3, "= 0") == 0) {
        return true;
      }
    }
    return false;
  };
  for (const std::string& dir : {root, root + "/a", root + "/a/b"}) {
    EXPECT_TRUE(synced(r.Err, dir)) << dir << "\n" << r.Err;
  }

  Install(Small());
  fs::remove(Dict / "KXUSRDIC.IDX");
  r = Run(strace, {"-f", "-y", "-e", "trace=fsync", Kxdict, "user", "add", "Night Owl"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  const std::string dict = fs::canonical(Dict).string();
  const size_t list = r.Err.find("<" + dict + "/KXUSRDIC.IDX>)");
  ASSERT_NE(list, std::string::npos) << r.Err;
  EXPECT_TRUE(synced(r.Err, dict, list)) << r.Err;
}

}  // namespace
