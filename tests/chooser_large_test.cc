// LEXIMEND's chooser on a user list of many records that share few files, run in-process
// on the headless console: the wait is shown before the list is read, and the list is
// built with one look per file, not one per record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hostfs.h"
#include "common/personal_name.h"
#include "tests/editor_fixture.h"
#include "tests/hostfs_faults.h"

using namespace edtest;

namespace {

std::string User_Record(const std::string& name) {
  std::string r(UserRecordSize, '\0');
  r[0] = static_cast<char>(name.size());
  r.replace(1, name.size(), name);
  return r;
}

class ChooserLargeTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    Install(Make_Dictionary(Records({"ABACK", "BAKER"})));
    Write_File(Dir / "OWL.NIG", Record("HOOT"));
  }
  // Writes a list of n records (every third one Night Owl, whose file exists; the others
  // two users without a file) and opens the chooser: the host calls the run made.
  uint32_t Calls_Of_Home(int n) {
    std::string users;
    for (int k = 0; k < n; k++) users += User_Record(k % 3 == 0 ? "Night Owl" : k % 3 == 1 ? "Ann Nobody" : "Bo Gone");
    Write_File(Dir / "KXUSRDIC.IDX", users);
    const HostFs* inner = Host;
    Start_Fault_Fs(inner, HostFaultPlan{});
    Ended e = Run(Home);
    uint32_t calls = FaultPlan.Calls;
    Stop_Fault_Fs();
    EXPECT_EQ(e, Ended::KeysRanOut);
    return calls;
  }
};

TEST_F(ChooserLargeTest, ManyRecordsSharingAFileAreReadWithOneLookPerFile) {
  const uint32_t few = Calls_Of_Home(3);
  constexpr int Many = 60000;
  const uint32_t many = Calls_Of_Home(Many);
  // The records themselves are read a window at a time; what grows with each record is
  // nothing but memory reads. (The second run may make fewer calls than the first: the
  // directories' listings kept from it are used again.)
  EXPECT_LT(many, few + static_cast<uint32_t>(Many / 100)) << few << " calls for 3 records, " << many
                                                             << " for " << Many;
  // The users listed are the records whose file exists, in file order.
  EXPECT_EQ(Status_Text(), "Current Dictionary: Personal User Dictionaries");
  for (int k = 0; k < 8; k++) EXPECT_EQ(Trimmed(Row_Bytes(ListWinY1 + k, 6, 36)), "Night Owl") << k;
  // The wait, shown before the list was read.
  std::vector<std::string> shown;
  for (const std::string& s : HeadlessStatusShown)
    if (!s.empty()) shown.push_back(s);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2], "Loading user list, please wait...");
  EXPECT_EQ(shown.back(), "Current Dictionary: Personal User Dictionaries");
}

}  // namespace
