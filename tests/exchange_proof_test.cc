// An interrupted exchange completed only when its files prove a whole pair, on the real
// programs: a record of an earlier build after the directory was copied (device and
// inode numbers changed), temporaries beside a pair that is not whole, a record that is
// a FIFO or another non-regular file, a rebuild under `umask 0222`, readers of a
// directory they cannot write, and no whole pair at all. Each time nothing is lost or
// hidden: what cannot be proved is left as it is, with one line, and `kxdict recover`
// finishes it keeping every file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/exchange.h"
#include "tests/dict_fixture.h"

using namespace dictfx;

namespace {

const std::string Bin = std::string(KX_BINARY_DIR);

bool Have_Strace() { return std::system("strace -f -o /dev/null true >/dev/null 2>&1") == 0; }

struct Ran {
  int Code = -1;
  std::string Out, Err;
};

// The UTF-8 form of a code page 437 line of the programs.
std::string Utf8(const std::string& cp437) { return Console_Form(Text_Of(cp437.c_str())); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

class ExchangeProof : public SorterFixture {
 protected:
  std::vector<std::string> LiveWords;
  std::string Dos;  // the dictionary directory as the programs show it

  void SetUp() override {
    SorterFixture::SetUp();
    Dos = Dos_Dir(DictDir);
  }

  // Runs a program of the build (LexOrder, tools/kxdict ARGS) in the current directory,
  // under prefix (setpriv ..., sh -c with a umask), with a time limit: a program that
  // waits (on a FIFO, say) ends with 124.
  Ran Run_Bin(const std::string& program, const std::string& args = "", const std::string& prefix = "") {
    fs::path out = Root / "out.txt", err = Root / "err.txt";
    std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + prefix + " timeout 30 " + Bin + "/" + program +
                      " " + args + " </dev/null >" + out.string() + " 2>" + err.string();
    Ran r;
    int status = std::system(cmd.c_str());
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = Read_File(out);
    r.Err = Read_File(err);
    return r;
  }
  Ran LexOrder(const std::string& prefix = "") { return Run_Bin("sorter/LexOrder", "", prefix); }
  Ran Kxdict(const std::string& args, const std::string& prefix = "") {
    return Run_Bin("tools/kxdict", args, prefix);
  }

  // A dictionary never rebuilt, with words in its unsorted area: its rebuild differs
  // from it, file for file.
  void Install_Worn() {
    DictImage d;
    d.Bucket("ABE", {Rec("ABED"), Rec("ABET")});
    d.Bucket("CAT", {Rec("CATS"), Rec(Killed(3))});
    d.Bucket("DOG", {Rec("DOG")});
    d.Start_Unsorted();
    d.Raw(Rec("BEE") + Rec("CAB") + Rec("O'CLOCK") + Rec("ZZZA"));
    Install(d);
    LiveWords = {"ABED", "ABET", "BEE", "CAB", "CATS", "DOG", "O'CLOCK", "ZZZA"};
    std::sort(LiveWords.begin(), LiveWords.end());
  }

  // LexOrder killed as it renames the new index into place: the old pair is the backups
  // by then, the new pair still under its staged names, the record there.
  void Make_Interrupted() {
    Install_Worn();
    Ran r = Run_Bin("sorter/LexOrder", "", "strace -f -qq -o /dev/null -e inject=renameat2:signal=SIGKILL:when=3");
    ASSERT_EQ(r.Code, 128 + SIGKILL) << r.Out;
    ASSERT_TRUE(In_Dict(ExchangeRecordName));
    ASSERT_FALSE(In_Dict("KX_DIC.IDX") || In_Dict("KX_DIC.DAT"));
    ASSERT_TRUE(In_Dict("$KX_DIC.IDX") && In_Dict("$KX_DIC.DAT"));
  }

  // Every entry of the dictionary directory: its type and, for a file, its bytes.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> snap;
    for (const auto& e : fs::directory_iterator(DictDir)) {
      auto st = fs::symlink_status(e.path());
      std::string what = fs::is_regular_file(st) ? "file:" + Read_File(e.path())
                       : fs::is_symlink(st)      ? "link:" + fs::read_symlink(e.path()).string()
                                                 : "other";
      snap[e.path().filename().string()] = what;
    }
    return snap;
  }

  void Copy_Directory() {
    const fs::path copy = DictDir.string() + ".copy";
    ASSERT_EQ(std::system(("cp -a '" + DictDir.string() + "' '" + copy.string() + "'").c_str()), 0);
    fs::remove_all(DictDir);
    fs::rename(copy, DictDir);
  }

  std::vector<std::string> Exported() {
    Ran r = Kxdict("export");
    EXPECT_EQ(r.Code, 0) << r.Err;
    std::vector<std::string> words = Lines(r.Out);
    std::sort(words.begin(), words.end());
    return words;
  }

  // A rebuild now completes and keeps every live word.
  void Expect_Rebuild_Keeps_Every_Word() {
    Ran r = LexOrder();
    ASSERT_EQ(r.Code, 0) << r.Out;
    EXPECT_NE(r.Out.find("New dictionary datafiles created"), std::string::npos) << r.Out;
    EXPECT_EQ(Exported(), LiveWords);
    EXPECT_FALSE(In_Dict(ExchangeRecordName));
  }
};

// The record of an earlier build names its files by device and inode. Where they still
// match, the next start completes the exchange. After `cp -a` nothing matches: before,
// the start said "undone: ... as before it" with KX_DIC.IDX missing, removed the record,
// and the next run erased the new pair as stale temporaries. Now nothing changes, every
// program says so in one line and ends with 1, and `kxdict recover --yes` puts the newest
// whole pair in place, keeping the other files.
TEST_F(ExchangeProof, AnEarlierRecordAfterACopyIsLeftAsItIsUntilRecover) {
  if (!Have_Strace()) GTEST_SKIP() << "no strace that can trace here";
  for (bool copied : {false, true}) {
    SCOPED_TRACE(copied ? "directory copied" : "same files");
    fs::remove_all(DictDir);
    fs::create_directories(DictDir);
    Make_Interrupted();
    // The same state as an earlier build recorded it: the six files of version 2 (the old
    // pair, now the backups; the new pair; no copies of linked files).
    std::string rec = std::string("KXEXCH\x1A\x02", 8) + std::string(1, '\x01') + std::string(3, '\0');
    for (const char* name : {"KX_IDX.BAK", "KX_DAT.BAK", "$KX_DIC.IDX", "$KX_DIC.DAT", "", ""}) {
      struct stat st {};
      if (*name != 0) {
        ASSERT_EQ(lstat((DictDir / name).c_str(), &st), 0);
      }
      for (uint64_t v : {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                         static_cast<uint64_t>(*name != 0 ? st.st_size : 0)}) {
        for (int i = 0; i < 8; i++) rec += static_cast<char>((v >> (8 * i)) & 0xFF);
      }
    }
    uint32_t h = 2166136261u;
    for (unsigned char c : rec) h = (h ^ c) * 16777619u;
    for (int i = 0; i < 4; i++) rec += static_cast<char>((h >> (8 * i)) & 0xFF);
    ASSERT_EQ(rec.size(), 160u);
    Write_File(DictDir / ExchangeRecordName, rec);
    const std::string new_idx = Dict("$KX_DIC.IDX"), new_dat = Dict("$KX_DIC.DAT");
    const std::string old_idx = Dict("KX_IDX.BAK"), old_dat = Dict("KX_DAT.BAK");
    if (!copied) {
      Ran r = LexOrder();
      ASSERT_EQ(r.Code, 0) << r.Out;
      EXPECT_EQ(Lines(r.Out)[0], Utf8(" \xFE Interrupted rebuild completed: KX_DIC.IDX and KX_DIC.DAT are the new pair"));
      EXPECT_EQ(Exported(), LiveWords);
      continue;
    }
    Copy_Directory();
    const auto before = Snapshot();
    const std::string line =
        Utf8(" \xFE Interrupted rebuild not completed, every file kept: neither pair is whole "
             "(KX_DIC.IDX missing, KX_DIC.DAT missing, KX_IDX.BAK unidentified, KX_DAT.BAK unidentified, "
             "$KX_DIC.IDX unidentified, $KX_DIC.DAT unidentified); see kxdict recover");
    for (int round = 0; round < 2; round++) {
      Ran r = LexOrder();
      EXPECT_EQ(r.Code, 1);
      EXPECT_EQ(r.Out, line + "\n");
      EXPECT_EQ(Snapshot(), before);
    }
    for (const char* args : {"export", "add WOMBAT", "merge /dev/null"}) {
      Ran r = Kxdict(args);
      // Trouble: 2 for export, which only reads (its 1 means "no"), 1 for the writers.
      EXPECT_EQ(r.Code, std::string(args) == "export" ? 2 : 1) << args;
      EXPECT_EQ(r.Err, "kxdict " + std::string(args).substr(0, std::string(args).find(' ')) + ": " +
                           line.substr(line.find("Interrupted")) + "\n");
      EXPECT_EQ(Snapshot(), before);
    }
    Ran shown = Kxdict("recover");
    EXPECT_EQ(shown.Code, 1);
    EXPECT_NE(shown.Out.find("earlier version: its files known by device and inode"), std::string::npos) << shown.Out;
    EXPECT_NE(shown.Out.find("Whole pairs: $KX_DIC.IDX with $KX_DIC.DAT; KX_IDX.BAK with KX_DAT.BAK\n"),
              std::string::npos) << shown.Out;
    EXPECT_NE(shown.Out.find("To do (the whole pair $KX_DIC.IDX with $KX_DIC.DAT put in place):\n"
                             "  rename $KX_DIC.IDX to KX_DIC.IDX\n  rename $KX_DIC.DAT to KX_DIC.DAT\n"
                             "  remove KX_DIC.XCH\n"),
              std::string::npos) << shown.Out;
    EXPECT_EQ(Snapshot(), before);
    Ran done = Kxdict("recover --yes");
    EXPECT_EQ(done.Code, 0) << done.Out << done.Err;
    EXPECT_EQ(Dict("KX_DIC.IDX"), new_idx);
    EXPECT_EQ(Dict("KX_DIC.DAT"), new_dat);
    EXPECT_EQ(Dict("KX_IDX.BAK"), old_idx);
    EXPECT_EQ(Dict("KX_DAT.BAK"), old_dat);
    Expect_Rebuild_Keeps_Every_Word();
  }
}

// No record (an earlier build's completion removed it, or a user did) and KX_DIC.IDX
// missing, with the new pair under its staged names: a start used to erase those as a
// stopped run's temporaries. Now they are kept and every program that would make new
// ones stops with one line; `kxdict recover --yes` puts them in place.
TEST_F(ExchangeProof, TemporariesBesideAMissingPairAreKept) {
  if (!Have_Strace()) GTEST_SKIP() << "no strace that can trace here";
  Make_Interrupted();
  fs::remove(DictDir / ExchangeRecordName);
  const std::string new_idx = Dict("$KX_DIC.IDX"), new_dat = Dict("$KX_DIC.DAT");
  const auto before = Snapshot();
  const std::string line = Utf8(" \xFE $KX_DIC.IDX and $KX_DIC.DAT kept: KX_DIC.IDX is missing, and they may "
                                "hold the only copy of the words; see kxdict recover");
  Ran r = LexOrder();
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Out, line + "\n");
  EXPECT_EQ(Snapshot(), before);
  fs::path list = Root / "list.txt";
  Write_File(list, "wombat\n");
  for (const std::string& args : {std::string("merge ") + list.string(), std::string("add WOMBAT")}) {
    Ran k = Kxdict(args);
    EXPECT_EQ(k.Code, 1) << args;
    EXPECT_EQ(k.Err, "kxdict " + args.substr(0, args.find(' ')) + ": " + line.substr(line.find('$')) + "\n");
    EXPECT_EQ(Snapshot(), before);
  }
  Ran done = Kxdict("recover --yes");
  EXPECT_EQ(done.Code, 0) << done.Out << done.Err;
  EXPECT_EQ(Dict("KX_DIC.IDX"), new_idx);
  EXPECT_EQ(Dict("KX_DIC.DAT"), new_dat);
  Expect_Rebuild_Keeps_Every_Word();
}

