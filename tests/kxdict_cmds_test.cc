// kxdict's commands that change a dictionary (add, kill, merge, restore), the user
// commands (list, export, promote), the word-list encodings and the global options, each
// run as the real program on a scratch dictionary.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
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
  std::string Out, Err;
};

// The 36-byte record of a user.
std::string User_Record(const std::string& name) {
  std::string r(36, '\0');
  r[0] = static_cast<char>(name.size());
  r.replace(1, name.size(), name);
  return r;
}

class KxCmdsTest : public ::testing::Test {
 protected:
  fs::path Root, Dict;

  void SetUp() override {
    char tmpl[] = "/tmp/kxcmds.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Root = tmpl;
    Dict = Root / "dict";
    fs::create_directories(Dict);
    SetUp_Config();
  }
  // A KELVX.CFG in Dict naming Dict.
  void SetUp_Config() {
    std::string cfg(15360, '\0');
    std::string dos = Dos_Dir(Dict);
    cfg[757] = static_cast<char>(dos.size());
    cfg.replace(758, dos.size(), dos);
    Write_File(Dict / "KELVX.CFG", cfg);
  }
  void TearDown() override {
    if (!Mounted.empty()) umount(Mounted.c_str());
    fs::remove_all(Root);
  }
  fs::path Mounted;  // a file system mounted by the test, unmounted at its end

  // Runs a program with KELVX naming the dictionary, in Root, standard input empty.
  Result Run(const std::string& program, const std::vector<std::string>& args,
             const std::string& kelvx = "") {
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
      setenv("KELVX", kelvx.empty() ? Dict.c_str() : kelvx.c_str(), 1);
      // The leak checker of a sanitizer build cannot work under a tracer.
      if (program.find("strace") != std::string::npos) setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = Read_File(out);
    r.Err = Read_File(err);
    return r;
  }
  Result Kx(const std::vector<std::string>& args) { return Run(Kxdict, args); }

  void Install(const DictImage& d) {
    Write_File(Dict / "KX_DIC.IDX", d.Idx());
    Write_File(Dict / "KX_DIC.DAT", d.Dat());
  }
  std::string Idx() const { return Read_File(Dict / "KX_DIC.IDX"); }
  std::string Dat() const { return Read_File(Dict / "KX_DIC.DAT"); }
  std::string List(const std::string& bytes) {
    static int n = 0;
    fs::path p = Root / ("list" + std::to_string(++n) + ".txt");
    Write_File(p, bytes);
    return p.string();
  }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Dict)) names.insert(e.path().filename());
    return names;
  }
};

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

std::multiset<std::string> Word_Set(const std::string& export_out) {
  std::vector<std::string> l = Lines(export_out);
  return {l.begin(), l.end()};
}

// A small worn dictionary: buckets with a killed record, an unsorted area.
DictImage Worn() {
  DictImage d;
  d.Bucket("ABC", {Rec("ABC"), Rec(Killed(4)), Rec("ABCDE")});
  d.Bucket("ANT", {Rec("ANT"), Rec("ANTS")});
  d.Bucket("BEE", {Rec(Killed(3))});  // only a killed record
  d.Bucket("ZZZ", {Rec("ZZZ")});
  d.Start_Unsorted();
  d.Raw(Rec("OWL"));
  d.Raw(Rec(Killed(5)));
  d.Raw(Rec("O'NEIL"));
  return d;
}

// ---------------------------------------------------------------------------------
// add

TEST_F(KxCmdsTest, AddAppendsNewWordsAsTheEditorDoes) {
  struct Case {
    const char* What;
    std::vector<std::string> Args;
    std::vector<std::string> Lines;   // standard output
    std::string Appended;             // the bytes added at the end of KX_DIC.DAT
    int Code;
  } cases[] = {
      {"a new word", {"add", "cat"}, {"CAT: added"}, Rec("CAT"), 0},
      {"in its bucket", {"add", "ants"}, {"ANTS: exists"}, "", 0},
      {"in the unsorted area", {"add", "Owl"}, {"OWL: exists"}, "", 0},
      {"without a bucket of its own", {"add", "o'neil", "o'hara"},
       {"O'NEIL: exists", "O'HARA: added"}, Rec("O'HARA"), 0},
      // The editor's bucket walk ends at a killed record: ABCDE behind it is not seen.
      {"behind a killed record of its bucket", {"add", "abcde"}, {"ABCDE: added"}, Rec("ABCDE"), 0},
      {"twice in one run", {"add", "cat", "CAT"}, {"CAT: added", "CAT: exists"}, Rec("CAT"), 0},
      {"a word that cannot be stored", {"add", "hello world", "dog"}, {"DOG: added"}, Rec("DOG"), 1},
      {"cut to 35", {"add", std::string(40, 'q')}, {std::string(35, 'Q') + ": added"},
       Rec(std::string(35, 'Q')), 0},
      {"cut, with --strict", {"add", "--strict", std::string(40, 'q')}, {}, "", 1},
  };
  for (const Case& c : cases) {
    Install(Worn());
    const std::string before = Dat(), idx = Idx();
    Result r = Kx(c.Args);
    EXPECT_EQ(r.Code, c.Code) << c.What << ": " << r.Err;
    EXPECT_EQ(Lines(r.Out), c.Lines) << c.What;
    EXPECT_EQ(Dat(), before + c.Appended) << c.What;
    EXPECT_EQ(Idx(), idx) << c.What;
  }
}

