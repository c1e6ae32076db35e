// LEXIMEND's word operations run through the key loop: Ins with its cleaning, the look-up
// in the bucket and the unsorted area, the notices in the legend area, Enter in place or
// as kill and add, Del. Every case checks the data file byte for byte and the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/words.h"
#include "tests/editor_fixture.h"

using namespace edtest;

namespace {

const std::string K5 = Killed(5);

// Section A of the test dictionary, then B, then one unsorted word.
std::vector<std::string> Buckets() {
  return {Record("A"), Record("ABACK"), Record("ABBEY"), Record("ACORN"), Record("BAKER")};
}
std::vector<std::string> Unsorted() { return {Record("ZEBRA")}; }

std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }
std::string Pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// The legend area (columns 45..74 of rows 15..17): text and attributes.
struct Legend {
  std::string Row15, Row16, Row17, Attr15, Attr16, Attr17;
};
Legend Legend_Area() {
  return {Row_Bytes(15, 45, 74), Row_Bytes(16, 45, 74), Row_Bytes(17, 45, 74),
          Row_Attrs(15, 45, 74), Row_Attrs(16, 45, 74), Row_Attrs(17, 45, 74)};
}

void Expect_Added_Notice(const std::string& word) {
  Legend l = Legend_Area();
  EXPECT_EQ(l.Row15, Pad(word + " added.", 30));
  EXPECT_EQ(l.Attr15, std::string(word.size(), 'W') + std::string(30 - word.size(), '.'));
  EXPECT_EQ(l.Row16, Pad("Press any key.", 30));
  EXPECT_EQ(l.Row17, Blanks(30));
  EXPECT_EQ(l.Attr16 + l.Attr17, std::string(60, '.'));
}

void Expect_Exists_Notice() {
  Legend l = Legend_Area();
  EXPECT_EQ(l.Row15, "  Word already exists in main ");
  EXPECT_EQ(l.Row16, "  dictionary!  Press any key. ");
  EXPECT_EQ(l.Row17, Blanks(30));
  EXPECT_EQ(l.Attr15 + l.Attr16 + l.Attr17, std::string(90, '.'));
}

void Expect_Main_Legends() {
  EXPECT_EQ(Legend_Text(15), "ENTER Edit Word  INS Add Word");
  EXPECT_EQ(Legend_Text(16), "A-Z,! Section    DEL Kill Word");
  EXPECT_EQ(Legend_Text(17), "HOME  Personal Dictionaries");
}

// Ins cases: what is typed, what the look-up finds, and what the data file gains.
struct InsCase {
  const char* Name;
  Dictionary Dict;
  std::string Typed;
  enum { Added, Exists, Nothing } Outcome;
  std::string Appended;  // the word whose record is appended
};

TEST_F(EditorTest, InsLooksTheWordUpAndAppendsItWhenNew) {
  const InsCase cases[] = {
      {"letters, apostrophe and hyphen are kept, upper-cased",
       Make_Dictionary(Buckets(), Unsorted()), "don't-stop 42", InsCase::Added, "DON'T-STOP"},
      {"only digits and blanks: nothing", Make_Dictionary(Buckets(), Unsorted()), "42 17",
       InsCase::Nothing, ""},
      {"nothing typed: nothing", Make_Dictionary(Buckets(), Unsorted()), "", InsCase::Nothing, ""},
      {"already in its bucket", Make_Dictionary(Buckets(), Unsorted()), "abbey", InsCase::Exists,
       ""},
      {"already in the unsorted area", Make_Dictionary(Buckets(), Unsorted()), "Zebra",
       InsCase::Exists, ""},
      {"a one-letter word found in bucket AAA", Make_Dictionary(Buckets(), Unsorted()), "a",
       InsCase::Exists, ""},
      {"a new one-letter word is stored unpadded", Make_Dictionary(Buckets(), Unsorted()), "i",
       InsCase::Added, "I"},
      {"a prefix with no bucket, after a sort", Make_Dictionary(Buckets(), {}), "quartz",
       InsCase::Added, "QUARTZ"},
      {"a duplicate behind a killed record in its bucket is not seen",
       With_Killed(Make_Dictionary(Records({"ABACK", "ABBAS", "ABBEY", "BAKER"})), "ABBAS"),
       "abbey", InsCase::Added, "ABBEY"},
      {"the unsorted walk goes on past killed records",
       Make_Dictionary(Buckets(), {K5, Record("QUILT")}), "quilt", InsCase::Exists, ""},
      {"a word whose slot lies outside the index: the unsorted area only",
       Make_Dictionary(Buckets(), {Record("-ISH")}), "-ish", InsCase::Exists, ""},
      {"a new word whose slot lies outside the index is appended",
       Make_Dictionary(Buckets(), Unsorted()), "'tis", InsCase::Added, "'TIS"},
      {"a duplicate of a word whose key has no bucket of its own",
       Make_Dictionary(Buckets(), {Record("O'CLOCK")}), "o'clock", InsCase::Exists, ""},
  };
  for (const InsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Dictionary& d = c.Dict;
    Install(d);
    // Up to the wait of the notice (or, with no notice, back in the key loop).
    ASSERT_EQ(Run(Ins + c.Typed + Enter), Ended::KeysRanOut);
    if (c.Outcome == InsCase::Added) Expect_Added_Notice(c.Appended);
    if (c.Outcome == InsCase::Exists) Expect_Exists_Notice();
    if (c.Outcome == InsCase::Nothing) {
      Expect_Main_Legends();
      EXPECT_EQ(Bar_Row(), 1);
    }
    Reset_Editor_State();
    EXPECT_EQ(Data(), c.Outcome == InsCase::Added ? d.Data + Record(c.Appended) : d.Data);
    EXPECT_EQ(Index(), d.Index);

    // A key dismisses the notice; the legends and the list come back.
    if (c.Outcome != InsCase::Nothing) {
      Install(d);
      ASSERT_EQ(Run(Ins + c.Typed + Enter + "x"), Ended::KeysRanOut);
      Expect_Main_Legends();
      EXPECT_EQ(Bar_Row(), 1);
    }
  }
}

