// The dictionary's own files are never taken for a personal dictionary: by name (case
// ignored) and by identity, through a hard link or a symbolic link in the dictionary
// directory, or a link to a temporary of the current directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/personal_files.h"

namespace fs = std::filesystem;

namespace {

class OwnFileTest : public ::testing::Test {
 protected:
  fs::path Dict, Product, Cwd, OldCwd;
  void SetUp() override {
    char tmpl[] = "/tmp/kxownXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path root = tmpl;
    Dict = root / "dict";
    Product = root / "product";
    Cwd = root / "cwd";
    for (const fs::path& p : {Dict, Product, Cwd}) fs::create_directory(p);
    for (const char* own : {"KX_DIC.IDX", "KX_DIC.DAT", "KX_IDX.BAK", "KX_DAT.BAK"}) Put(Dict / own);
    for (const char* own : {"KELVX.CFG", "KXUSRDIC.IDX"}) Put(Product / own);
    Put(Cwd / "$$DICTMP.$$$");
    Put(Dict / "OWL.NIG");
    OldCwd = fs::current_path();
    fs::current_path(Cwd);
  }
  void TearDown() override {
    fs::current_path(OldCwd);
    std::error_code ec;
    fs::remove_all(Dict.parent_path(), ec);
  }
  static void Put(const fs::path& p) { std::ofstream(p) << "x"; }
  std::string Own_Of(const std::string& name) const {
    return Text_Bytes(Dictionary_Own_File_Of(Text_Of(Dict.string() + "/"),
                                             Text_Of(Product.string() + "/"), Text_Of(name)));
  }
};

TEST_F(OwnFileTest, OwnNamesAreOwnFilesWhetherTheyExistOrNot) {
  for (const char* own : OwnFileNames) {
    EXPECT_EQ(Own_Of(own), own);
    std::string lower = own;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Own_Of(lower), own) << lower;
  }
  // What Personal_File_Name makes of "Cfg Kelvx" and "Idx Kxusrdic".
  EXPECT_EQ(Own_Of("KELVX.CFG"), "KELVX.CFG");
  EXPECT_EQ(Own_Of("KXUSRDIC.IDX"), "KXUSRDIC.IDX");
}

TEST_F(OwnFileTest, AnOrdinaryPersonalFileOrAMissingOneIsNone) {
  EXPECT_EQ(Own_Of("OWL.NIG"), "");
  EXPECT_EQ(Own_Of("NOBODY.NO"), "");
  EXPECT_EQ(Own_Of("KELVX.CF"), "");
  EXPECT_EQ(Own_Of(""), "");
}

TEST_F(OwnFileTest, ALinkToAnOwnFileIsThatFile) {
  struct Case {
    fs::path Target;
    bool Hard;
    const char* Own;
  };
  const Case cases[] = {
      {Dict / "KX_DIC.DAT", true, "KX_DIC.DAT"},
      {Dict / "KX_DIC.IDX", false, "KX_DIC.IDX"},
      {Dict / "KX_DAT.BAK", true, "KX_DAT.BAK"},
      {Product / "KELVX.CFG", false, "KELVX.CFG"},
      {Product / "KXUSRDIC.IDX", true, "KXUSRDIC.IDX"},
      {Cwd / "$$DICTMP.$$$", true, "$$DICTMP.$$$"},
  };
  for (const Case& c : cases) {
    const fs::path link = Dict / "MOUNTAIN.BLU";
    fs::remove(link);
    if (c.Hard) fs::create_hard_link(c.Target, link);
    else fs::create_symlink(c.Target, link);
    EXPECT_EQ(Own_Of("MOUNTAIN.BLU"), c.Own) << c.Target;
    // Found also when the name is written in another case.
    EXPECT_EQ(Own_Of("mountain.blu"), c.Own) << c.Target;
  }
}

TEST_F(OwnFileTest, ALinkToAnOrdinaryFileOrADanglingLinkIsNone) {
  fs::create_symlink(Dict / "OWL.NIG", Dict / "SHARED.WEB");
  EXPECT_EQ(Own_Of("SHARED.WEB"), "");
  fs::create_symlink(Dict / "GONE.XYZ", Dict / "DANGLING.WEB");
  EXPECT_EQ(Own_Of("DANGLING.WEB"), "");
}

}  // namespace
