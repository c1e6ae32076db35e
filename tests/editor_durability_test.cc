// LEXIMEND never writes into a dictionary file that another program has put in place of
// the one it opened: the open handles are guarded, so a kill after the data file was
// replaced stops with error 5 and leaves the new file as it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/editor_fixture.h"

using namespace edtest;

namespace {

// Runs the key loop further with more keys, after Run left it waiting.
Ended Continue(const std::string& keys, int& code) {
  Headless_Keys(keys);
  try {
    Key_Loop();
    return Ended::Normally;
  } catch (const HeadlessKeysExhausted&) {
    return Ended::KeysRanOut;
  } catch (const ProgramExit& e) {
    code = e.Code;
    return Ended::Stopped;
  }
}

TEST_F(EditorTest, AWriteAfterTheDataFileWasReplacedStopsWithNothingWritten) {
  const Dictionary d = Make_Dictionary(Records({"ABACK", "ABBEY"}));
  Install(d);
  ASSERT_EQ(Run(""), Ended::KeysRanOut);
  // Another program replaces KX_DIC.DAT by a rebuilt copy (a rename over it).
  Write_File(Dir / "NEW.DAT", d.Data);
  ASSERT_EQ(std::rename((Dir / "NEW.DAT").c_str(), (Dir / "KX_DIC.DAT").c_str()), 0);
  int code = -1;
  ASSERT_EQ(Continue(Del, code), Ended::Stopped);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(Data(), d.Data);
}

}  // namespace
