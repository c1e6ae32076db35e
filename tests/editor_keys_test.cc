// LEXIMEND's movement, find and help keys, run in-process on the headless console: the
// page and end keys on short lists, Find in a letter section (by halves), in section "!",
// in a personal list and across letters, the help box and the screen it gives back, the
// status line presented before a load, the added notice fitted in the legend area, and
// the limit of the format's data offsets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/browser.h"
#include "editor/find.h"
#include "editor/personal.h"
#include "tests/editor_fixture.h"

using namespace edtest;

namespace {

const std::string PgDn("\0Q", 2), End("\0O", 2), CtrlHome("\0w", 2), CtrlEnd("\0u", 2),
    CtrlPgUp(std::string("\0", 1) + static_cast<char>(132)), CtrlPgDn("\0v", 2), F1("\0;", 2),
    F3("\0=", 2);

std::vector<std::string> Words_A(int n) {
  std::vector<std::string> w;
  for (int i = 0; i < n; i++)
    w.push_back(std::string("AB") + static_cast<char>('A' + i / 26) + static_cast<char>('A' + i % 26));
  return w;
}

std::string Repeat(const std::string& key, int n) {
  std::string k;
  for (int i = 0; i < n; i++) k += key;
  return k;
}

// The list window as it should show entries top+1.. of words, with the bar on `row`.
void Expect_Window(const std::vector<std::string>& words, int top, int row) {
  std::vector<std::string> rows;
  for (int k = 1; k <= ListRows; k++)
    rows.push_back(top + k <= static_cast<int>(words.size()) ? words[top + k - 1] : "");
  EXPECT_EQ(List_Words(), rows);
  EXPECT_EQ(TopOffset, top);
  EXPECT_EQ(CursorRow, row);
  EXPECT_EQ(Bar_Row(), row);  // on an empty list too: 32 blanks on row 1
}

std::string Console_Snapshot() {
  std::string s(reinterpret_cast<const char*>(Con.Image), ScreenBytes);
  for (uint8_t b : {Con.WinX1, Con.WinY1, Con.WinX2, Con.WinY2, Con.CurX, Con.CurY, Con.Attr})
    s.push_back(static_cast<char>(b));
  return s;
}

TEST_F(EditorTest, PageAndEndKeysOnShortLists) {
  struct Case {
    int Count;
    std::string Keys;
    int Top, Row;
  } cases[] = {
      {0, PgDn, 0, 1},          {0, End + PgUp + CtrlHome, 0, 1},
      {1, PgDn, 0, 1},          {1, End, 0, 1},
      {1, PgDn + PgUp, 0, 1},   {1, CtrlEnd + CtrlHome, 0, 1},
      {8, PgDn, 0, 8},          {8, End, 0, 8},
      {8, CtrlPgDn + PgUp, 0, 1}, {8, End + CtrlPgUp, 0, 1},
      {9, PgDn, 1, 8},          {9, End, 1, 8},
      {9, PgDn + PgDn, 1, 8},   {9, End + CtrlHome, 0, 1},
      {9, End + PgUp, 0, 1},    {17, PgDn, 8, 1},
      {17, PgDn + PgDn, 9, 8},  {17, PgDn + PgDn + PgUp, 1, 8},
      {17, PgDn + PgDn + PgUp + PgUp, 0, 1},
      {17, Repeat(Down, 3) + PgDn, 8, 4},  // the bar keeps its row: entry 12
      {17, Repeat(Down, 3) + PgDn + PgUp, 0, 4},
      {17, CtrlEnd, 9, 8},      {17, CtrlEnd + CtrlPgUp, 0, 1},
      {17, End + Up, 9, 7},     {17, End + Down, 9, 8},
      {17, PgDn + Up, 7, 1},    // Up still scrolls by one from there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Count) + " entries, case top " + std::to_string(c.Top) +
                 " row " + std::to_string(c.Row));
    const std::vector<std::string> words = Words_A(c.Count);
    Install(Make_Dictionary(Records(words), Records({"ZEBRA"})));
    ASSERT_EQ(Run(c.Keys), Ended::KeysRanOut);
    Expect_Window(words, c.Top, c.Row);
  }
}

TEST_F(EditorTest, PgUpInPersonalModeStillPromotes) {
  Install(Make_Dictionary(Records(Words_A(3))));
  Write_File(Dir / "KXUSRDIC.IDX", std::string(1, 9) + "Night Owl" + std::string(26, '\0'));
  Write_File(Dir / "OWL.NIG", Record("HOOT") + Record("OWLET"));
  ASSERT_EQ(Run(Home + Enter + PgUp), Ended::KeysRanOut);
  EXPECT_EQ(Legend_Text(15), "HOOT added.");
}

