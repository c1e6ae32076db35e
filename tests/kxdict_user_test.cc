// kxdict user add: the record it adds to KXUSRDIC.IDX, the personal dictionary it makes
// from a word list, what it refuses (leaving every file as it was), and LEXIMEND opening
// what it made.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "editor/personal.h"
#include "tests/editor_fixture.h"
#include "tools/kxdict.h"

using namespace edtest;

namespace {

std::string User_Record(const std::string& cp437_name) {
  std::string r(UserRecordSize, '\0');
  r[0] = static_cast<char>(cp437_name.size());
  r.replace(1, cp437_name.size(), cp437_name);
  return r;
}

class KxdictUserTest : public EditorTest {
 protected:
  std::string KxOut, KxErr;

  void SetUp() override {
    EditorTest::SetUp();
    Install(Make_Dictionary(Records({"ABACK", "ABBEY", "BAKER"})));
    Write_File(Dir / "owl.txt", "zyzzyva\nQuokka\nabbey\nzyzzyva\n");
  }
  void TearDown() override {
    KxOutCapture = nullptr;
    KxErrCapture = nullptr;
    EditorTest::TearDown();
  }
  int Kxdict(std::vector<std::string> args) {
    args.insert(args.begin(), "kxdict");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    KxOut.clear();
    KxErr.clear();
    KxOutCapture = &KxOut;
    KxErrCapture = &KxErr;
    Reset_Config();
    return Kx_Main(static_cast<int>(argv.size()), argv.data());
  }
  std::string Users() const { return Read_File(Dir / "KXUSRDIC.IDX"); }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Dir)) names.insert(e.path().filename());
    return names;
  }
};

TEST_F(KxdictUserTest, AddsTheRecordAndMakesThePersonalDictionary) {
  ASSERT_EQ(Kxdict({"user", "add", "--marker", "Night Owl", (Dir / "owl.txt").string()}), KxExitOk)
      << KxErr;
  EXPECT_EQ(Users(), User_Record("Night Owl"));
  // The words cleaned as 'kxdict init' cleans them, in the order of the list, after the marker.
  EXPECT_EQ(Read_File(Dir / "OWL.NIG"),
            Record("*PDF* Night Owl") + Record("ZYZZYVA") + Record("QUOKKA") + Record("ABBEY"));

  // A second user whose name gives the same file name shares it.
  ASSERT_EQ(Kxdict({"user", "add", "Nightingale Owl"}), KxExitOk) << KxErr;
  // A name in UTF-8 is stored in code page 437; without --marker no marker entry.
  ASSERT_EQ(Kxdict({"user", "add", "  Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez ", (Dir / "owl.txt").string()}),
            KxExitOk)
      << KxErr;
  EXPECT_EQ(Users(), User_Record("Night Owl") + User_Record("Nightingale Owl") +
                         User_Record("Jos\x82 N\xA3\xA4" "ez"));
  EXPECT_EQ(Read_File(Dir / "NEZ.JOS"), Record("ZYZZYVA") + Record("QUOKKA") + Record("ABBEY"));

  // A user list ending in part of a record: the new record takes the place of that part.
  Write_File(Dir / "KXUSRDIC.IDX", User_Record("Night Owl") + std::string(20, 'x'));
  ASSERT_EQ(Kxdict({"user", "add", "Webmaster"}), KxExitOk) << KxErr;
  EXPECT_EQ(Users(), User_Record("Night Owl") + User_Record("Webmaster"));
}

TEST_F(KxdictUserTest, RefusalsLeaveEveryFileAsItWas) {
  std::string many;
  // One word more than the editor lists, each of them different.
  for (int i = 0; i <= MaxListWords; i++) {
    many += "W";
    for (int n = i, k = 0; k < 4; k++, n /= 26) many += static_cast<char>('a' + n % 26);
    many += "\n";
  }
  Write_File(Dir / "many.txt", many);
  ASSERT_EQ(Kxdict({"user", "add", "Night Owl", (Dir / "owl.txt").string()}), KxExitOk) << KxErr;
  struct Case {
    std::vector<std::string> Args;
    int Code;
    const char* Says;
  } cases[] = {
      {{"user", "add", ""}, KxExitFailed, "the name is empty"},
      {{"user", "add", "   "}, KxExitFailed, "the name is empty"},
      {{"user", "add", std::string(36, 'a')}, KxExitFailed, "at most 35"},
      {{"user", "add", "Tab\tName"}, KxExitFailed, "control character"},
      {{"user", "add", "Snow \xE2\x98\x83man"}, KxExitFailed, "code page 437 lacks"},
      {{"user", "add", "42 17"}, KxExitFailed, "no letters"},
      {{"user", "add", "Night Owl"}, KxExitFailed, "listed already, as record 0"},
      {{"user", "add", "Nightingale Owl", (Dir / "owl.txt").string()}, KxExitFailed, "exists already"},
      {{"user", "add", "Blue Mountaintop", (Dir / "many.txt").string()}, KxExitFailed, "at most 65535"},
      {{"user", "add", "Blue Mountaintop", (Dir / "missing.txt").string()}, KxExitFailed,
       "cannot read the word list"},
      {{"user", "add", "A B", "list", "extra"}, KxExitUsage, "too many arguments"},
      {{"user", "remove", "Night Owl"}, KxExitUsage, "unknown subcommand"},
      {{"user", "add", "--quiet", "A B"}, KxExitUsage, "--quiet belongs to 'user promote'"},
      {{"user", "add", "--bogus", "A B"}, KxExitUsage, "unknown option"},
      {{"user"}, KxExitUsage, "subcommand is missing"},
  };
  const std::string users = Users(), owl = Read_File(Dir / "OWL.NIG");
  const std::set<std::string> files = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.back());
    EXPECT_EQ(Kxdict(c.Args), c.Code);
    EXPECT_NE(KxErr.find(c.Says), std::string::npos) << KxErr;
    EXPECT_EQ(KxOut, "");
    EXPECT_EQ(Users(), users);
    EXPECT_EQ(Read_File(Dir / "OWL.NIG"), owl);
    EXPECT_EQ(Files(), files);
  }
}

TEST_F(KxdictUserTest, LeximendOpensWhatItMade) {
  ASSERT_EQ(Kxdict({"user", "add", "--marker", "Night Owl", (Dir / "owl.txt").string()}), KxExitOk);
  ASSERT_EQ(Kxdict({"user", "add", "Blue Mountaintop"}), KxExitOk);
  ASSERT_EQ(Kxdict({"user", "add", "Webmaster", (Dir / "owl.txt").string()}), KxExitOk);
  ASSERT_EQ(Run(Home), Ended::KeysRanOut);
  EXPECT_EQ(List_Words()[0], "Night Owl");
  EXPECT_EQ(List_Words()[1], "Webmaster");  // Blue Mountaintop has no dictionary
  ASSERT_EQ(Run(Home + Enter), Ended::KeysRanOut);
  EXPECT_EQ(Status_Text(), "Current Dictionary: Personal Dictionary, OWL.NIG");
  EXPECT_EQ(List_Words()[0], "ZYZZYVA");
  EXPECT_EQ(ListCount, 3);
}

}  // namespace
