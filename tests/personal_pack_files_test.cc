// What packing a personal dictionary leaves of the file itself: its mode, owner and group
// (a file of mode 0600 stays 0600), a link the user made to it kept as a link, and a
// link named as the temporary never written through.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/dosfile.h"
#include "common/runstop.h"
#include "editor/personal.h"
#include "editor/state.h"
#include "tests/editor_fixture.h"

using namespace edtest;
namespace fs = std::filesystem;

namespace {

const std::string Before = Record("*PDF* Night Owl") + Record("ABBEY") + Killed(7) + Record("HOOT");
const std::string After = Record("*PDF* Night Owl") + Record("ABBEY") + Record("HOOT");

class PersonalPackFiles : public ::testing::Test {
 protected:
  fs::path Dict, Work, OldCwd;
  std::string Out;
  mode_t OldMask = 022;

  void SetUp() override {
    char a[] = "/tmp/kxpackdict.XXXXXX";
    char b[] = "/tmp/kxpackwork.XXXXXX";
    ASSERT_NE(mkdtemp(a), nullptr);
    ASSERT_NE(mkdtemp(b), nullptr);
    Dict = a;
    Work = b;
    OldCwd = fs::current_path();
    fs::current_path(Work);
    OldMask = umask(022);
  }
  void TearDown() override {
    umask(OldMask);
    fs::current_path(OldCwd);
    Reset_Host_Faults();
    Reset_Editor_State();
    OutCapture = nullptr;
    StopThrows = false;
    std::error_code ec;
    fs::remove_all(Dict, ec);
    fs::remove_all(Work, ec);
  }
  // Packs OWL.NIG; the exit code of the stop, or -1 when the packing ran to its end.
  int Pack() {
    Reset_Editor_State();
    std::string dos = "C:" + (Dict / "OWL.NIG").string();
    for (char& c : dos)
      if (c == '/') c = '\\';
    PersonalPath = Text_Of(dos);
    StopThrows = true;
    Out.clear();
    OutCapture = &Out;
    int code = -1;
    try {
      Pack_Personal_Dictionary();
    } catch (const ProgramExit& e) {
      code = e.Code;
    }
    Reset_Editor_State();
    return code;
  }
  static struct stat Stat_Of(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st;
  }
};

TEST_F(PersonalPackFiles, ThePackedFileKeepsItsModeAndOwners) {
  struct Case {
    uint32_t Mode;
    bool ChangeOwners;  // as root only
  } cases[] = {{0600, false}, {0664, false}, {0640, true}};
  for (const Case& c : cases) {
    if (c.ChangeOwners && geteuid() != 0) continue;
    SCOPED_TRACE(std::to_string(c.Mode) + (c.ChangeOwners ? " owned by 1234:2345" : ""));
    const fs::path owl = Dict / "OWL.NIG";
    Write_File(owl, Before);
    chmod(owl.c_str(), c.Mode);
    if (c.ChangeOwners) {
      ASSERT_EQ(chown(owl.c_str(), 1234, 2345), 0);
    }
    const struct stat before = Stat_Of(owl);
    ASSERT_EQ(Pack(), -1) << Out;
    const struct stat after = Stat_Of(owl);
    EXPECT_EQ(Read_File(owl), After);
    EXPECT_NE(after.st_ino, before.st_ino);  // rewritten, not edited
    EXPECT_EQ(after.st_mode & 07777, c.Mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_FALSE(fs::exists(Dict / "$$DICTMP.$$$"));
    EXPECT_FALSE(fs::exists(Work / "$$DICTMP.$$$"));
  }
}

TEST_F(PersonalPackFiles, APersonalFileMadeALinkStaysALink) {
  fs::create_directories(Work / "mine");
  const fs::path real = Work / "mine" / "owl.words";
  Write_File(real, Before);
  fs::create_symlink(real, Dict / "OWL.NIG");
  ASSERT_EQ(Pack(), -1) << Out;
  EXPECT_TRUE(fs::is_symlink(Dict / "OWL.NIG"));
  EXPECT_EQ(Read_File(real), After);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Dict / "$$DICTMP.$$$")));
}

// A link named "$$DICTMP.$$$" beside the personal file, left by anyone who may write in
// the dictionary directory: the packing stops with 5 before writing anything.
TEST_F(PersonalPackFiles, ALinkNamedAsTheTemporaryIsNeverWrittenThrough) {
  Write_File(Dict / "OWL.NIG", Before);
  Write_File(Work / "victim", "precious");
  fs::create_symlink(Work / "victim", Dict / "$$DICTMP.$$$");
  EXPECT_EQ(Pack(), DosAccessDenied);
  EXPECT_EQ(Out, "Runtime error 5 at Pack_Personal_Dictionary.\n");
  EXPECT_EQ(Read_File(Work / "victim"), "precious");
  EXPECT_EQ(Read_File(Dict / "OWL.NIG"), Before);
  EXPECT_TRUE(fs::is_symlink(Dict / "$$DICTMP.$$$"));
}

}  // namespace