class FindTest : public EditorTest {
 protected:
  // Section A: 20 words; section B: three; the unsorted area: three.
  std::vector<std::string> A = Words_A(20);
  const std::vector<std::string> B = {"BAKER", "BASIN", "BATCH"};
  void SetUp() override {
    EditorTest::SetUp();
    Fresh();
  }
  void Fresh() {
    std::vector<std::string> buckets = A;
    buckets.insert(buckets.end(), B.begin(), B.end());
    Install(Make_Dictionary(Records(buckets), Records({"ZEBRA", "QUILL", "HOOT"})));
  }
  std::string Entry_At_Bar() const {
    return Text_Bytes(Read_Word_At(TopOffset + CursorRow));
  }
};

TEST_F(FindTest, FindInALetterSection) {
  struct Case {
    const char* What;
    std::string Keys;
    const char* Bar;
  } cases[] = {
      {"a hit", "/abaq\r", "ABAQ"},
      {"a hit by F3, lower case", F3 + "abat\r", "ABAT"},
      {"between two words", "/abaqq\r", "ABAR"},
      {"before the first", "/a\r", "ABAA"},
      {"past the last", "/azzz\r", "ABAT"},
      {"a text of another character first", "/'x\r", "ABAA"},
      {"a killed word is stepped over", Repeat(Down, 9) + Del + "/abaj\r", "ABAK"},
      {"across letters: section B loaded first", "/basin\r", "BASIN"},
      {"across letters, past the last", "/bz\r", "BATCH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Fresh();
    ASSERT_EQ(Run(c.Keys), Ended::KeysRanOut);
    EXPECT_EQ(Entry_At_Bar(), c.Bar);
    EXPECT_EQ(Legend_Text(15), "ENTER Edit Word  INS Add Word");
  }
  // A hit off the window is shown on the first row, the window moved to it.
  Fresh();
  ASSERT_EQ(Run("/abap\r"), Ended::KeysRanOut);
  Expect_Window(A, 12, 4);  // ABAP is entry 16; the window ends with the list
  ASSERT_EQ(Run("/abaj\r"), Ended::KeysRanOut);
  Expect_Window(A, 9, 1);
  ASSERT_EQ(Run("/basin\r"), Ended::KeysRanOut);
  EXPECT_EQ(Status_Text(), "Current Dictionary Section: BAKER to BATCH");
  EXPECT_EQ(CurrentSection, 'B');
}

TEST_F(FindTest, ThePromptAndWhatEscAndAnEmptyTextLeave) {
  ASSERT_EQ(Run(Down + "/ab"), Ended::KeysRanOut);
  EXPECT_EQ(Legend_Text(15), "Find word:");
  EXPECT_EQ(Legend_Text(16), "ab");
  EXPECT_EQ(Row_Attrs(16, 45, 74), std::string(30, 'H'));
  ASSERT_EQ(Run(Down), Ended::KeysRanOut);
  const std::string before = Console_Snapshot();
  for (const std::string& keys : {Down + "/abat" + Esc, Down + "/\r", Down + F3 + "  \x19\r"}) {
    ASSERT_EQ(Run(keys), Ended::KeysRanOut);
    EXPECT_EQ(Console_Snapshot().substr(0, ScreenBytes), before.substr(0, ScreenBytes));
    EXPECT_EQ(CursorRow, 2);
  }
  // Esc in the prompt does not end the editor either.
  ASSERT_EQ(Run("/x" + Esc + Esc), Ended::Normally);
}

TEST_F(FindTest, FindInTheUnsortedSectionWalksIt) {
  struct Case {
    const char* Keys;
    const char* Bar;
  } cases[] = {
      {"!/quill\r", "QUILL"},
      {"!/m\r", "QUILL"},  // the smallest word above the text, not the first in the list
      {"!/a\r", "HOOT"},
      {"!/zz\r", "HOOT"},  // none above: the last entry
      {"!/zebra\r", "ZEBRA"},
      {"!/basin\r", "HOOT"},  // section "!" is searched, not section B
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    ASSERT_EQ(Run(c.Keys), Ended::KeysRanOut);
    EXPECT_EQ(Entry_At_Bar(), c.Bar);
    EXPECT_EQ(CurrentSection, '!');
  }
}

TEST_F(FindTest, FindInAPersonalList) {
  Write_File(Dir / "KXUSRDIC.IDX", std::string(1, 9) + "Night Owl" + std::string(26, '\0'));
  Write_File(Dir / "OWL.NIG", Record("*PDF* x") + Record("OWLET") + Record("HOOT") +
                                  Killed(4) + Record("NOCTURNE"));
  struct Case {
    const char* Keys;
    const char* Bar;
  } cases[] = {{"/hoot\r", "HOOT"}, {"/n\r", "NOCTURNE"}, {"/zz\r", "NOCTURNE"},
               {"/abaa\r", "HOOT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    ASSERT_EQ(Run(Home + Enter + c.Keys), Ended::KeysRanOut);
    EXPECT_TRUE(PersonalMode);
    EXPECT_EQ(Entry_At_Bar(), c.Bar);
  }
}

TEST_F(EditorTest, FindInALongSectionReadsFewRecords) {
  // 1024 words in section A, each so far from the next (a stretch of records of length
  // 0 between them, which the section walk steps over) that no two lie in one read of
  // the file layer: a search by halves makes a few dozen reads of the host, where a walk
  // would make one for every word.
  std::vector<std::string> records;
  std::vector<std::string> words;
  for (int i = 0; i < 1024; i++) {
    std::string w = "A";
    for (int k = 3, n = i; k >= 0; k--, n /= 26) w.insert(1, 1, static_cast<char>('A' + n % 26));
    words.push_back(w);
    records.push_back(Record(w));
    records.push_back(std::string(66000, '\0'));
  }
  Install(Make_Dictionary(records));
  ASSERT_EQ(Run(""), Ended::KeysRanOut);
  ASSERT_EQ(ListCount, 1024);
  for (int i : {0, 1, 471, 511, 1022, 1023}) {
    HostFaultPlan counting;
    counting.Only = HostCall::Pread;
    Start_Fault_Fs(Host, counting);
    EXPECT_EQ(Find_Entry(Text_Of(words[i])), i + 1);
    const uint32_t reads = FaultPlan.OnlyCalls;
    Stop_Fault_Fs();
    EXPECT_LT(reads, 100u) << words[i];
  }
  EXPECT_EQ(Find_Entry(Text_Of("AZ")), 1024);
}

TEST_F(EditorTest, HelpBoxListsTheKeysAndGivesTheScreenBack) {
  Install(Make_Dictionary(Records(Words_A(12))));
  Write_File(Dir / "KXUSRDIC.IDX", std::string(1, 9) + "Night Owl" + std::string(26, '\0'));
  Write_File(Dir / "OWL.NIG", Record("HOOT"));
  struct Case {
    std::string Before;
    const char* Title;
    const char* Line;  // one of the keys that the legends do not show
  } cases[] = {
      {Down + Down, "Keys of the main dictionary", "PgUp, PgDn           one page up or down"},
      {Home + Enter, "Keys of a personal dictionary", "PgUp                 add the word to main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    ASSERT_EQ(Run(c.Before), Ended::KeysRanOut);
    const std::string before = Console_Snapshot();
    ASSERT_EQ(Run(c.Before + F1), Ended::KeysRanOut);
    EXPECT_EQ(Trimmed(Row_Bytes(4, 19, 61)), c.Title);
    bool found = false;
    for (int y = 5; y <= 20; y++) found = found || Trimmed(Row_Bytes(y, 19, 61)) == c.Line;
    EXPECT_TRUE(found);
    EXPECT_EQ(Trimmed(Row_Bytes(20, 19, 61)), std::string(28, ' ') + "Press any key.");
    EXPECT_EQ(Row_Text(3, 17, 62), "┌" + [] { std::string r; for (int i = 0; i < 44; i++) r += "─"; return r; }() + "┐");
    // An extended key closes it and is not taken as a command.
    ASSERT_EQ(Run(c.Before + F1 + Down), Ended::KeysRanOut);
    EXPECT_EQ(Console_Snapshot(), before);
  }
}

TEST_F(EditorTest, TheLoadingMessageIsPresentedBeforeTheWalk) {
  Install(Make_Dictionary(Records({"ABACK", "BAKER"}), Records({"ZEBRA"})));
  ASSERT_EQ(Run("b!"), Ended::KeysRanOut);
  const std::vector<std::string> want = {
      "Loading dictionary section \"A\", please wait...",
      "Current Dictionary Section: ABACK to ABACK",
      "Loading dictionary section \"B\", please wait...",
      "Current Dictionary Section: BAKER to BAKER",
      "Loading unsorted dictionary section, please wait...",
      "Current Dictionary Section: Unsorted Words"};
  std::vector<std::string> shown;
  for (const std::string& s : HeadlessStatusShown)
    if (!s.empty()) shown.push_back(s);
  EXPECT_EQ(shown, want);

  // Leaving personal mode: the packing message, then section "!" loaded again.
  Write_File(Dir / "KXUSRDIC.IDX", std::string(1, 9) + "Night Owl" + std::string(26, '\0'));
  Write_File(Dir / "OWL.NIG", Record("HOOT") + Killed(3));
  ASSERT_EQ(Run("!" + Home + Enter + Esc), Ended::KeysRanOut);
  shown.clear();
  for (const std::string& s : HeadlessStatusShown)
    if (!s.empty()) shown.push_back(s);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[shown.size() - 3], "Packing user dictionary, please wait...");
  EXPECT_EQ(shown[shown.size() - 2], "Loading unsorted dictionary section, please wait...");
}

TEST_F(EditorTest, TheAddedNoticeOfALongWordStaysInTheLegendArea) {
  Install(Make_Dictionary(Records({"ABACK"})));
  struct Case {
    const char* Typed;
    const char* Shown;
  } cases[] = {
      {"abcdefghijklmnopqrstuvw", "ABCDEFGHIJKLMNOPQRSTUVW added."},  // 23 + 7: fits
      {"abcdefghijklmnopqrstuvwx", "ABCDEFGHIJKLMNOPQRST... added."},
      {"abcdefghijklmnopqrstuvwxyzabcd", "ABCDEFGHIJKLMNOPQRST... added."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    ASSERT_EQ(Run(Ins + c.Typed + "\r"), Ended::KeysRanOut);
    EXPECT_EQ(Legend_Text(15), c.Shown);
    EXPECT_EQ(Row_Text(15, 75, 76), " │");
    Reset_Editor_State();
    std::string upper = c.Typed;
    for (char& ch : upper) ch = static_cast<char>(ch - 32);
    EXPECT_EQ(Data().substr(Data().size() - upper.size() - 1), Record(upper));
  }
}

class OffsetLimitTest : public EditorTest {
 protected:
  // A data file whose end is `data_end` (a data offset), sparse up to there.
  void Install_Large(uint64_t data_end, const std::string& tail = "", uint32_t unsorted = 0) {
    Dictionary d = Make_Dictionary(Records({"ABACK"}));
    if (unsorted != 0) Put_Le32(d.Data, 252, static_cast<int32_t>(unsorted));
    Install(d);
    const uint64_t size = HeaderSize + data_end;
    ASSERT_EQ(truncate((Dir / "KX_DIC.DAT").c_str(), static_cast<off_t>(size - tail.size())), 0);
    int fd = open((Dir / "KX_DIC.DAT").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    close(fd);
  }
  uint64_t Size() const { return std::filesystem::file_size(Dir / "KX_DIC.DAT"); }
};

TEST_F(OffsetLimitTest, AnAppendBeyondTheLastOffsetIsRefusedWithNothingWritten) {
  const uint64_t limit = 0x7FFFFFFFu;  // 2^31 - 1: no record may start there
  Install_Large(limit);
  ASSERT_EQ(Run(Ins + "quill\r"), Ended::KeysRanOut);
  EXPECT_EQ(Legend_Text(15), "  KX_DIC.DAT is full (2 GB):");
  EXPECT_EQ(Legend_Text(16), "  not added.  Press any key.");
  Reset_Editor_State();
  EXPECT_EQ(Size(), HeaderSize + limit);
  // One byte less: the record starts at 2^31 - 2 and is appended.
  Install_Large(limit - 1);
  ASSERT_EQ(Run(Ins + "quill\r"), Ended::KeysRanOut);
  EXPECT_EQ(Legend_Text(15), "QUILL added.");
  Reset_Editor_State();
  EXPECT_EQ(Size(), HeaderSize + limit - 1 + 6);
}

TEST_F(OffsetLimitTest, TheWalksStopWhereOffsetsEnd) {
  // Records at data offsets 2^31 - 8 and 2^31 - 2 are listed; the one at 2^31 + 4 lies
  // beyond what an offset can name and is not. Add_Word does not find it there either:
  // the file is full, so the notice says so rather than "already exists".
  const std::string tail = Record("HELLO") + Record("WORLD") + Record("LOST");
  Install_Large(0x7FFFFFF8u + tail.size(), tail, 0x7FFFFFF8u);
  ASSERT_EQ(Run("!"), Ended::KeysRanOut);
  EXPECT_EQ(List_Words(), (std::vector<std::string>{"HELLO", "WORLD", "", "", "", "", "", ""}));
  ASSERT_EQ(Run(Ins + "world\r"), Ended::KeysRanOut);
  EXPECT_EQ(Legend_Text(16), "  dictionary!  Press any key.");
  ASSERT_EQ(Run(Ins + "lost\r"), Ended::KeysRanOut);
  EXPECT_EQ(Legend_Text(15), "  KX_DIC.DAT is full (2 GB):");
}

}  // namespace