// A data file that ends in a record cut short (a write stopped half-way by a kill or a
// crash): the added word is written where that record began, whole and reachable by the
// unsorted walk, instead of after it, where it would be read as the missing characters.
// A cut record of the new word's own length, whose characters begin the new word, leaves
// a file that still begins with every old byte.
TEST_F(EditorTest, InsAfterARecordCutShortAtTheEndOfTheFile) {
  const Dictionary d = Make_Dictionary(Buckets(), Unsorted());
  for (const std::string& cut : {Record("QUOKKA").substr(0, 4), Record("QUOKKA").substr(0, 1),
                                 Record("GNU").substr(0, 1), Record("GNU").substr(0, 3)}) {
    SCOPED_TRACE(std::to_string(cut.size()) + " bytes of a cut record");
    Install({d.Index, d.Data + cut});
    ASSERT_EQ(Run(Ins + "gnu" + Enter), Ended::KeysRanOut);
    Expect_Added_Notice("GNU");
    Reset_Editor_State();
    EXPECT_EQ(Data(), d.Data + Record("GNU"));
    // In section "!", a row that showed the cut record shows the new word (a record of
    // no characters at all was not listed).
    Install({d.Index, d.Data + cut});
    ASSERT_EQ(Run("!" + Ins + "gnu" + Enter + " "), Ended::KeysRanOut);
    EXPECT_EQ(List_Words()[1], cut.size() > 1 ? "GNU" : "");
    Reset_Editor_State();
    // Added again: now found in the unsorted area.
    ASSERT_EQ(Run(Ins + "gnu" + Enter), Ended::KeysRanOut);
    Expect_Exists_Notice();
    Reset_Editor_State();
    EXPECT_EQ(Data(), d.Data + Record("GNU"));
  }
}

TEST_F(EditorTest, InsPromptsInTheLegendArea) {
  Install(Make_Dictionary(Buckets(), Unsorted()));
  ASSERT_EQ(Run(Ins + "ab"), Ended::KeysRanOut);
  Legend l = Legend_Area();
  EXPECT_EQ(l.Row15, "Enter new word to add:        ");
  EXPECT_EQ(l.Attr15, std::string(30, '.'));
  EXPECT_EQ(l.Row16, Pad("ab", 30));  // the field, as typed so far
  EXPECT_EQ(l.Attr16, std::string(30, 'H'));
  EXPECT_EQ(l.Row17, Blanks(30));
  EXPECT_EQ(l.Attr17, std::string(30, '.'));
  EXPECT_EQ(Con.CurX, 47);  // after the typed text
  EXPECT_EQ(Con.CurY, 16);
}

TEST_F(EditorTest, AnExtendedKeyOnlyDismissesTheNotice) {
  const Dictionary d = Make_Dictionary(Buckets(), Unsorted());
  for (const std::string& key : {Down, Del, std::string(Esc)}) {
    Install(d);
    ASSERT_EQ(Run(Ins + "abbey" + Enter + key), Ended::KeysRanOut);
    EXPECT_EQ(Bar_Row(), 1);
    EXPECT_EQ(CursorRow, 1);
    EXPECT_EQ(List_Words()[0], "A");  // Del did not kill it
    Expect_Main_Legends();
    Reset_Editor_State();
    EXPECT_EQ(Data(), d.Data);
  }
}

