// What packing a personal dictionary leaves of the file itself: its mode, owner and group
// (a file of mode 0600 stays 0600), a link the user made to it kept as a link, a file of
// two names packed under both, a link named as the temporary never written through, and
// the completion of a pack in place that stopped part-way.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/dosfile.h"
#include "common/pack_exchange.h"
#include "common/runstop.h"
#include "editor/personal.h"
#include "editor/state.h"
#include "tests/editor_fixture.h"
#include "tests/fuzz/rebuild_check.h"
#include "tests/hostfs_faults.h"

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
    Stop_Fault_Fs();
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

// A file of two names (a hard link the user made): both names see the packed words, one
// file still. (A rename of the packed copy would have left the other name the old file.)
TEST_F(PersonalPackFiles, AFileOfTwoNamesIsPackedUnderBoth) {
  fs::create_directories(Work / "mine");
  const fs::path other = Work / "mine" / "owl.words";
  Write_File(other, Before);
  fs::create_hard_link(other, Dict / "OWL.NIG");
  ASSERT_EQ(Pack(), -1) << Out;
  EXPECT_EQ(Read_File(Dict / "OWL.NIG"), After);
  EXPECT_EQ(Read_File(other), After);
  EXPECT_EQ(Stat_Of(other).st_ino, Stat_Of(Dict / "OWL.NIG").st_ino);
  EXPECT_FALSE(fs::exists(Dict / PackTempName));
  EXPECT_FALSE(fs::exists(Dict / PackRecordName));
}

// A failure at each operation of a pack, for a link and for a file of two names, then the
// next start's completion: the file is the old one or the packed one, the link a link,
// the two names one file, no record left; a pack after it packs.
TEST_F(PersonalPackFiles, WhateverFailsTheLinkedFileIsOldOrPacked) {
  const fs::path mine = Work / "mine", target = mine / "owl.words";
  const Text dir = Text_Of(rebuildcheck::Dos_Dir(Dict));
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "two names" : "a symbolic link");
    bool ran_through = false;
    for (uint32_t k = 1; k < 3000 && !ran_through; k++) {
      SCOPED_TRACE("failing host call " + std::to_string(k));
      fs::remove_all(mine);
      fs::remove(Dict / "OWL.NIG");
      fs::remove(Dict / PackRecordName);
      fs::remove(Dict / PackTempName);
      fs::create_directories(mine);
      Write_File(target, Before);
      if (hard) {
        fs::create_hard_link(target, Dict / "OWL.NIG");
      } else {
        fs::create_symlink(target, Dict / "OWL.NIG");
      }
      Fail_Host_Call_At(k);
      const int packed = Pack();
      ran_through = packed == -1 && End_Host_Faults() < k;
      Stop_Fault_Fs();
      PackOutcome outcome = PackNone;
      ASSERT_EQ(Complete_Interrupted_Pack(dir, outcome), DosOk);
      const std::string now = Read_File(target);
      EXPECT_TRUE(now == Before || now == After) << now.size();
      EXPECT_EQ(fs::is_symlink(Dict / "OWL.NIG"), !hard);
      EXPECT_EQ(Stat_Of(target).st_ino, Stat_Of(Dict / "OWL.NIG").st_ino);
      EXPECT_FALSE(fs::exists(Dict / PackRecordName));
      ASSERT_EQ(Pack(), -1) << Out;
      EXPECT_EQ(Read_File(target), After);
      if (HasFailure()) return;
    }
    EXPECT_TRUE(ran_through);
  }
}

