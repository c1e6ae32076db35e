// LEXIMEND on damaged and unusual dictionaries: a short index, offsets that point
// anywhere, a short data file, words holding control bytes, 0xFF or markup markers, long
// words, more entries than the list holds, and a failure of every file operation of a
// session in turn. The editor never reads outside its tables, and a failing operation ends
// through the I/O-error stop after the terminal has been given back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/editor_fixture.h"

using namespace edtest;

namespace {

// Whether the exit hook (a terminal program's restore) ran before any line was written.
std::string* HookSawOut = nullptr;
bool HookRanFirst = false;
int HookRuns = 0;
void Record_Hook() {
  HookRuns++;
  HookRanFirst = HookSawOut != nullptr && HookSawOut->empty();
}

class EditorBadInputTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    HookSawOut = &Out;
    HookRanFirst = false;
    HookRuns = 0;
    Hook = Record_Hook;
  }
  void Expect_Runtime_Error(int code, const std::string& where) {
    EXPECT_EQ(ExitCode, code);
    EXPECT_EQ(Out, "Runtime error " + std::to_string(code) + " at " + where + ".\n");
    EXPECT_EQ(HookRuns, 1);
    EXPECT_TRUE(HookRanFirst);
  }
};

Dictionary Small() {
  return Make_Dictionary(Records({"ABACK", "ABBEY", "BAKER"}), Records({"ZEBRA"}));
}

TEST_F(EditorBadInputTest, AShortIndexEndsThroughTheIOStop) {
  // Slots 0 to 24 empty, then the file ends: loading section A reads past it.
  Dictionary d = Small();
  d.Index = std::string(100, '\xFF');
  Install(d);
  ASSERT_EQ(Run(""), Ended::Stopped);
  Expect_Runtime_Error(100, "Read_Slot");
  EXPECT_EQ(Data(), d.Data);
}

TEST_F(EditorBadInputTest, AShortDataFileEndsThroughTheIOStop) {
  // Section A finds no bucket in use; section "!" needs the header.
  Dictionary d = Small();
  d.Index.assign(4 * SlotCount, '\xFF');
  d.Data = d.Data.substr(0, 100);
  Install(d);
  ASSERT_EQ(Run("!"), Ended::Stopped);
  Expect_Runtime_Error(100, "Read_Unsorted_Pointer");
  EXPECT_EQ(Data(), d.Data);
}

// Offsets put into slot 0 (section A) or the unsorted pointer: the list is whatever the
// walk reads from there, and nothing is read outside the file or the tables.
struct OffsetCase {
  const char* Name;
  int32_t SlotA;     // into slot 0
  int32_t Unsorted;  // into bytes 252..255
  std::vector<std::string> ListedA, ListedUnsorted;
};

TEST_F(EditorBadInputTest, OffsetsThatPointAnywhere) {
  const Dictionary base = Small();
  const int32_t area = static_cast<int32_t>(base.Data.size() - HeaderSize - 6);
  const OffsetCase cases[] = {
      {"negative, before the file", -100000, -100000, {}, {}},
      {"negative, into the header", -200, -200, {}, {}},
      {"beyond the end", 1000000, 1000000, {}, {}},
      {"the largest offset", 0x7FFFFFFF, 0x7FFFFFFF, {}, {}},
      // Offset 2 reads the "B" of ABACK as a length byte (66) and the rest of the file as
      // one word cut short by its end; offset 8 does the same from the "B" of ABBEY.
      {"inside a record",
       2,
       8,
       {"ACK\x05"
        "ABBEY\x05"
        "BAKER\x05"
        "ZEBRA"},
       {"BEY\x05"
        "BAKER\x05"
        "ZEBRA"}},
      {"the unsorted pointer into the bucket area",
       0,
       6,
       {"ABACK", "ABBEY"},
       {"ABBEY", "BAKER", "ZEBRA"}},
      {"the unsorted pointer at the end of the file", 0, area + 6, {"ABACK", "ABBEY"}, {}},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Dictionary d = base;
    Put_Le32(d.Index, 0, c.SlotA);
    Put_Le32(d.Data, 252, c.Unsorted);
    Install(d);
    ASSERT_EQ(Run(""), Ended::KeysRanOut);
    std::vector<std::string> expect = c.ListedA;
    expect.resize(ListRows);
    EXPECT_EQ(ListCount, c.ListedA.size());
    EXPECT_EQ(List_Words(), expect);
    ASSERT_EQ(Run("!"), Ended::KeysRanOut);
    EXPECT_EQ(ListCount, c.ListedUnsorted.size());
    for (size_t i = 0; i < c.ListedUnsorted.size() && i < ListRows; i++)
      EXPECT_EQ(List_Words()[i], c.ListedUnsorted[i].substr(0, 31));
    // Ins walks the same places and still appends a new word.
    ASSERT_EQ(Run(Ins + "quill" + Enter + " " + Esc), Ended::Normally);
    EXPECT_EQ(Data(), d.Data + Record("QUILL"));
    EXPECT_EQ(Index(), d.Index);
  }
}

