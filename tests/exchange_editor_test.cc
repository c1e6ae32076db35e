// LEXIMEND's start completes an interrupted exchange of the pair before it opens the
// dictionary, and says so in one line before it takes the screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/exchange.h"
#include "tests/dict_fixture.h"
#include "tests/editor_fixture.h"
#include "tests/hostfs_faults.h"

namespace {

class ExchangeAtEditorStart : public edtest::EditorTest {};

TEST_F(ExchangeAtEditorStart, InterruptedRebuildIsCompletedFirst) {
  dictfx::DictImage old_pair, new_pair;
  old_pair.Bucket("CAT", {dictfx::Rec("CATS"), dictfx::Rec("CAT")});
  new_pair.Bucket("CAT", {dictfx::Rec("CAT"), dictfx::Rec("CATS")});
  const Text dir = Text_Of(dictfx::Dos_Dir(Dir));
  // The staged new pair is put in place with a failure at each operation from the last
  // one back, until one leaves the exchange half-way: the old pair the backups, the new
  // index in place, the new data file still staged, the record there.
  auto install = [&] {
    for (const char* f : {"KX_DIC.IDX", "KX_DIC.DAT", "KX_IDX.BAK", "KX_DAT.BAK", "$KX_DIC.IDX",
                          "$KX_DIC.DAT", "KX_DIC.XCH"}) {
      std::filesystem::remove(Dir / f);
    }
    dictfx::Write_File(Dir / "KX_DIC.IDX", old_pair.Idx());
    dictfx::Write_File(Dir / "KX_DIC.DAT", old_pair.Dat());
    dictfx::Write_File(Dir / "$KX_DIC.IDX", new_pair.Idx());
    dictfx::Write_File(Dir / "$KX_DIC.DAT", new_pair.Dat());
  };
  install();
  Start_Fault_Fs(Host, HostFaultPlan{});
  ASSERT_EQ(Exchange_New_Pair(dir, PairHandles{}), DosOk);
  const uint32_t total = End_Host_Faults();
  bool half_way = false;
  for (uint32_t k = total; k > 0 && !half_way; k--) {
    install();
    Fail_Host_Call_At(k);
    Exchange_New_Pair(dir, PairHandles{});
    End_Host_Faults();
    half_way = std::filesystem::exists(Dir / "KX_DIC.XCH") && !std::filesystem::exists(Dir / "KX_DIC.DAT");
  }
  ASSERT_TRUE(half_way);
  EXPECT_EQ(Run("\x1b"), edtest::Ended::Normally);
  EXPECT_EQ(Out.substr(0, Out.find('\n')), Console_Form(Exchange_Outcome_Line(ExchangeRebuildCompleted)));
  EXPECT_EQ(dictfx::Read_File(Dir / "KX_DIC.IDX"), new_pair.Idx());
  EXPECT_EQ(dictfx::Read_File(Dir / "KX_DIC.DAT"), new_pair.Dat());
  EXPECT_EQ(dictfx::Read_File(Dir / "KX_DAT.BAK"), old_pair.Dat());
  EXPECT_FALSE(std::filesystem::exists(Dir / "KX_DIC.XCH"));
}

// What LEXIMEND's start cannot complete it names in one line before it takes the screen,
// and ends with 1, the files as they were: a record that is a FIFO (which kept the start
// waiting), and a record whose new pair and old pair are neither whole.
TEST_F(ExchangeAtEditorStart, WhatCannotBeCompletedIsNamedAndLeftAlone) {
  std::string dos = Dir.string() + "/";  // as the fixture's KELVX.CFG names it
  for (char& c : dos)
    if (c == '/') c = '\\';
  dictfx::DictImage pair;
  pair.Bucket("CAT", {dictfx::Rec("CAT"), dictfx::Rec("CATS")});
  dictfx::Write_File(Dir / "KX_DIC.IDX", pair.Idx());
  dictfx::Write_File(Dir / "KX_DIC.DAT", pair.Dat());
  ASSERT_EQ(mkfifo((Dir / "KX_DIC.XCH").c_str(), 0644), 0);
  const std::string idx = dictfx::Read_File(Dir / "KX_DIC.IDX");
  EXPECT_EQ(Run("\x1b"), edtest::Ended::Stopped);
  EXPECT_EQ(ExitCode, 1);
  EXPECT_EQ(Out, Console_Form(Text_Of((" \xFE " + dos + "KX_DIC.XCH is in the way: it is a FIFO, not a record "
                                       "of an exchange; remove it (nothing was changed)").c_str())) + "\n");
  EXPECT_EQ(dictfx::Read_File(Dir / "KX_DIC.IDX"), idx);
  std::filesystem::remove(Dir / "KX_DIC.XCH");

  // A whole record of a restore whose four files are all other files now.
  const Text dir = Text_Of(dos.c_str());
  dictfx::Write_File(Dir / "KX_IDX.BAK", idx);
  dictfx::Write_File(Dir / "KX_DAT.BAK", dictfx::Read_File(Dir / "KX_DIC.DAT"));
  // A failure once the backups have begun to move in leaves the record: found by trying.
  bool left = false;
  for (uint32_t k = 1; k < 400 && !left; k++) {
    Fail_Host_Call_At(k);
    int e = Exchange_Backup_Pair(dir);
    End_Host_Faults();
    left = std::filesystem::exists(Dir / "KX_DIC.XCH");
    if (e == DosOk) {
      ASSERT_EQ(Exchange_Backup_Pair(dir), DosOk);  // back as it was
    }
  }
  ASSERT_TRUE(left);
  for (const char* f : {"KX_DIC.IDX", "KX_DIC.DAT", "KX_IDX.BAK", "KX_DAT.BAK", "$KX_DIC.IDX", "$KX_DIC.DAT"}) {
    if (std::filesystem::exists(Dir / f)) dictfx::Write_File(Dir / f, "changed");
  }
  EXPECT_EQ(Run("\x1b"), edtest::Ended::Stopped);
  EXPECT_EQ(ExitCode, 1);
  EXPECT_EQ(Out.rfind(Console_Form(Text_Of(" \xFE Interrupted restore not completed, every file kept: "
                                           "neither pair is whole (")), 0), 0u) << Out;
  EXPECT_TRUE(std::filesystem::exists(Dir / "KX_DIC.XCH"));
  EXPECT_EQ(dictfx::Read_File(Dir / "KX_IDX.BAK"), "changed");
}

}  // namespace