// A KX_DIC.XCH that is a FIFO kept LexOrder waiting for ever; a directory, a link or a
// device ended the programs with "Runtime error 100 at Complete_Exchange.". Now each
// program names it in one line, exit status 1, and changes nothing.
TEST_F(ExchangeProof, ARecordThatIsNoRegularFileIsNamedAndLeftAlone) {
  struct Case { const char* what; const char* is; bool root; };
  const Case cases[] = {{"fifo", "a FIFO", false}, {"directory", "a directory", false},
                        {"link", "a symbolic link", false}, {"device", "a device", true}};
  for (const Case& c : cases) {
    if (c.root && geteuid() != 0) continue;
    SCOPED_TRACE(c.what);
    fs::remove_all(DictDir);
    fs::create_directories(DictDir);
    Install_Worn();
    const fs::path xch = DictDir / ExchangeRecordName;
    const std::string what = c.what;
    if (what == "fifo") {
      ASSERT_EQ(mkfifo(xch.c_str(), 0644), 0);
    } else if (what == "directory") {
      fs::create_directories(xch);
    } else if (what == "link") {
      fs::create_symlink("/dev/null", xch);
    } else {
      ASSERT_EQ(mknod(xch.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
    }
    const auto before = Snapshot();
    const std::string line = Utf8(" \xFE " + Dos + "KX_DIC.XCH is in the way: it is " + c.is +
                                  ", not a record of an exchange; remove it (nothing was changed)");
    Ran r = LexOrder();
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Out, line + "\n");
    for (const char* args : {"export", "check DOG", "add WOMBAT", "user list"}) {
      Ran k = Kxdict(args);
      std::string command = std::string(args).substr(0, std::string(args).find(' '));
      EXPECT_EQ(k.Code, command == "add" ? 1 : 2) << args;  // 2: trouble of a reader
      EXPECT_EQ(k.Err, "kxdict " + command + ": " + line.substr(line.find(Dos)) + "\n") << args;
    }
    Ran shown = Kxdict("recover");
    EXPECT_EQ(shown.Code, 1);
    EXPECT_EQ(Snapshot(), before);
  }
}

// Under `umask 0222` the record was made read-only, and could not be opened again once
// the whole rebuild was done ("Runtime error 5 at Replace_Dictionary."); kxdict merge
// then blamed an exchange that was not pending. The files the programs make for their
// own use now get the modes they need.
TEST_F(ExchangeProof, ARebuildUnderAUmaskThatForbidsWritingCompletes) {
  Install_Worn();
  const std::string umask = "sh -c 'umask 0222; exec \"$0\" \"$@\"'";
  Ran r = LexOrder(umask);
  ASSERT_EQ(r.Code, 0) << r.Out.substr(r.Out.size() > 400 ? r.Out.size() - 400 : 0);
  EXPECT_NE(r.Out.find("New dictionary datafiles created"), std::string::npos);
  EXPECT_FALSE(In_Dict(ExchangeRecordName));
  fs::path list = Root / "list.txt";
  Write_File(list, "wombat\nnumbat\n");
  Ran m = Kxdict("merge " + list.string(), umask);
  EXPECT_EQ(m.Code, 0) << m.Err;
  EXPECT_FALSE(In_Dict(ExchangeRecordName));
  for (const char* f : {"KX_DIC.IDX", "KX_DIC.DAT"}) {
    struct stat st {};
    ASSERT_EQ(stat((DictDir / f).c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u) << f << ": the pair keeps the mode it had";
  }
  LiveWords.push_back("NUMBAT");
  LiveWords.push_back("WOMBAT");
  std::sort(LiveWords.begin(), LiveWords.end());
  EXPECT_EQ(Exported(), LiveWords);
}

// An interrupted exchange in a directory the user may not write: export and check ended
// with "Runtime error 5 at Complete_Exchange." and exit 5. They now read the whole pair
// the record names, saying so in one line; a command that would change the dictionary
// says in one line that the exchange waits for a user who may write there, exit 1.
TEST_F(ExchangeProof, ReadersOfADirectoryTheyCannotWriteReadTheWholePair) {
  if (!Have_Strace()) GTEST_SKIP() << "no strace that can trace here";
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root and setpriv";
  }
  Make_Interrupted();
  for (const fs::path& p : {Root, CfgDir, WorkDir}) chmod(p.c_str(), 0777);
  chmod((CfgDir / "KELVX.CFG").c_str(), 0666);  // the commands that write open it so
  chmod(DictDir.c_str(), 0555);
  const auto before = Snapshot();
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  const std::string waits = "an interrupted exchange in " + Dos + " waits for a user who may write there";
  Ran e = Kxdict("export", nobody);
  EXPECT_EQ(e.Code, 0) << e.Err;
  std::vector<std::string> words = Lines(e.Out);
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, LiveWords);
  EXPECT_EQ(e.Err, "kxdict export: " + waits + "; reading the whole pair $KX_DIC.IDX and $KX_DIC.DAT meanwhile\n");
  Ran c = Kxdict("check cab quokka", nobody);
  EXPECT_EQ(c.Code, 1);  // QUOKKA is not there
  EXPECT_EQ(c.Out, "CAB: in bucket CAB\nQUOKKA: not found\n");
  Ran a = Kxdict("add WOMBAT", nobody);
  EXPECT_EQ(a.Code, 1);
  EXPECT_EQ(a.Err, "kxdict add: " + waits + "; nothing changed\n");
  EXPECT_EQ(Snapshot(), before);
  chmod(DictDir.c_str(), 0755);
  // Its owner completes it.
  Ran k = Kxdict("check cab");
  EXPECT_EQ(k.Code, 0);
  EXPECT_EQ(k.Err, "kxdict: Interrupted rebuild completed: KX_DIC.IDX and KX_DIC.DAT are the new pair\n");
  EXPECT_EQ(Exported(), LiveWords);
}

// Neither pair whole (the new data file and the old one, now the backup, both cut short
// by a byte): before, the start put the damaged backup in place and said the pair was
// "as before it". Now nothing changes, and recover finds no whole pair either.
TEST_F(ExchangeProof, NoWholePairAnywhereChangesNothing) {
  if (!Have_Strace()) GTEST_SKIP() << "no strace that can trace here";
  Make_Interrupted();
  for (const char* f : {"$KX_DIC.DAT", "KX_DAT.BAK"}) {
    std::string bytes = Dict(f);
    Write_File(DictDir / f, bytes.substr(0, bytes.size() - 1));
  }
  const auto before = Snapshot();
  Ran r = LexOrder();
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Out, Utf8(" \xFE Interrupted rebuild not completed, every file kept: neither pair is whole "
                        "(KX_DIC.IDX missing, KX_DIC.DAT missing, KX_DAT.BAK unidentified, "
                        "$KX_DIC.DAT unidentified); see kxdict recover") + "\n");
  EXPECT_EQ(Snapshot(), before);
  Ran shown = Kxdict("recover --yes");
  EXPECT_EQ(shown.Code, 1);
  EXPECT_NE(shown.Err.find("no whole pair to put in place; nothing changed"), std::string::npos) << shown.Err;
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
