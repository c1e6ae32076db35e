// LEXIMEND's start-up, screen layout, key loop and section browser, run in-process on
// the headless console: the screen cell by cell, the list and its scrolling, the
// sections, the closing banner, and the dictionary files left as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "editor/browser.h"
#include "tests/editor_fixture.h"

using namespace edtest;

namespace {

// Words of section A for the scrolling cases: ABAA, ABAB, ... in ascending order.
std::vector<std::string> A_Words(int n) {
  // The third letter moves on once per 26 words and the fourth runs within them: i = 0 gives ABAA,
  // 25 gives ABAZ, 26 gives ABBA. Up to n = 676 both stay within A to Z. The common start AB keeps
  // the whole run in section A.
  std::vector<std::string> w;
  for (int i = 0; i < n; i++) {
    w.push_back(std::string("AB") + static_cast<char>('A' + i / 26) +
                static_cast<char>('A' + i % 26));
  }
  return w;
}

// Three words of section A followed by two of section B, so the list at start-up holds the first
// three and the status line names its first and last word, ABACK to ACORN.
const std::vector<std::string> SmallBuckets = {"ABACK", "ABBEY", "ACORN", "BAKER", "BASIN"};

TEST_F(EditorTest, StartUpScreenFollowsTheLayout) {
  Install(Make_Dictionary(Records(SmallBuckets), Records({"ZEBRA"})));
  // Taken before the run, so that the comparison at the end shows that start-up alone writes
  // nothing to the data file.
  const std::string before = Data();
  // With no keys to feed, the run ends at the first wait for a key, which leaves the screen
  // exactly as start-up drew it.
  ASSERT_EQ(Run(""), Ended::KeysRanOut);

  // Drawn from the layout table: background, status line, rules, title box with the
  // centred title and notice, list box with section A and the bar, legend box, bottom line.
  const char* const chars[] = {
      "Current Dictionary Section: ABACK to ACORN                                      ",
      "────────────────────────────────────────────────────────────────────────────────",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░┌──────────────────────────────────────────────────────────────────────┐░░░░░",
      "░░░│                                                                      │░░░░░",
      "░░░│                  Kelvaxion v1.10a Dictionary Editor                  │░░░░░",
      "░░░│              Kelvaxion Systems - dictionary maintenance              │░░░░░",
      "░░░│                                                                      │░░░░░",
      "░░░└──────────────────────────────────────────────────────────────────────┘░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░┌──────────────────────────────────┐░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░│  ABACK                           │░░░░┌────────────────────────────────┐░░░░",
      "░░│  ABBEY                           │░░░░│                                │░░░░",
      "░░│  ACORN                           │░░░░│ ENTER Edit Word  INS Add Word  │░░░░",
      "░░│                                  │░░░░│ A-Z,! Section    DEL Kill Word │░░░░",
      "░░│                                  │░░░░│ HOME  Personal Dictionaries    │░░░░",
      "░░│                                  │░░░░│                                │░░░░",
      "░░│                                  │░░░░└────────────────────────────────┘░░░░",
      "░░│                                  │░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░└──────────────────────────────────┘░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "────────────────────────────────────────────────────────────────────────────────",
      " Kelvaxion v1.10a Dictionary Editor                              [ESC] to exit  ",
  };
  // One letter per cell, row for row with chars. The s cells are shadows: they change the
  // attribute and leave the background character in place. A shadow is two columns wide and one
  // row high, shifted by as much: the title box in columns 4 to 75, rows 4 to 9, has its shadow in
  // columns 76 and 77 from row 5 on, and in row 10 from column 6 on. The bar (H) stops one column
  // short of the list box's right border.
  const char* const attrs[] = {
      "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW......................................",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "................................................................................",
      "...bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.....",
      "...bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbss...",
      "...bbbbbbbbbbbbbbbbbbb..................................bbbbbbbbbbbbbbbbbbbss...",
      "...bbbbbbbbbbbbbbb..........................................bbbbbbbbbbbbbbbss...",
      "...bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbss...",
      "...bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbss...",
      ".....ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss...",
      "................................................................................",
      "..bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb..........................................",
      "..bbHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH.bss..bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb....",
      "..bb.................................bss..bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbss..",
      "..bb.................................bss..bbWWWWW............WWW.........bbbss..",
      "..bb.................................bss..bbWWWWW............WWW..........bbss..",
      "..bb.................................bss..bbWWWWW......................bbbbbss..",
      "..bb.................................bss..bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbss..",
      "..bb.................................bss..bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbss..",
      "..bb.................................bss....ssssssssssssssssssssssssssssssssss..",
      "..bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbss........................................",
      "....ssssssssssssssssssssssssssssssssssss........................................",
      "................................................................................",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
  };
  // Screen rows count from 1 and the arrays from 0. Both arrays hold 25 strings, so a change of
  // ScreenRows needs a matching change in each of them, or the loop reads past their end or leaves
  // rows unchecked.
  for (int y = 1; y <= ScreenRows; y++) {
    EXPECT_EQ(Row_Text(y), chars[y - 1]) << "row " << y;
    EXPECT_EQ(Row_Attrs(y), attrs[y - 1]) << "row " << y;
  }
  // Five is the length of 1.10a, without the v that the title shows in front of it.
  EXPECT_EQ(VersionText.Len, 5);
  // No cursor shown, the list window current.
  EXPECT_GT(Con.CursorStart, Con.CursorEnd);
  EXPECT_EQ(Con.WinX1, ListWinX1);
  EXPECT_EQ(Con.WinY1, ListWinY1);
  EXPECT_EQ(Con.WinX2, ListWinX2);
  EXPECT_EQ(Con.WinY2, ListWinY2);
  // Out takes what is printed outside the drawn screen, such as the "Could not locate" line of a
  // failed start; a good start prints nothing there.
  EXPECT_EQ(Out, "");
  // This run stopped while waiting for a key and never reached the editor's own way out, so its
  // state is reset here before the file is read back and compared.
  Reset_Editor_State();
  EXPECT_EQ(Data(), before);
}

// Going to section B first means that Esc is tried after a section change, not just on the list
// drawn at start-up.
TEST_F(EditorTest, EscEndsWithTheClosingBannerAndTheNormalCursor) {
  Install(Make_Dictionary(Records(SmallBuckets)));
  const Dictionary d = Make_Dictionary(Records(SmallBuckets));
  ASSERT_EQ(Run("B" + Esc), Ended::Normally);
  // The rule character takes several bytes in UTF-8, so the string is built by appending; the fill
  // constructor of std::string repeats a single char. The rule covers 79 columns, and column 80
  // stays blank in the plain attribute.
  std::string rule_text;
  for (int i = 0; i < 79; i++) rule_text += "─";
  EXPECT_EQ(Row_Text(1), rule_text + " ");
  EXPECT_EQ(Row_Attrs(1), std::string(79, 'b') + ".");
  EXPECT_EQ(Trimmed(Row_Text(2)), "                      Kelvaxion v1.10a Dictionary Editor");
  EXPECT_EQ(Trimmed(Row_Text(3)), "      Kelvaxion Systems - dictionary maintenance");
  EXPECT_EQ(Row_Attrs(2), std::string(80, '.'));
  EXPECT_EQ(Row_Text(4), rule_text + " ");
  // Whatever the editor had drawn below the banner's four rows must be gone, in attributes as well
  // as in text.
  for (int y = 5; y <= ScreenRows; y++) {
    EXPECT_EQ(Row_Text(y), std::string(80, ' ')) << "row " << y;
    EXPECT_EQ(Row_Attrs(y), std::string(80, '.')) << "row " << y;
  }
  // The cursor stands at the start of the row after the empty line; normal shape.
  EXPECT_EQ(Con.CurX, 1);
  // The banner ends with the rule on row 4, row 5 is the empty line, and so the cursor lands on
  // row 6.
  EXPECT_EQ(Con.CurY, 6);
  // Start 6 and end 7 make a visible cursor again; while the editor runs the start lies above the
  // end, which hides it.
  EXPECT_EQ(Con.CursorStart, 6);
  EXPECT_EQ(Con.CursorEnd, 7);
  // A normal end closes both files by itself. That is why Data() and Index() are read here without
  // the Reset_Editor_State() that the runs cut short by missing keys need.
  EXPECT_EQ(IndexFile.Fd, -1);
  EXPECT_EQ(DataFile.Fd, -1);
  EXPECT_EQ(Data(), d.Data);
  EXPECT_EQ(Index(), d.Index);
}

TEST_F(EditorTest, MissingOrReadOnlyFilesAreNamedBeforeTheScreenIsTouched) {
  const Dictionary d = Make_Dictionary(Records(SmallBuckets));
  // The message shows the path in DOS form, so the expected directory gets backslashes in place of
  // the host's slashes.
  std::string dir = Dir.string();
  for (char& c : dir)
    if (c == '/') c = '\\';
  struct Case {
    const char* Name;
    bool Index, Data, DataReadOnly;
    std::string Line;
  };
  // With both files missing the index is the one named, so it is looked for first and the data
  // file is not reported as well. A data file that exists but cannot be written gives the same
  // line as a missing one.
  const Case cases[] = {
      {"both missing", false, false, false, "Could not locate " + dir + "\\KX_DIC.IDX!"},
      {"data missing", true, false, false, "Could not locate " + dir + "\\KX_DIC.DAT!"},
      {"data read-only", true, true, true, "Could not locate " + dir + "\\KX_DIC.DAT!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from an empty place. Removing a file that is not there is no error for
    // std::filesystem::remove, so the first pass and the cases that create fewer files need no
    // special handling.
    std::filesystem::remove(Dir / "KX_DIC.IDX");
    std::filesystem::remove(Dir / "KX_DIC.DAT");
    if (c.Index) Write_File(Dir / "KX_DIC.IDX", d.Index);
    if (c.Data) Write_File(Dir / "KX_DIC.DAT", d.Data);
    if (c.DataReadOnly) chmod((Dir / "KX_DIC.DAT").c_str(), 0444);
    // The run must stop by itself with exit code 1. Had the editor got as far as its key loop, the
    // empty key string would give KeysRanOut instead.
    ASSERT_EQ(Run(""), Ended::Stopped);
    EXPECT_EQ(ExitCode, 1);
    EXPECT_EQ(Out, c.Line + "\n");
    // The screen is untouched: still the blank image of a program start.
    for (int y = 1; y <= ScreenRows; y++) EXPECT_EQ(Row_Text(y), std::string(80, ' '));
    // This holds in the read-only case alone: the refused start must leave the bytes of the file
    // as they were.
    if (c.Data) {
      EXPECT_EQ(Read_File(Dir / "KX_DIC.DAT"), d.Data);
    }
  }
}

// The list after a run of keys: the first listed word, the bar's row and the scroll.
struct ScrollCase {
  const char* Name;
  int Entries;
  std::string Keys;
  // Top is the number of entries scrolled off above the window and Row the bar's row, counted from
  // 1, so the entry under the bar is Top + Row.
  int Top, Row;
};

TEST_F(EditorTest, UpAndDownMoveTheBarAndScrollTheList) {
  auto times = [](const std::string& k, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += k;
    return s;
  };
  // The bar moves first, and the list scrolls once the bar stands on the edge row. With 13
  // entries, 12 Down take the bar from row 1 to row 8 in 7 steps and scroll 5 times: Top 5, Row 8,
  // entry 13. Then 7 Up bring the bar to row 1 with Top still 5, and an eighth scrolls back to Top
  // 4.
  const ScrollCase cases[] = {
      {"8 entries: Down on row 8 does nothing", 8, times(Down, 8), 0, 8},
      {"9 entries: Down on row 8 scrolls once", 9, times(Down, 8), 1, 8},
      {"9 entries: a second Down on row 8 does nothing", 9, times(Down, 9), 1, 8},
      {"3 entries: the bar stops on row 3", 3, times(Down, 5), 0, 3},
      {"3 entries: Up on row 1 does nothing", 3, Up, 0, 1},
      {"empty list: Up and Down do nothing", 0, Down + Up + Down, 0, 1},
      {"13 entries: 12 Down", 13, times(Down, 12), 5, 8},
      {"13 entries: 12 Down, 7 Up move the bar", 13, times(Down, 12) + times(Up, 7), 5, 1},
      {"13 entries: 12 Down, 8 Up scroll once", 13, times(Down, 12) + times(Up, 8), 4, 1},
      {"20 entries: scroll down and all the way back", 20, times(Down, 19) + times(Up, 19), 0,
       1},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> words = A_Words(c.Entries);
    // A word of section B closes section A, and with 0 entries it keeps the dictionary from being
    // empty while section A still lists nothing.
    words.push_back("BAKER");
    Install(Make_Dictionary(Records(words)));
    ASSERT_EQ(Run(c.Keys), Ended::KeysRanOut);
    // TopOffset and CursorRow are the editor's own state, while Bar_Row() looks for the bar on the
    // screen; checking both catches a bar drawn on a row other than the one the state names.
    EXPECT_EQ(TopOffset, c.Top);
    EXPECT_EQ(CursorRow, c.Row);
    EXPECT_EQ(Bar_Row(), c.Row);
    // Every row shows the entry TopOffset + row, or nothing past the end of the list.
    std::vector<std::string> expect;
    for (int k = 1; k <= ListRows; k++) {
      // Entries count from 1. BAKER lies at words[c.Entries], so the bound keeps it out of the
      // expected rows: it belongs to the next section and must not show up in this list.
      int entry = c.Top + k;
      expect.push_back(entry <= c.Entries ? words[entry - 1] : "");
    }
    EXPECT_EQ(List_Words(), expect);
    // The window's last column and the rows beyond the words stay blank in attribute 7.
    for (int y = ListWinY1; y <= ListWinY2; y++) {
      EXPECT_EQ(Row_Bytes(y, 37, 37), " ");
      EXPECT_EQ(Row_Attrs(y, 37, 37), ".");
    }
    Reset_Editor_State();
    EXPECT_EQ(Data(), Make_Dictionary(Records(words)).Data);
  }
}

// The words listed for a section, read from the screen and the status line.
struct SectionCase {
  const char* Name;
  // These are raw records, length byte included, so that a case can place killed records and
  // records of length 0 among the live ones. Listed holds plain words.
  std::vector<std::string> Buckets, Unsorted;
  std::string Keys;
  std::vector<std::string> Listed;
  std::string Status;
};

TEST_F(EditorTest, SectionsListTheirLiveWords) {
  // A killed record keeps its full size, one length byte and its characters, so the walk can step
  // over it to the next record.
  const std::string K3 = Killed(3), K5 = Killed(5);
  // The section T case shows where a walk ends: from TANGO and TEMPO it runs on into the unsorted
  // words, takes TOWER, passes the killed record, takes TULIP and stops at AMBER. TIGER behind it
  // is not listed, and the status line ends in TULIP. For C, with ABACK and DELTA, the next bucket
  // in use belongs to D, so the list is empty.
  const SectionCase cases[] = {
      {"killed words between live ones are not listed",
       {Record("ABACK"), K5, Record("ABBEY"), K3, K3, Record("ACORN"), Record("BAKER")},
       {},
       "",
       {"ABACK", "ABBEY", "ACORN"},
       "Current Dictionary Section: ABACK to ACORN"},
      {"a lower-case key chooses the section",
       Records({"ABACK", "BAKER", "BASIN", "QUICK", "QUILT", "ZEBRA"}),
       {},
       "q",
       {"QUICK", "QUILT"},
       "Current Dictionary Section: QUICK to QUILT"},
      {"the first bucket in use may belong to a later letter: nothing listed",
       Records({"ABACK", "DELTA"}),
       {},
       "C",
       {},
       "Current Dictionary Section: \"C\" has no words"},
      {"no bucket at or after the letter: nothing listed",
       Records({"ABACK", "DELTA"}),
       {},
       "Z",
       {},
       "Current Dictionary Section: \"Z\" has no words"},
      {"the last letter's section runs on into the unsorted words with that letter",
       Records({"ABACK", "TANGO", "TEMPO"}),
       {Record("TOWER"), K5, Record("TULIP"), Record("AMBER"), Record("TIGER")},
       "T",
       {"TANGO", "TEMPO", "TOWER", "TULIP"},
       "Current Dictionary Section: TANGO to TULIP"},
      {"a record of length 0 reads as killed: the walk goes on behind it",
       {Record("ABACK"), Record("ABBEY"), Record(""), Record("ACORN")},
       {},
       "",
       {"ABACK", "ABBEY", "ACORN"},
       "Current Dictionary Section: ABACK to ACORN"},
      {"section ! goes on behind a record of length 0",
       Records({"ABACK", "BAKER"}),
       {Record("ZEBRA"), Record(""), Record(""), Record("EMUQ")},
       "!",
       {"ZEBRA", "EMUQ"},
       "Current Dictionary Section: Unsorted Words"},
      {"a killed last record of the file ends the walk after the live words",
       {Record("ABACK"), Record("ABBEY"), K3},
       {},
       "",
       {"ABACK", "ABBEY"},
       "Current Dictionary Section: ABACK to ABBEY"},
      {"section ! lists the unsorted words, killed ones left out",
       Records({"ABACK", "BAKER"}),
       {Record("ZEBRA"), K3, Record("APPLE"), Record("O'CLOCK")},
       "!",
       {"ZEBRA", "APPLE", "O'CLOCK"},
       "Current Dictionary Section: Unsorted Words"},
      {"section ! with an empty unsorted area",
       Records({"ABACK", "BAKER"}),
       {},
       "!",
       {},
       "Current Dictionary Section: Unsorted Words"},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Dictionary d = Make_Dictionary(c.Buckets, c.Unsorted);
    Install(d);
    ASSERT_EQ(Run(c.Keys), Ended::KeysRanOut);
    std::vector<std::string> expect = c.Listed;
    // List_Words() gives one string per window row, empty for a blank row, so the expected list is
    // filled up with empty strings to the same length.
    expect.resize(ListRows);
    EXPECT_EQ(List_Words(), expect);
    // The count covers the live words alone; killed records and those of length 0 take up no entry
    // in the list.
    EXPECT_EQ(ListCount, c.Listed.size());
    EXPECT_EQ(Status_Text(), c.Status);
    EXPECT_EQ(Row_Attrs(1, 1, static_cast<int>(c.Status.size())),
              std::string(c.Status.size(), 'W'));
    EXPECT_EQ(Bar_Row(), 1);
    EXPECT_EQ(TopOffset, 0);
    EXPECT_EQ(CursorRow, 1);
    Reset_Editor_State();
    EXPECT_EQ(Data(), d.Data);
  }
}

// Nine Down on 12 words put the bar on row 8 after 7 steps and scroll twice, so both TopOffset and
// CursorRow differ from their starting values when b is pressed. Without a reset of both, the two
// words of section B would appear shifted or without the bar on the first.
TEST_F(EditorTest, ASectionChangeStartsAtTheTopOfTheNewList) {
  std::vector<std::string> words = A_Words(12);
  words.push_back("BAKER");
  words.push_back("BASIN");
  Install(Make_Dictionary(Records(words)));
  ASSERT_EQ(Run(Down + Down + Down + Down + Down + Down + Down + Down + Down + "b"),
            Ended::KeysRanOut);
  EXPECT_EQ(TopOffset, 0);
  EXPECT_EQ(CursorRow, 1);
  EXPECT_EQ(List_Words(), (std::vector<std::string>{"BAKER", "BASIN", "", "", "", "", "", ""}));
  EXPECT_EQ(Bar_Row(), 1);
}

// The first run, without keys, gives the picture to compare with; the second feeds the keys and
// must end in the same text and attributes. The F2 string is built with an explicit length of 2,
// since its first byte is NUL and a plain C string would end there and feed nothing.
TEST_F(EditorTest, KeysWithoutMeaningInMainModeChangeNothing) {
  const Dictionary d = Make_Dictionary(Records(SmallBuckets), Records({"ZEBRA"}));
  Install(d);
  ASSERT_EQ(Run(""), Ended::KeysRanOut);
  // Text and attributes are joined into one string per row, so a change of colour alone, such as a
  // moved bar, is found too.
  std::vector<std::string> before_rows;
  for (int y = 1; y <= ScreenRows; y++) before_rows.push_back(Row_Text(y) + Row_Attrs(y));
  // PgUp at the top, Home (nobody's dictionary is opened), F2, Tab, digits, Left.
  ASSERT_EQ(Run(PgUp + Home + std::string("\0<", 2) + "\t" + "5" + Left + "\x01"),
            Ended::KeysRanOut);
  for (int y = 1; y <= ScreenRows; y++)
    EXPECT_EQ(Row_Text(y) + Row_Attrs(y), before_rows[y - 1]) << "row " << y;
  EXPECT_FALSE(PersonalMode);
  Reset_Editor_State();
  EXPECT_EQ(Data(), d.Data);
}

TEST_F(EditorTest, ReadWordAtShowsKilledAndEmptyRecordsAsEmpty) {
  const Dictionary d = Make_Dictionary(
      {Record("ABACK"), Killed(4), Record(""), Record("ABBEY")}, {});
  Install(d);
  // The run is there to open the dictionary: it stops waiting for a key, and the calls below then
  // read through the state it left behind.
  ASSERT_EQ(Run(""), Ended::KeysRanOut);
  // Point the list at each record in turn, as a list of the whole area would.
  const int32_t start = static_cast<int32_t>(HeaderSize);
  // A record takes one length byte and its characters: ABACK fills 6 bytes, the killed record 5
  // and the empty one 1, which puts the next records at 6, 11 and 12 from the start of the record
  // area.
  const int32_t positions[] = {start, start + 6, start + 11, start + 12};
  // The list built at start-up leaves out killed and empty records, so it is replaced by one that
  // points at them on purpose.
  List_Clear();
  // A failed add ends the test at once, as the entry numbers used below, which count from 1, would
  // no longer match the records.
  for (int32_t p : positions) ASSERT_TRUE(List_Add_Entry(static_cast<uint32_t>(p)));
  EXPECT_EQ(Text_Bytes(Read_Word_At(1)), "ABACK");
  EXPECT_EQ(Text_Bytes(Read_Word_At(2)), "[empty]");
  EXPECT_EQ(Text_Bytes(Read_Word_At(3)), "[empty]");
  EXPECT_EQ(Text_Bytes(Read_Word_At(4)), "ABBEY");
  EXPECT_EQ(Text_Bytes(Read_Word_At(5)), "");  // beyond the list
  Write_Word_At(5, Text_Of("XXXXX"));          // beyond the list: nothing written
  Reset_Editor_State();
  EXPECT_EQ(Data(), d.Data);
}

}  // namespace
