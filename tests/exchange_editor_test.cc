// LEXIMEND's start completes an interrupted exchange of the pair before it opens the
// dictionary, and says so in one line before it takes the screen.
#include <gtest/gtest.h>

#ifdef KX_HAVE_EDITOR
#include "common/exchange.h"
#include "tests/dict_fixture.h"
#include "tests/editor_fixture.h"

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
  Reset_Host_Faults();
  ASSERT_EQ(Exchange_New_Pair(dir, PairHandles{}), DosOk);
  const uint32_t total = HostFaults.OpCount;
  bool half_way = false;
  for (uint32_t k = total; k > 0 && !half_way; k--) {
    install();
    Reset_Host_Faults();
    HostFaults.FailAt = k;
    Exchange_New_Pair(dir, PairHandles{});
    Reset_Host_Faults();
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

}  // namespace
#endif