TEST_F(EditorBadInputTest, WordsAreShownAsGlyphsOnTheirRows) {
  const std::string controls = std::string("A\x07\x08\x0A\x0D", 5) + "Z";
  const std::string marker = "A^\\1FB";
  const std::string high = "A\xFF\xB0\x01";
  const std::string nul = std::string("A\0B", 3);
  const std::string long_word = "A" + std::string(39, 'W');  // 40 characters
  const Dictionary d =
      Make_Dictionary(Records({"ABACK", controls, marker, high, nul, long_word, "BAKER"}));
  Install(d);
  ASSERT_EQ(Run(Down), Ended::KeysRanOut);  // the bar on row 2, row 1 drawn plainly
  const std::vector<std::string> rows = {"ABACK", controls, marker,
                                         high,    nul,      long_word.substr(0, 31)};
  for (size_t i = 0; i < rows.size(); i++) {
    int y = ListWinY1 + static_cast<int>(i);
    EXPECT_EQ(Row_Bytes(y, 5, 37), " " + rows[i] + std::string(32 - rows[i].size(), ' '))
        << "row " << i + 1;
    EXPECT_EQ(Row_Attrs(y, 5, 37), std::string(32, i == 1 ? 'H' : '.') + ".") << "row " << i + 1;
  }
  EXPECT_EQ(HeadlessBells, 0);
  // The frame beside the list is intact.
  for (int y = ListWinY1; y <= ListWinY2; y++) EXPECT_EQ(Row_Text(y, 38, 38), "│");
  Reset_Editor_State();
  EXPECT_EQ(Data(), d.Data);
}

TEST_F(EditorBadInputTest, MarkersInAWordActInTheStatusLine) {
  // The status line is markup: a marker inside the first word sets the attribute.
  Install(Make_Dictionary(Records({"ABA^\\1FCD", "AZURE"})));
  ASSERT_EQ(Run(""), Ended::KeysRanOut);
  const std::string shown = "Current Dictionary Section: ABACD to AZURE";
  EXPECT_EQ(Status_Text(), shown);
  EXPECT_EQ(Row_Attrs(1, 1, static_cast<int>(shown.size())),
            std::string(31, 'W') + std::string(shown.size() - 31, 'H'));
}

TEST_F(EditorBadInputTest, ASectionLongerThanTheListIsCutAndSaysSo) {
  // 65535 words fill the list exactly; three more are cut, and the status line says so
  // after the range of what is listed. End reaches the last listed word.
  auto word = [](int i) {
    std::string w = "A";
    for (int k = 3, n = i; k >= 0; k--, n /= 26) w.insert(1, 1, static_cast<char>('A' + n % 26));
    return w;
  };
  for (int extra : {0, 3}) {
    SCOPED_TRACE(extra);
    std::vector<std::string> words;
    for (int i = 0; i < MaxListWords + extra; i++) words.push_back(word(i));
    words.push_back("BAKER");
    Install(Make_Dictionary(Records(words)));
    std::string keys;
    for (int i = 0; i < 20; i++) keys += Down;
    ASSERT_EQ(Run(keys), Ended::KeysRanOut);
    EXPECT_EQ(ListCount, MaxListWords);
    EXPECT_EQ(ListCut, extra > 0);
    EXPECT_EQ(Status_Text(), "Current Dictionary Section: " + words[0] + " to " +
                                 words[MaxListWords - 1] +
                                 (extra > 0 ? " (first 65535 words)" : ""));
    EXPECT_EQ(TopOffset, 13);
    EXPECT_EQ(List_Words()[7], words[20]);
    // The table holds the list shown, 4 bytes an entry.
    EXPECT_EQ(ListCapacity, static_cast<uint32_t>(MaxListWords));
    ASSERT_EQ(Run(std::string("\0O", 2)), Ended::KeysRanOut);
    EXPECT_EQ(List_Words()[7], words[MaxListWords - 1]);
    EXPECT_EQ(Bar_Row(), 8);
  }
}

TEST_F(EditorBadInputTest, EveryFailingFileOperationOfASessionEndsCleanly) {
  const Dictionary d = Small();
  const std::string keys = "b" + Down + Del + Ins + "quill" + Enter + " " + "!" + Esc;
  std::string killed = Small().Data;
  killed.replace(killed.find(Record("BAKER")), 6, Killed(5));
  bool completed = false;
  // Each call of the host seam that the session makes fails in turn.
  for (uint32_t k = 1; k < 5000 && !completed; k++) {
    SCOPED_TRACE("failing host call " + std::to_string(k));
    Install(d);
    HookRuns = 0;
    FailAt = k;
    Ended how = Run(keys);
    FailAt = 0;
    completed = how == Ended::Normally && HostCalls < k;
    if (how == Ended::Stopped) {
      if (ExitCode == 1) {
        // An open that fails counts as not found, a lock refused is said so: the editor
        // did not start, and said why in one line.
        EXPECT_TRUE(Out.rfind("Cannot locate KELVX.CFG.", 0) == 0 ||
                    Out.rfind("Could not locate ", 0) == 0 || Out.find("cannot be locked") != std::string::npos)
            << Out;
      } else {
        EXPECT_EQ(Out.rfind("Runtime error " + std::to_string(ExitCode) + " at ", 0), 0u) << Out;
        EXPECT_EQ(HookRuns, 1);
        EXPECT_TRUE(HookRanFirst);
      }
    } else {
      EXPECT_EQ(how, Ended::Normally);
    }
    Reset_Editor_State();
    // Whatever failed, the data file holds the original words, BAKER killed or not, and
    // QUILL appended or not: never anything else.
    std::string data = Data();
    EXPECT_TRUE(data == d.Data || data == killed || data == killed + Record("QUILL")) << k;
    EXPECT_EQ(Index(), d.Index);
  }
  EXPECT_TRUE(completed);
}

}  // namespace