// A pack in place stopped after its record (the write into the file failed): what the
// next start finds, changed by hand as a crash or a user may change it, and what it does.
TEST_F(PersonalPackFiles, AnInterruptedPackInPlaceIsCompletedOnlyFromWholeBytes) {
  const fs::path other = Work / "owl.words";
  const Text dir = Text_Of(rebuildcheck::Dos_Dir(Dict));
  std::string record, copy;
  // The state: find the failure that leaves the record.
  for (uint32_t k = 1; k < 3000 && record.empty(); k++) {
    fs::remove(other);
    fs::remove(Dict / "OWL.NIG");
    Write_File(other, Before);
    fs::create_hard_link(other, Dict / "OWL.NIG");
    Fail_Host_Call_At(k);
    Pack();
    End_Host_Faults();
    if (fs::exists(Dict / PackRecordName)) {
      record = Read_File(Dict / PackRecordName);
      copy = Read_File(Dict / PackTempName);
    }
  }
  ASSERT_FALSE(record.empty()) << "no failure left the record of a pack in place";
  ASSERT_EQ(copy, After);
  ASSERT_EQ(Read_File(other), Before);
  const std::string mix = After + Before.substr(After.size());  // written, not yet cut
  struct Case {
    const char* What;
    std::string File, Copy, Record;
    PackOutcome Outcome;
    std::string Then;  // the file afterwards
    const char* Line;
  } cases[] = {
      {"stopped before the write", Before, After, record, PackCompleted, After,
       " \xFE Interrupted pack completed: OWL.NIG is the packed personal dictionary"},
      {"stopped before the cut", mix, After, record, PackCompleted, After,
       " \xFE Interrupted pack completed: OWL.NIG is the packed personal dictionary"},
      {"stopped before the record went", After, "", record, PackCompleted, After,
       " \xFE Interrupted pack completed: OWL.NIG is the packed personal dictionary"},
      {"the copy damaged, the file as before", Before, After.substr(1), record, PackUndone, Before,
       " \xFE Interrupted pack undone: OWL.NIG is as before it"},
      {"the copy damaged, the file a mix", mix, After.substr(1), record, PackRefused, mix,
       " \xFE Interrupted pack not completed, every file kept: OWL.NIG is neither the old nor the "
       "packed dictionary and $$DICTMP.$$$ is not the packed copy; see the README (an interrupted pack)"},
      {"the record cut short", Before, After, record.substr(0, 20), PackNotBegun, Before,
       " \xFE Unfinished pack record removed: the personal dictionary unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove(Dict / PackTempName);
    Write_File(other, c.File);
    if (!c.Copy.empty()) Write_File(Dict / PackTempName, c.Copy);
    Write_File(Dict / PackRecordName, c.Record);
    PackOutcome outcome = PackNone;
    Text line;
    ASSERT_EQ(Complete_Interrupted_Pack(dir, outcome, &line), DosOk);
    EXPECT_EQ(outcome, c.Outcome);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.Ch), line.Len), c.Line);
    EXPECT_EQ(Read_File(other), c.Then);
    EXPECT_EQ(Stat_Of(other).st_ino, Stat_Of(Dict / "OWL.NIG").st_ino);
    EXPECT_EQ(fs::exists(Dict / PackRecordName), c.Outcome == PackRefused);
    if (c.Outcome == PackRefused) {
      EXPECT_EQ(Read_File(Dict / PackRecordName), c.Record);
      EXPECT_EQ(Read_File(Dict / PackTempName), c.Copy);
    }
    if (c.Outcome == PackCompleted) {
      EXPECT_FALSE(fs::exists(Dict / PackTempName));
    }
  }
  // A record that is a FIFO is named, never opened.
  fs::remove(Dict / PackRecordName);
  ASSERT_EQ(mkfifo((Dict / PackRecordName).c_str(), 0644), 0);
  PackOutcome outcome = PackNone;
  Text line;
  ASSERT_EQ(Complete_Interrupted_Pack(dir, outcome, &line), DosOk);
  EXPECT_EQ(outcome, PackRecordInTheWay);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.Ch), line.Len),
            " \xFE " + rebuildcheck::Dos_Dir(Dict) + "$$DICTMP.XCH is in the way: it is a FIFO, not a record of a pack; "
            "remove it (nothing was changed)");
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