TEST_F(KxCmdsTest, AddTakesAWordListAndItsEncoding) {
  Install(Worn());
  const std::string before = Dat();
  std::string latin1 = List("caf\xE9\rant\rbee\r");
  Result r = Kx({"add", "--file", latin1});
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("line 1 is not valid UTF-8"), std::string::npos) << r.Err;
  EXPECT_EQ(Dat(), before);
  r = Kx({"add", "zebra", "--encoding", "latin1", "--file", latin1});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(Lines(r.Out), (std::vector<std::string>{"ZEBRA: added", "CAF\xC3\xA9: added",
                                                    "ANT: exists", "BEE: added"}));
  EXPECT_EQ(Dat(), before + Rec("ZEBRA") + Rec("CAF\x82") + Rec("BEE"));
}

TEST_F(KxCmdsTest, AddRefusesWhatTheNextRebuildCouldNotTake) {
  // The unsorted area at 1500 records (killed ones count): one more is refused.
  DictImage full = Worn();
  for (int i = 3; i < 1500; i++) full.Raw(Rec(Killed(2)));
  // A bucket of 1500 records: a first unsorted word of its key makes 1501.
  DictImage wide;
  std::string b;
  for (int i = 0; i < 1500; i++) {
    std::string w = "MAN";
    w += static_cast<char>('A' + i / 676 % 26);
    w += static_cast<char>('A' + i / 26 % 26);
    w += static_cast<char>('A' + i % 26);
    b += Rec(w);
  }
  wide.Index[Slot_Of("MAN")] = 0;
  wide.Raw(b);
  wide.Start_Unsorted();
  struct Case {
    const char* What;
    DictImage Image;
    std::vector<std::string> Args;
    const char* Says;
  } cases[] = {
      {"unsorted area full", full, {"add", "cat"}, "1501 records, more than the 1500 (MaxExtra)"},
      {"a prefix past MaxExtra", wide, {"add", "manzzzz"}, "MAN would gather 1501 records"},
  };
  for (const Case& c : cases) {
    Install(c.Image);
    const std::string before = Dat();
    Result r = Kx(c.Args);
    EXPECT_EQ(r.Code, 1) << c.What;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << c.What << ": " << r.Err;
    EXPECT_NE(r.Err.find("kxdict merge"), std::string::npos) << r.Err;
    EXPECT_EQ(Lines(r.Err).size(), 1u) << r.Err;
    EXPECT_EQ(Dat(), before) << c.What;
  }
  // A word that exists is no addition: the full dictionary takes it.
  Install(full);
  Result r = Kx({"add", "owl"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "OWL: exists\n");
  // And the MAN bucket takes a word of another prefix.
  Install(wide);
  r = Kx({"add", "mat"});
  EXPECT_EQ(r.Code, 0) << r.Err;
}

// A dictionary never rebuilt whose words end before offset 440061: its unsorted area
// begins beyond the end of the file. A word appended there would stand where no walk of
// the next rebuild reaches it, so add refuses; merge rebuilds it with every word.
// A data file that ends in a record cut short (a write stopped half-way by a kill or a
// crash): add and promote write their words where that record began, so that they are
// whole and every walk reaches them, and say on standard error what they dropped. A
// "record" longer than a word can be is no record a program wrote (a walk off a record
// boundary): it is left as it is.
TEST_F(KxCmdsTest, AddAfterARecordCutShortAtTheEndOfTheFile) {
  Write_File(Dict / "KXUSRDIC.IDX", User_Record("Night Owl"));
  Write_File(Dict / "OWL.NIG", Rec("OWLET"));
  struct Case {
    std::string Cut;
    std::vector<std::string> Args;
    std::string Added;
  } cases[] = {
      {Rec("QUOKKA").substr(0, 4), {"add", "gnu", "zebra"}, Rec("GNU") + Rec("ZEBRA")},
      {Rec("QUOKKA").substr(0, 1), {"add", "gnu"}, Rec("GNU")},
      {Rec("QUOKKA").substr(0, 6), {"add", "quokk"}, Rec("QUOKK")},
      {Rec("QUOKKA").substr(0, 3), {"user", "promote", "Night Owl"}, Rec("OWLET")},
      {"\x42" "ABC", {"add", "gnu"}, Rec("GNU")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0] + " after " + std::to_string(c.Cut.size()) + " bytes");
    const bool dropped = static_cast<uint8_t>(c.Cut[0]) <= 35;
    Install(Worn());
    Write_File(Dict / "KX_DIC.DAT", Worn().Dat() + c.Cut);
    Result r = Kx(c.Args);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err.find("cut short") != std::string::npos, dropped) << r.Err;
    EXPECT_EQ(Dat(), Worn().Dat() + (dropped ? "" : c.Cut) + c.Added);
    if (dropped) {
      Result v = Kx({"verify"});
      EXPECT_EQ(v.Code, 0) << v.Out << v.Err;
    }
  }
}