TEST_F(EditorTest, AnAddedWordIsListedInSectionUnsorted) {
  const Dictionary d = Make_Dictionary(Buckets(), Unsorted());
  Install(d);
  ASSERT_EQ(Run(Ins + "newt" + Enter + " " + "!"), Ended::KeysRanOut);
  EXPECT_EQ(List_Words(), (std::vector<std::string>{"ZEBRA", "NEWT", "", "", "", "", "", ""}));
  EXPECT_EQ(Status_Text(), "Current Dictionary Section: Unsorted Words");
  Reset_Editor_State();
  EXPECT_EQ(Data(), d.Data + Record("NEWT"));
}

// Enter and Del cases on the entry at the bar (after `Move` keys).
struct EditCase {
  const char* Name;
  std::string Keys;                     // from the start of the run
  std::vector<std::string> NewBuckets;  // the bucket area afterwards
  std::string Appended;                 // the record appended, if any
  std::vector<std::string> Listed;      // the list window afterwards
  int Bar;                              // the bar's row afterwards
  bool AddedNotice;
};

TEST_F(EditorTest, EnterEditsInPlaceOrKillsAndAdds) {
  const std::vector<std::string> words = {"A", "ABACK", "ABBEY", "ACORN", "BAKER"};
  const std::string EnterOn3 = Down + Down + Enter;  // edit ABBEY
  const EditCase cases[] = {
      {"fourth character changed, same length: in place",
       EnterOn3 + "\b\bOT" + Enter,
       Records({"A", "ABACK", "ABBOT", "ACORN", "BAKER"}),
       "",
       {"A", "ABACK", "ABBOT", "ACORN"},
       3,
       false},
      {"Enter, Enter: rewritten unchanged",
       EnterOn3 + Enter,
       Records(words),
       "",
       {"A", "ABACK", "ABBEY", "ACORN"},
       3,
       false},
      {"length changed: killed and added",
       EnterOn3 + "S" + Enter,
       {Record("A"), Record("ABACK"), K5, Record("ACORN"), Record("BAKER")},
       Record("ABBEYS"),
       {"A", "ABACK", "[empty]", "ACORN"},
       3,
       true},
      {"a first-three character changed, same length: killed and added",
       EnterOn3 + Left + Left + Left + "\bX" + Enter,
       {Record("A"), Record("ABACK"), K5, Record("ACORN"), Record("BAKER")},
       Record("AXBEY"),
       {"A", "ABACK", "[empty]", "ACORN"},
       3,
       true},
      {"the edited text is taken as typed, not cleaned",
       EnterOn3 + "\b\b\b\bbay 1" + Enter,
       {Record("A"), Record("ABACK"), K5, Record("ACORN"), Record("BAKER")},
       Record("Abay 1"),
       {"A", "ABACK", "[empty]", "ACORN"},
       3,
       true},
      {"every character deleted: killed, nothing added",
       EnterOn3 + CtrlY + Enter,
       {Record("A"), Record("ABACK"), K5, Record("ACORN"), Record("BAKER")},
       "",
       {"A", "ABACK", "[empty]", "ACORN"},
       3,
       false},
      {"edited into a word the dictionary has: killed, not added",
       Down + Enter + CtrlY + "ACORN" + Enter + " ",
       {Record("A"), K5, Record("ABBEY"), Record("ACORN"), Record("BAKER")},
       "",
       {"A", "[empty]", "ABBEY", "ACORN"},
       2,
       false},
      {"Enter on [empty] does nothing",
       Down + Del + Enter + Down,
       {Record("A"), K5, Record("ABBEY"), Record("ACORN"), Record("BAKER")},
       "",
       {"A", "[empty]", "ABBEY", "ACORN"},
       3,
       false},
      {"Del kills in place",
       Down + Down + Del,
       {Record("A"), Record("ABACK"), K5, Record("ACORN"), Record("BAKER")},
       "",
       {"A", "ABACK", "[empty]", "ACORN"},
       3,
       false},
      {"Del twice: the second changes nothing",
       Down + Down + Del + Del,
       {Record("A"), Record("ABACK"), K5, Record("ACORN"), Record("BAKER")},
       "",
       {"A", "ABACK", "[empty]", "ACORN"},
       3,
       false},
      {"Del on a one-letter word",
       Del,
       {Killed(1), Record("ABACK"), Record("ABBEY"), Record("ACORN"), Record("BAKER")},
       "",
       {"[empty]", "ABACK", "ABBEY", "ACORN"},
       1,
       false},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Dictionary d = Make_Dictionary(Records(words));
    Install(d);
    ASSERT_EQ(Run(c.Keys), Ended::KeysRanOut);
    if (c.AddedNotice) {
      Expect_Added_Notice(c.Appended.substr(1));
    } else {
      std::vector<std::string> expect = c.Listed;
      expect.resize(ListRows);
      EXPECT_EQ(List_Words(), expect);
      EXPECT_EQ(Bar_Row(), c.Bar);
      Expect_Main_Legends();
    }
    Reset_Editor_State();
    std::string expect_data = Make_Dictionary(c.NewBuckets).Data + c.Appended;
    EXPECT_EQ(Data(), expect_data);
    EXPECT_EQ(Index(), d.Index);

    if (c.AddedNotice) {  // after the notice the list shows the old entry as [empty]
      Install(d);
      ASSERT_EQ(Run(c.Keys + " "), Ended::KeysRanOut);
      std::vector<std::string> expect = c.Listed;
      expect.resize(ListRows);
      EXPECT_EQ(List_Words(), expect);
      EXPECT_EQ(Bar_Row(), c.Bar);
    }
  }
}