TEST_F(KxCmdsTest, NeverRebuiltDictionaryShorterThanItsUnsortedOffset) {
  DictImage d;
  d.Bucket("ANT", {Rec("ANT")});
  d.Bucket("BEE", {Rec("BEE")});
  d.Pointer = std::string("\x73\x0D\x0A\x1A", 4);  // the marker: offset 440061
  Install(d);
  const std::string dat = Dat();
  Result r = Kx({"add", "cat"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("beyond the end of the file"), std::string::npos) << r.Err;
  EXPECT_EQ(Dat(), dat);
  r = Kx({"add", "bee"});  // nothing to append: fine
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "BEE: exists\n");
  r = Kx({"kill", "bee"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  r = Kx({"merge", List("cat\n")});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(Kx({"export"}).Out, "ANT\nCAT\n");
  EXPECT_EQ(Kx({"add", "dog"}).Code, 0);
}

// ---------------------------------------------------------------------------------
// kill

TEST_F(KxCmdsTest, KillKillsEveryLiveRecordInPlace) {
  DictImage d = Worn();
  d.Raw(Rec("ANT"));  // ANT also in the unsorted area
  const std::string dat0 = d.Dat();
  const size_t base = 256;
  // Positions of the records in the data file.
  const size_t ant_bucket = base + 1 + 3 + 1 + 4 + 1 + 5;
  const size_t abc = base;
  const size_t ant_unsorted = dat0.size() - 4;
  const size_t owl = base + static_cast<size_t>(d.UnsortedStart);
  struct Case {
    const char* What;
    std::vector<std::string> Args;
    std::vector<std::string> Lines;
    std::vector<std::pair<size_t, size_t>> Killed;  // position, length
    int Code;
  } cases[] = {
      {"in its bucket", {"kill", "abc"}, {"ABC: killed (1 record)"}, {{abc, 3}}, 0},
      {"in the bucket and the unsorted area", {"kill", "ant"}, {"ANT: killed (2 records)"},
       {{ant_bucket, 3}, {ant_unsorted, 3}}, 0},
      {"in the unsorted area", {"kill", "OWL"}, {"OWL: killed (1 record)"}, {{owl, 3}}, 0},
      // The sorter's walk steps over the killed record to ABCDE.
      {"behind a killed record", {"kill", "abcde"}, {"ABCDE: killed (1 record)"},
       {{base + 1 + 3 + 1 + 4, 5}}, 0},
      {"absent", {"kill", "gnu", "abc"}, {"GNU: not found", "ABC: killed (1 record)"}, {{abc, 3}}, 1},
      {"not a word", {"kill", "a b"}, {}, {}, 1},
  };
  for (const Case& c : cases) {
    Install(d);
    const std::string idx = Idx();
    Result r = Kx(c.Args);
    EXPECT_EQ(r.Code, c.Code) << c.What << ": " << r.Err;
    EXPECT_EQ(Lines(r.Out), c.Lines) << c.What;
    std::string expected = dat0;
    for (auto [pos, n] : c.Killed) {
      ASSERT_EQ(static_cast<size_t>(static_cast<uint8_t>(expected[pos])), n) << c.What;
      expected.replace(pos + 1, n, Killed(n));
    }
    EXPECT_EQ(Dat(), expected) << c.What;
    EXPECT_EQ(Idx(), idx) << c.What;
  }
}

// ---------------------------------------------------------------------------------
// merge

TEST_F(KxCmdsTest, MergeKeepsEveryWordAndMakesWhatLexOrderMakes) {
  // The same words through add and a LexOrder run, and through merge: the same pair.
  const std::string list = List("zebra\nabc\nbeetle\nAnt\no'hara\nmid-day\nabcd\n");
  Install(Worn());
  const std::string idx0 = Idx(), dat0 = Dat();
  Result before = Kx({"export"});
  ASSERT_EQ(before.Code, 0) << before.Err;

  ASSERT_EQ(Kx({"add", "--file", list}).Code, 0);
  Result lex = Run(LexOrder, {});
  ASSERT_EQ(lex.Code, 0) << lex.Out;
  const std::string lex_idx = Idx(), lex_dat = Dat();

  Install(Worn());
  fs::remove(Dict / "KX_IDX.BAK");
  fs::remove(Dict / "KX_DAT.BAK");
  Result r = Kx({"merge", list});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(Idx(), lex_idx);
  EXPECT_EQ(Dat(), lex_dat);
  // The old pair is the backup pair.
  EXPECT_EQ(Read_File(Dict / "KX_IDX.BAK"), idx0);
  EXPECT_EQ(Read_File(Dict / "KX_DAT.BAK"), dat0);
  EXPECT_EQ(Files(), (std::set<std::string>{"KELVX.CFG", "KX_DIC.IDX", "KX_DIC.DAT", "KX_IDX.BAK",
                                            "KX_DAT.BAK"}));
  // Every old word and every new one, each once.
  Result after = Kx({"export"});
  std::multiset<std::string> expected = Word_Set(before.Out);
  for (const char* w : {"ZEBRA", "BEETLE", "O'HARA", "MID-DAY", "ABCD"}) expected.insert(w);
  EXPECT_EQ(Word_Set(after.Out), expected);
  EXPECT_EQ(Kx({"verify"}).Code, 0);
}

TEST_F(KxCmdsTest, MergeRefusalsChangeNothing) {
  std::string bucket;
  for (int i = 0; i < 3001; i++) {
    bucket += "abc";
    bucket += static_cast<char>('a' + i / 676 % 26);
    bucket += static_cast<char>('a' + i / 26 % 26);
    bucket += static_cast<char>('a' + i % 26);
    bucket += "\n";
  }
  struct Case {
    const char* What;
    std::vector<std::string> Args;
    const char* Says;
  } cases[] = {
      {"a bucket past MaxEntries", {"merge", List(bucket)}, "ABC would hold 3003 words"},
      {"no word of the list", {"merge", List("1\n2 3\n")}, "no word of"},
      {"--strict and a skipped line", {"merge", "--strict", List("ok\nnot ok\n")}, "--strict"},
      {"not UTF-8", {"merge", List("ok\nna\xA4" "a\n")}, "line 2 is not valid UTF-8"},
      {"no such list", {"merge", (Root / "none.txt").string()}, "cannot read"},
  };
  for (const Case& c : cases) {
    Install(Worn());
    const std::string idx = Idx(), dat = Dat();
    Result r = Kx(c.Args);
    EXPECT_EQ(r.Code, 1) << c.What;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << c.What << ": " << r.Err;
    EXPECT_EQ(Idx(), idx) << c.What;
    EXPECT_EQ(Dat(), dat) << c.What;
    EXPECT_EQ(Files(), (std::set<std::string>{"KELVX.CFG", "KX_DIC.IDX", "KX_DIC.DAT"})) << c.What;
  }
}

// A merge runs the rebuild's own pass; the live words of a damaged pair that no walk of a
// rebuild reaches (a word before the first bucket, a bucket whose slot names another
// place) are kept all the same, once each, as words the pair held, and the pair merged
// is sound.
TEST_F(KxCmdsTest, MergeKeepsTheWordsNoWalkReaches) {
  DictImage d;
  d.Raw(Rec("ZEBRA") + Rec("O'NEIL"));   // before any bucket: no slot names them
  d.Bucket("ANT", {Rec("ANT")});
  d.Bucket("BEE", {Rec("BEE"), Rec("BEES")});
  d.Index[Slot_Of("BEE")] = -1;          // its bucket lost from the index
  d.Start_Unsorted();
  d.Raw(Rec("CAT"));
  Install(d);
  ASSERT_EQ(Kx({"verify"}).Code, 1);
  Result r = Kx({"merge", List("dog\nzebra\n")});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_NE(r.Out.find(": 7 words (6 in 5 buckets, 1 in the unsorted area), 1 more than the 6 live records before"),
            std::string::npos)
      << r.Out;
  EXPECT_EQ(Kx({"export"}).Out, "ANT\nBEE\nBEES\nCAT\nDOG\nZEBRA\nO'NEIL\n");
  EXPECT_EQ(Kx({"verify"}).Code, 0);
}

// A merge on a full file system: the new pair cannot be written, the dictionary stays as
// it was and no temporary is left. Needs a small tmpfs (root); skipped elsewhere.
TEST_F(KxCmdsTest, MergeOnAFullFileSystemChangesNothing) {
  fs::path mnt = Root / "small";
  fs::create_directories(mnt);
  if (mount("kxcmds", mnt.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  }
  Mounted = mnt;
  Dict = mnt / "dict";
  fs::create_directories(Dict);
  std::string cfg(15360, '\0');
  std::string dos = Dos_Dir(Dict);
  cfg[757] = static_cast<char>(dos.size());
  cfg.replace(758, dos.size(), dos);
  Write_File(Dict / "KELVX.CFG", cfg);
  // A pair of about 100 KB: the new one does not fit beside it.
  std::string words;
  for (int i = 0; i < 12000; i++) {
    words += "w";
    for (int k = i; k > 0 || words.back() == 'w'; k /= 26) words += static_cast<char>('a' + k % 26);
    words += "\n";
  }
  DictImage d;
  d.Bucket("ANT", {Rec("ANT")});
  d.Start_Unsorted();
  Install(d);
  Result r = Kx({"merge", List(words)});
  ASSERT_EQ(r.Code, 0) << r.Err;  // about 90 KB of data: fits once
  const std::string idx = Idx(), dat = Dat();
  const std::set<std::string> files = Files();
  r = Kx({"merge", List("zebra\n")});
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("the dictionary is unchanged"), std::string::npos) << r.Err;
  EXPECT_EQ(Idx(), idx);
  EXPECT_EQ(Dat(), dat);
  EXPECT_EQ(Files(), files);
  Result v = Kx({"verify"});
  EXPECT_EQ(v.Code, 0) << v.Out;
}

// ---------------------------------------------------------------------------------
// restore

TEST_F(KxCmdsTest, RestoreTwiceGivesBackTheSameBytes) {
  Install(Worn());
  ASSERT_EQ(Kx({"merge", List("zebra\n")}).Code, 0);
  const std::string idx = Idx(), dat = Dat();
  const std::string bidx = Read_File(Dict / "KX_IDX.BAK"), bdat = Read_File(Dict / "KX_DAT.BAK");
  Result r = Kx({"restore"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(Idx(), bidx);
  EXPECT_EQ(Dat(), bdat);
  EXPECT_EQ(Read_File(Dict / "KX_IDX.BAK"), idx);
  EXPECT_EQ(Read_File(Dict / "KX_DAT.BAK"), dat);
  r = Kx({"restore"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(Idx(), idx);
  EXPECT_EQ(Dat(), dat);
  EXPECT_EQ(Read_File(Dict / "KX_IDX.BAK"), bidx);
  EXPECT_EQ(Read_File(Dict / "KX_DAT.BAK"), bdat);
}

TEST_F(KxCmdsTest, RestoreRefusesBackupsThatAreNoSoundPair) {
  Install(Worn());
  ASSERT_EQ(Kx({"merge", List("zebra\n")}).Code, 0);
  const std::string idx = Idx(), dat = Dat(), bidx = Read_File(Dict / "KX_IDX.BAK");
  struct Case {
    const char* What;
    std::string BackupData;  // empty: no KX_DAT.BAK
    const char* Says;
  } cases[] = {
      {"no data backup", "", "KX_DAT.BAK"},
      {"a data backup of another pair", DictImage().Dat(), "not a sound pair"},
      {"a data backup cut short", Worn().Dat().substr(0, 262), "not a sound pair"},
  };
  for (const Case& c : cases) {
    fs::remove(Dict / "KX_DAT.BAK");
    if (!c.BackupData.empty()) Write_File(Dict / "KX_DAT.BAK", c.BackupData);
    Result r = Kx({"restore"});
    EXPECT_EQ(r.Code, 1) << c.What;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << c.What << ": " << r.Err;
    EXPECT_EQ(Idx(), idx) << c.What;
    EXPECT_EQ(Dat(), dat) << c.What;
    EXPECT_EQ(Read_File(Dict / "KX_IDX.BAK"), bidx) << c.What;
  }
}

// A file of either pair that is a symbolic link (a data file the user keeps elsewhere)
// cannot take part in an exchange made by renames: restore names it and changes nothing.
TEST_F(KxCmdsTest, RestoreNamesALinkedFileAndChangesNothing) {
  for (const char* linked : {"KX_DIC.DAT", "KX_IDX.BAK"}) {
    SCOPED_TRACE(linked);
    fs::remove_all(Dict);
    fs::create_directories(Dict);
    SetUp_Config();
    Install(Worn());
    ASSERT_EQ(Kx({"merge", List("zebra\n")}).Code, 0);
    fs::create_directories(Root / "real");
    fs::rename(Dict / linked, Root / "real" / linked);
    fs::create_symlink(Root / "real" / linked, Dict / linked);
    const std::set<std::string> files = Files();
    const std::string idx = Idx(), dat = Dat(), bidx = Read_File(Dict / "KX_IDX.BAK"),
                      bdat = Read_File(Dict / "KX_DAT.BAK");
    Result r = Kx({"restore"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find(std::string(linked) + " is a symbolic link"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("nothing changed"), std::string::npos) << r.Err;
    EXPECT_EQ(Files(), files);
    EXPECT_TRUE(fs::is_symlink(Dict / linked));
    EXPECT_EQ(Idx(), idx);
    EXPECT_EQ(Dat(), dat);
    EXPECT_EQ(Read_File(Dict / "KX_IDX.BAK"), bidx);
    EXPECT_EQ(Read_File(Dict / "KX_DAT.BAK"), bdat);
    fs::remove_all(Root / "real");
  }
}

// A merge killed at each system call from the making of its new pair on (strace): the
// next command finds the old words or the new ones, never a mix and never a lost pair.
// merge --rebuild (no word added) likewise: the old pair as it was, or the rebuilt one.
TEST_F(KxCmdsTest, MergeKilledAtEachSystemCallLeavesTheOldPairOrTheNew) {
  if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no strace that can trace here";
  }
  const std::string list = List("zebra\nbeetle\nant\n");
  struct Case {
    const char* What;
    std::vector<std::string> Args;
  } cases[] = {
      {"a list merged", {"merge", list}},
      {"a rebuild", {"merge", "--rebuild"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const bool rebuild = c.Args[1] == "--rebuild";
    Install(Worn());
    for (const char* f : {"KX_IDX.BAK", "KX_DAT.BAK"}) fs::remove(Dict / f);
    const std::string idx0 = Idx(), dat0 = Dat();
    const std::multiset<std::string> old_words = Word_Set(Kx({"export"}).Out);
    const fs::path trace = Root / "trace.txt";
    std::vector<std::string> traced = {"-f", "-qq", "-o", trace.string(), Kxdict};
    traced.insert(traced.end(), c.Args.begin(), c.Args.end());
    Result clean = Run("/usr/bin/strace", traced);
    ASSERT_EQ(clean.Code, 0) << clean.Err;
    const std::string idx1 = Idx(), dat1 = Dat();
    const std::multiset<std::string> new_words = Word_Set(Kx({"export"}).Out);
    if (rebuild) {
      ASSERT_NE(dat1, dat0);
      ASSERT_EQ(std::set<std::string>(new_words.begin(), new_words.end()),
                std::set<std::string>(old_words.begin(), old_words.end()));
    } else {
      ASSERT_NE(new_words, old_words);
    }
    // The calls of the clean run, each named by its system call and its ordinal.
    std::vector<std::pair<std::string, int>> calls;
    std::map<std::string, int> seen;
    bool staging = false;
    int others = 0;
    for (const std::string& line : Lines(Read_File(trace))) {
      // "PID   NAME(ARGS) = RESULT": the process id is padded with blanks.
      size_t sp = line.find(' ');
      if (sp == std::string::npos) continue;
      sp = line.find_first_not_of(' ', sp);
      size_t open = line.find('(');
      if (sp == std::string::npos || open == std::string::npos || open < sp) continue;
      std::string name = line.substr(sp, open - sp);
      if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
        continue;
      }
      int ordinal = ++seen[name];
      staging = staging || line.find("$KX_DIC.") != std::string::npos;
      if (!staging) continue;
      // Every call that changes a file or a name; of the others (look-ups, opens) every
      // twelfth.
      static const std::set<std::string> changing = {
          "write", "pwrite64", "writev", "fsync", "fdatasync", "rename", "renameat", "renameat2",
          "unlink", "unlinkat", "ftruncate", "fchmod", "fchown", "link", "linkat"};
      if (changing.count(name) > 0 || ++others % 12 == 0) calls.push_back({name, ordinal});
    }
    ASSERT_GT(calls.size(), 5u) << "the clean run made no new pair: " << calls.size() << " " << Read_File(trace).size();
    int killed = 0;
    for (const auto& [name, ordinal] : calls) {
      SCOPED_TRACE(name + " #" + std::to_string(ordinal));
      Install(Worn());
      for (const char* f : {"KX_IDX.BAK", "KX_DAT.BAK", "KX_DIC.XCH", "$KX_DIC.IDX", "$KX_DIC.DAT"}) {
        fs::remove(Dict / f);
      }
      std::vector<std::string> args = {"-f", "-qq", "-o", "/dev/null", "-e",
                                       "inject=" + name + ":signal=SIGKILL:when=" + std::to_string(ordinal), Kxdict};
      args.insert(args.end(), c.Args.begin(), c.Args.end());
      Result r = Run("/usr/bin/strace", args);
      killed += r.Code != 0;
      Result e = Kx({"export"});
      ASSERT_EQ(e.Code, 0) << e.Err;
      std::multiset<std::string> words = Word_Set(e.Out);
      EXPECT_TRUE(words == old_words || words == new_words) << e.Out;
      EXPECT_EQ(Kx({"verify"}).Code, 0);
      EXPECT_FALSE(fs::exists(Dict / "KX_DIC.XCH"));
      if (words == old_words && !rebuild) {
        EXPECT_EQ(Idx(), idx0);
        EXPECT_EQ(Dat(), dat0);
      }
      if (rebuild) {
        EXPECT_TRUE((Idx() == idx0 && Dat() == dat0) || (Idx() == idx1 && Dat() == dat1));
      }
    }
    EXPECT_GT(killed, 0);
  }
}

// ---------------------------------------------------------------------------------
// user list, export, promote

TEST_F(KxCmdsTest, UserListTellsSharedMissingAndRefusedFiles) {
  Install(Worn());
  Write_File(Dict / "KXUSRDIC.IDX", User_Record("Night Owl") + User_Record("Webmaster") +
                                        User_Record("Cfg Kelvx") + User_Record("") +
                                        User_Record("night  OWL"));
  Write_File(Dict / "OWL.NIG", Rec("WORD"));
  Result r = Kx({"user", "list"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  std::vector<std::string> l = Lines(r.Out);
  // The five records, then the note on the file name that begins with a dot.
  ASSERT_EQ(l.size(), 6u) << r.Out;
  EXPECT_EQ(l[5], "(.WEB: a file name that begins with a dot, which ls and cp DIR/* pass over; ls -a "
                  "shows it, and cp -a DIR/. COPY/ copies it)");
  struct Case {
    size_t Line;
    std::vector<std::string> Has;
  } cases[] = {
      {0, {"    0  Night Owl ", " OWL.NIG ", "exists", "shared with record 4"}},
      {1, {"    1  Webmaster ", " .WEB ", "missing"}},
      {2, {"    2  Cfg Kelvx ", " KELVX.CFG ", "refused", "own KELVX.CFG"}},
      {3, {"    3  [empty record]"}},
      {4, {"    4  night  OWL ", " OWL.NIG ", "exists", "shared with record 0"}},
  };
  for (const Case& c : cases) {
    for (const std::string& h : c.Has) {
      EXPECT_NE(l[c.Line].find(h), std::string::npos) << l[c.Line] << " / " << h;
    }
  }
  EXPECT_EQ(l[1].find("shared"), std::string::npos) << l[1];
}

// A personal file that is a link to one of the dictionary's own files is refused: listed
// so, never read as a personal dictionary.
TEST_F(KxCmdsTest, UserFileThatIsALinkToAnOwnFileIsRefused) {
  Install(Worn());
  Write_File(Dict / "KXUSRDIC.IDX", User_Record("Night Owl"));
  fs::create_symlink(Dict / "KX_DIC.DAT", Dict / "OWL.NIG");
  Result r = Kx({"user", "list"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_NE(r.Out.find("refused: it would be the dictionary's own KX_DIC.DAT"), std::string::npos) << r.Out;
  const std::string dat = Dat();
  // Trouble is 2 for export, which only reads, and 1 for promote, which writes.
  for (const char* sub : {"export", "promote"}) {
    r = Kx({"user", sub, "Night Owl"});
    EXPECT_EQ(r.Code, std::string(sub) == "export" ? 2 : 1) << sub;
    EXPECT_EQ(r.Out, "") << sub;
    EXPECT_NE(r.Err.find("KX_DIC.DAT"), std::string::npos) << r.Err;
  }
  EXPECT_EQ(Dat(), dat);
}

TEST_F(KxCmdsTest, UserExportAndPromote) {
  Install(Worn());
  Write_File(Dict / "KXUSRDIC.IDX", User_Record("Night Owl"));
  const std::string personal = Rec("*PDF* Night Owl") + Rec("QUOKKA") + Rec(Killed(4)) +
                               Rec("ANT") + Rec("") + Rec("caf\x82");
  Write_File(Dict / "OWL.NIG", personal);
  Result r = Kx({"user", "export", "Night Owl"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "QUOKKA\nANT\ncaf\xC3\xA9\n");
  r = Kx({"user", "export", "--markers", "Night Owl"});
  EXPECT_EQ(r.Out, "*PDF* Night Owl\nQUOKKA\nANT\ncaf\xC3\xA9\n");
  r = Kx({"user", "export", "Nobody"});
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Err.find("not listed"), std::string::npos) << r.Err;

  // Promoted as PgUp does: as stored, the personal file untouched.
  const std::string dat = Dat();
  r = Kx({"user", "promote", "Night Owl"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(Lines(r.Out), (std::vector<std::string>{"QUOKKA: added", "ANT: exists",
                                                    "caf\xC3\xA9: added"}));
  EXPECT_EQ(Dat(), dat + Rec("QUOKKA") + Rec("caf\x82"));
  EXPECT_EQ(Read_File(Dict / "OWL.NIG"), personal);

  // An entry cut short by the end of the file: named, exit status 1.
  Write_File(Dict / "OWL.NIG", Rec("QUOKKA") + "\x09" "AB");
  r = Kx({"user", "export", "Night Owl"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Out, "QUOKKA\n");
  EXPECT_NE(r.Err.find("byte 7"), std::string::npos) << r.Err;
}

TEST_F(KxCmdsTest, UserAddRefusesANameOfTheDictionarysOwnFiles) {
  Install(Worn());
  const std::string cfg = Read_File(Dict / "KELVX.CFG");
  for (const char* name : {"Cfg Kelvx", "cfg k-e-l-v-x", "Idx Kxusrdic"}) {
    Result r = Kx({"user", "add", name, List("word\n")});
    EXPECT_EQ(r.Code, 1) << name;
    EXPECT_EQ(Lines(r.Err).size(), 1u) << r.Err;
    EXPECT_NE(r.Err.find("own"), std::string::npos) << r.Err;
  }
  EXPECT_EQ(Read_File(Dict / "KELVX.CFG"), cfg);
  EXPECT_FALSE(fs::exists(Dict / "KXUSRDIC.IDX"));
}

// ---------------------------------------------------------------------------------
// Word lists: encodings and line ends, through init

TEST_F(KxCmdsTest, InitReadsEachEncodingAndLineEnd) {
  struct Case {
    const char* What;
    std::vector<std::string> Options;
    std::string Bytes;
    int Code;
    std::vector<std::string> Words;  // kxdict export of the result
    const char* Says;                // on standard error
  } cases[] = {
      {"UTF-8", {}, "caf\xC3\xA9\nNa\xC3\xAFve\n", 0, {"CAF\xC3\xA9", "NA\xC3\xAFVE"}, ""},
      {"Latin-1 without --encoding", {}, "caf\xE9\nna\xEFve\n", 1, {}, "line 1 is not valid UTF-8"},
      {"Latin-1", {"--encoding", "latin1"}, "caf\xE9\nna\xEFve\n", 0, {"CAF\xC3\xA9", "NA\xC3\xAFVE"}, ""},
      {"code page 437", {"--encoding=cp437"}, "caf\x82\nna\x8Bve\n", 0, {"CAF\xC3\xA9", "NA\xC3\xAFVE"}, ""},
      {"CR alone", {}, "ant\rbee\rcat", 0, {"ANT", "BEE", "CAT"}, ""},
      {"CR LF", {}, "ant\r\nbee\r\n", 0, {"ANT", "BEE"}, ""},
      {"a blank inside", {}, "hello world\nant\n", 0, {"ANT"}, "line 1: 'hello world' skipped"},
      {"--strict", {"--strict"}, "hello world\nant\n", 1, {}, "--strict"},
      {"nothing can be stored", {}, "42\nhello world\n", 1, {}, "no word of"},
      {"an unknown encoding", {"--encoding", "ebcdic"}, "ant\n", 2, {}, "unknown encoding"},
  };
  int k = 0;
  for (const Case& c : cases) {
    fs::path dir = Root / ("d" + std::to_string(++k));
    std::vector<std::string> args = {"init"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    args.push_back(dir.string());
    args.push_back(List(c.Bytes));
    Result r = Kx(args);
    EXPECT_EQ(r.Code, c.Code) << c.What << ": " << r.Err;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << c.What << ": " << r.Err;
    if (c.Code != 0) {
      EXPECT_FALSE(fs::exists(dir)) << c.What;
      continue;
    }
    Result e = Run(Kxdict, {"export"}, dir.string());
    EXPECT_EQ(Lines(e.Out), c.Words) << c.What;
    // check finds what init stored, typed as UTF-8.
    for (const std::string& w : c.Words) {
      Result ck = Run(Kxdict, {"check", w}, dir.string());
      EXPECT_EQ(ck.Code, 0) << c.What << ": " << ck.Out;
    }
  }
}

// ---------------------------------------------------------------------------------
// Two programs at once

// While another process holds the dictionary's lock, every command that changes the
// dictionary is refused at once with one line and exit status 1, and changes nothing;
// beside a shared holder the user commands that only read go on.
TEST_F(KxCmdsTest, CommandsThatWriteAreRefusedWhileTheDictionaryIsLocked) {
  Install(Worn());
  ASSERT_EQ(Kx({"merge", List("zebra\n")}).Code, 0);  // backups for restore
  Write_File(Dict / "KXUSRDIC.IDX", User_Record("Night Owl"));
  Write_File(Dict / "OWL.NIG", Rec("QUOKKA"));
  const std::string list = List("yak\n");
  auto snapshot = [this] {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(Dict)) {
      files[e.path().filename()] = Read_File(e.path());
    }
    return files;
  };
  const auto before = snapshot();
  int fd = open(Dict.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::vector<std::vector<std::string>> writers = {
      {"add", "gnu"}, {"kill", "ant"}, {"merge", list}, {"restore"},
      {"user", "add", "Web Master"}, {"user", "promote", "Night Owl"}};
  for (const auto& args : writers) {
    Result r = Kx(args);
    EXPECT_EQ(r.Code, 1) << args[0];
    EXPECT_NE(r.Err.find("is in use"), std::string::npos) << args[0] << ": " << r.Err;
    EXPECT_EQ(Lines(r.Err).size(), 1u) << r.Err;
    EXPECT_EQ(r.Out, "") << args[0];
  }
  EXPECT_EQ(snapshot(), before);
  ASSERT_EQ(flock(fd, LOCK_SH | LOCK_NB), 0);  // the holder now only reads
  EXPECT_EQ(Kx({"user", "list"}).Code, 0);
  Result r = Kx({"user", "export", "Night Owl"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "QUOKKA\n");
  close(fd);
  EXPECT_EQ(Kx({"add", "gnu"}).Code, 0);
}

// Output that cannot be written (standard output a full disk): each command says so on
// standard error and ends with exit status 2 when it only reads (its lines were its
// answer) and 1 when it writes, so that a word list exported to a full disk is never
// taken for a whole one. What a command changed in the dictionary stays.
TEST_F(KxCmdsTest, OutputThatCannotBeWrittenIsAnError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  Install(Worn());
  Write_File(Dict / "KXUSRDIC.IDX", User_Record("Night Owl"));
  Write_File(Dict / "OWL.NIG", Rec("QUOKKA") + Rec("ANT"));
  struct Case {
    const char* Args;
    const char* Says;
    int Code;
  } cases[] = {
      {"export", "kxdict export: cannot write the standard output", 2},
      {"export --unsorted --killed", "kxdict export: cannot write the standard output", 2},
      {"check ant", "kxdict check: cannot write the standard output", 2},
      {"check nosuchword", "kxdict check: cannot write the standard output", 2},
      {"verify", "kxdict verify: cannot write the standard output", 2},
      {"stats", "kxdict stats: cannot write the standard output", 2},
      {"user list", "kxdict user: cannot write the standard output", 2},
      {"user export 'Night Owl'", "kxdict user: cannot write the standard output", 2},
      {"add gnu", "kxdict add: cannot write the standard output", 1},
      {"--help", "kxdict: cannot write the standard output", 1},
      {"--version", "kxdict: cannot write the standard output", 1},
  };
  for (const Case& c : cases) {
    Result r = Run("/bin/sh", {"-c", "exec '" + Kxdict + "' " + c.Args + " >/dev/full"});
    EXPECT_EQ(r.Code, c.Code) << c.Args << ": " << r.Err;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << c.Args << ": " << r.Err;
  }
  // The word was added all the same, and the dictionary is sound.
  Result r = Kx({"check", "gnu"});
  EXPECT_EQ(r.Code, 0) << r.Out;
  EXPECT_EQ(Kx({"verify"}).Code, 0);
}

// ---------------------------------------------------------------------------------
// The global options

TEST_F(KxCmdsTest, DirNamesTheConfigurationAndVersionOpensNothing) {
  Install(Worn());
  // KELVX names another place; --dir wins, before or after the command.
  fs::path elsewhere = Root / "elsewhere";
  fs::create_directories(elsewhere);
  Result r = Run(Kxdict, {"--dir", Dict.string(), "check", "ant"}, elsewhere.string());
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "ANT: in bucket ANT\n");
  r = Run(Kxdict, {"add", "--dir", Dict.string(), "gnu"}, elsewhere.string());
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "GNU: added\n");
  // A --dir without KELVX.CFG is refused, not looked for elsewhere.
  const std::string dat = Dat();
  r = Run(Kxdict, {"--dir", elsewhere.string(), "add", "yak"});
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Err.find("no KELVX.CFG"), std::string::npos) << r.Err;
  EXPECT_EQ(Dat(), dat);

  // A read-only KELVX.CFG named by --dir serves the commands that read; one that writes
  // says it cannot use it, and does not fall back on the dictionary of the current
  // directory (Root holds a KELVX.CFG of its own here).
  Write_File(Root / "KELVX.CFG", Read_File(Dict / "KELVX.CFG"));
  fs::permissions(Dict / "KELVX.CFG", fs::perms::owner_write, fs::perm_options::remove);
  r = Run(Kxdict, {"--dir", Dict.string(), "export"}, elsewhere.string());
  EXPECT_EQ(r.Code, 0) << r.Err;
  r = Run(Kxdict, {"--dir", Dict.string(), "user", "list"}, elsewhere.string());
  EXPECT_EQ(r.Code, 0) << r.Err;
  r = Run(Kxdict, {"--dir", Dict.string(), "add", "yak"}, elsewhere.string());
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("that --dir names is read-only"), std::string::npos) << r.Err;
  EXPECT_EQ(Dat(), dat);
  fs::permissions(Dict / "KELVX.CFG", fs::perms::owner_write, fs::perm_options::add);

  r = Run(Kxdict, {"--version"}, elsewhere.string());
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Out.rfind("kxdict ", 0), 0u) << r.Out;
  r = Kx({"--help"});
  EXPECT_EQ(r.Code, 0);
  for (const char* c : {"init ", "add ", "kill ", "merge ", "restore ", "export ", "check ",
                        "verify ", "stats ", "user add ", "user list", "user export ",
                        "user promote ", "--dir DIR", "--encoding ENC", "--strict", "--version"}) {
    EXPECT_NE(r.Out.find(c), std::string::npos) << c;
  }
}

}  // namespace