TEST_F(EditorTest, EditingAWordLongerThanItsRowLeavesTheListInPlace) {
  // The line editor shows its starting text as the console writes it: a word longer
  // than its row runs on past the window's last column, and a line feed in a word moves
  // on to the next row (on the last row it scrolls the window). The list is the same
  // afterwards either way.
  struct Case {
    const char* Name;
    std::string Word;
    int Row;
  };
  const Case cases[] = {
      {"35 characters on row 1", "AB" + std::string(33, 'A'), 1},
      {"35 characters on row 8", "ABZ" + std::string(32, 'W'), 8},
      {"a line feed on row 3", std::string("AB\x0A" "CD"), 3},
      {"a line feed on row 8", std::string("AB\x0A" "CD"), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int row = c.Row;
    std::vector<std::string> words;
    for (int i = 0; i < 9; i++) words.push_back(std::string("ABA") + static_cast<char>('A' + i));
    words[row - 1] = c.Word;
    words.push_back("BAKER");
    const Dictionary d = Make_Dictionary(Records(words));
    Install(d);
    std::string keys;
    for (int i = 1; i < row; i++) keys += Down;
    ASSERT_EQ(Run(keys + Enter + Enter), Ended::KeysRanOut);  // rewritten unchanged
    std::vector<std::string> expect;
    for (int i = 0; i < ListRows; i++) expect.push_back(words[i].substr(0, 31));
    EXPECT_EQ(List_Words(), expect);
    EXPECT_EQ(Bar_Row(), row);
    EXPECT_EQ(TopOffset, 0);
    for (int y = ListWinY1; y <= ListWinY2; y++) EXPECT_EQ(Row_Bytes(y, 37, 37), " ");
    Reset_Editor_State();
    EXPECT_EQ(Data(), d.Data);
  }
}

TEST_F(EditorTest, EnterAndDelOnAnEmptyList) {
  const Dictionary d = Make_Dictionary(Records({"ABACK", "DELTA"}));
  // Section C lists nothing: Del writes nothing, Enter adds what is typed, as typed.
  Install(d);
  ASSERT_EQ(Run("C" + Del + Enter + Enter), Ended::KeysRanOut);
  EXPECT_EQ(ListCount, 0);
  EXPECT_EQ(Bar_Row(), 1);
  Reset_Editor_State();
  EXPECT_EQ(Data(), d.Data);

  Install(d);
  ASSERT_EQ(Run("C" + Enter + "Cider" + Enter), Ended::KeysRanOut);
  Expect_Added_Notice("Cider");
  Reset_Editor_State();
  EXPECT_EQ(Data(), d.Data + Record("Cider"));
}

TEST_F(EditorTest, CleanNewWordKeepsLettersApostropheAndHyphen) {
  struct Case {
    std::string In, Out;
  };
  const Case cases[] = {
      {"DON'T-STOP 42", "DON'T-STOP"},
      {"A B\tC", "ABC"},
      {"123", ""},
      {"\x8E\x99Z", "Z"},
      {"^\\0F", "F"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Text_Bytes(Clean_New_Word(Text_Of(c.In))), c.Out) << c.In;
}

}  // namespace
