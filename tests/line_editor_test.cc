// The line editor driven by scripted keys, read back from the headless screen.
#include <gtest/gtest.h>

#include <string>

#include "screen/console.h"
#include "screen/headless.h"
#include "screen/kit.h"

using namespace std::string_literals;

namespace {

constexpr int FieldX = 10, FieldY = 5;

std::string Row_Chars(int y, int x1, int n) {
  std::string s;
  for (int x = x1; x < x1 + n; x++) s.push_back(static_cast<char>(Con_Cell_Char(x, y)));
  return s;
}

std::string Times(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

class LineEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Start_Headless();
    Reset_Kit();
    Fill_Screen('.', 0);  // the field's blanks and the cells around it show
    Con_Set_Attr(31);
    Con_Goto_XY(FieldX, FieldY);
  }
  void TearDown() override { Reset_Kit(); }

  // One call with the keys scripted; the call must end with Enter.
  std::string Edit(const std::string& initial, int width, const std::string& keys) {
    Headless_Keys(keys);
    Text result = Text_Of("garbage");
    Edit_Line(result, static_cast<int16_t>(width), Text_Of(initial));
    EXPECT_EQ(Headless_Keys_Left(), 0);
    return Text_Bytes(result);
  }

  // A call cut off when the script runs out, to look at the field in the middle of editing.
  void Edit_Until_Keys_Run_Out(const std::string& initial, int width, const std::string& keys) {
    Headless_Keys(keys);
    Text result;
    EXPECT_THROW(Edit_Line(result, static_cast<int16_t>(width), Text_Of(initial)),
                 HeadlessKeysExhausted);
  }
};

TEST_F(LineEditorTest, KeysOnAField) {
  struct Case {
    std::string Initial;
    int Width;
    std::string Keys;
    std::string Result;
    std::string Screen;  // the row from the field's first cell on
    int P;               // editing position after Enter
  };
  const Case cases[] = {
      {"", 10, "ABC\r", "ABC", "ABC       .", 3},
      {"AC", 10, "\0KB\r"s, "ABC", "ABC       .", 2},
      {"ABC", 10, "\0G\0O\r"s, "ABC", "ABC       .", 3},
      {"ABC", 10, "\b\r", "AB", "AB        .", 2},
      {"ABCD", 10, "\0K\0K\b\r"s, "ACD", "ACD       .", 1},
      {"ABC", 10, "\0G\b\r"s, "ABC", "ABC       .", 0},
      {"", 10, "\b\r", "", "          .", 0},
      {"ABC", 10, "\0S\r"s, "ABC", "ABC       .", 3},
      {"ABC", 10, "\0G\0S\r"s, "BC", "BC        .", 0},
      {"ABC", 10, "\0G\0M\0S\r"s, "AC", "AC        .", 1},
      {"", 10, "\0S\r"s, "", "          .", 0},
      {"ABC", 10, "\0G\0K\r"s, "ABC", "ABC       .", 0},
      {"ABC", 10, "\0G\0M\0M\0M\0M\0M\r"s, "ABC", "ABC       .", 3},
      {"ABC", 10, "\x19\r", "", "          .", 0},
      {"ABC", 10, "\x19Z\r", "Z", "Z         .", 1},
      {"ABC", 10, "\x1b\t\x01\x02\x1a\x7\r", "ABC", "ABC       .", 3},
      {"ABC", 10, "\0H\0P\0I\0Q\0;\r"s, "ABC", "ABC       .", 3},
      {"", 10, "\x82\xff\x7f \r", "\x82\xff\x7f ", "\x82\xff\x7f       .", 4},
      // A full field: insert takes nothing, overwrite replaces but never appends.
      {"ABC", 3, "\0GZ\r"s, "ABC", "ABC.", 0},
      {"ABC", 3, "\0RZ\r"s, "ABC", "ABC.", 3},
      {"ABC", 3, "\0R\0KZ\r"s, "ABZ", "ABZ.", 3},
      {"ABC", 3, "\0S\r"s, "ABC", "ABC ", 3},  // the blank lands just right of the field
      // A starting text longer than the field stays whole and runs past it.
      {"ABCDEFGHIJKL", 8, "Z\r", "ABCDEFGHIJKL", "ABCDEFGHIJKL.", 12},
      {"ABCDEFGHIJKL", 8, "\0G"s + Times("\0M"s, 10) + "\r", "ABCDEFGHIJKL", "ABCDEFGHIJKL.", 8},
      {"ABCDEFGHIJKL", 8, "\0G\0O\r"s, "ABCDEFGHIJKL", "ABCDEFGHIJKL.", 12},
      {"ABCDEFGHIJKL", 8, "\0R\0GZ\r"s, "ZBCDEFGHIJKL", "ZBCDEFGHIJKL.", 1},
      {"ABCDEFGHIJKL", 8, "\x19\r", "", "        IJKL.", 0},
  };
  for (const Case& c : cases) {
    Start_Headless();
    Reset_Kit();
    Fill_Screen('.', 0);
    Con_Set_Attr(31);
    Con_Goto_XY(FieldX, FieldY);
    EditNewLine = false;
    std::string label = c.Initial + " | " + std::to_string(c.Width) + " | " + c.Keys;
    EXPECT_EQ(Edit(c.Initial, c.Width, c.Keys), c.Result) << label;
    EXPECT_EQ(Row_Chars(FieldY, FieldX, static_cast<int>(c.Screen.size())), c.Screen) << label;
    EXPECT_EQ(Con_Where_X() - FieldX, c.P) << label;
    EXPECT_EQ(Con_Where_Y(), FieldY) << label;
    EXPECT_EQ(Con_Cell_Attr(FieldX, FieldY), 31) << label;  // drawn in the caller's attribute
    EXPECT_EQ(Con.Attr, 31) << label;
  }
}

TEST_F(LineEditorTest, ThirtyOneLettersIntoThirtyColumns) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE";
  for (bool overwrite : {false, true}) {
    Start_Headless();
    Reset_Kit();
    Fill_Screen('.', 0);
    Con_Goto_XY(FieldX, FieldY);
    EditNewLine = false;
    std::string keys = (overwrite ? "\0R"s : ""s) + letters + "\r";
    EXPECT_EQ(Edit("", 30, keys), letters.substr(0, 30)) << overwrite;
    EXPECT_EQ(Row_Chars(FieldY, FieldX, 31), letters.substr(0, 30) + ".") << overwrite;
    EXPECT_EQ(Con_Where_X(), FieldX + 30) << overwrite;
  }
}

TEST_F(LineEditorTest, InsertThenOverwriteWithTheirCursorShapes) {
  Edit_Until_Keys_Run_Out("WRD", 30, "\0G\0MO"s);
  EXPECT_EQ(Row_Chars(FieldY, FieldX, 5), "WORD ");
  EXPECT_EQ(Con_Where_X(), FieldX + 2);  // on the R
  EXPECT_EQ(Con.CursorStart, 4);
  EXPECT_EQ(Con.CursorEnd, 5);

  Start_Headless();
  Con_Goto_XY(FieldX, FieldY);
  Edit_Until_Keys_Run_Out("WRD", 30, "\0G\0MO\0R\0GX"s);
  EXPECT_EQ(Row_Chars(FieldY, FieldX, 5), "XORD ");
  EXPECT_EQ(Con_Where_X(), FieldX + 1);
  EXPECT_EQ(Con.CursorStart, 1);
  EXPECT_EQ(Con.CursorEnd, 5);

  Start_Headless();
  Con_Goto_XY(FieldX, FieldY);
  EXPECT_EQ(Edit("WRD", 30, "\0G\0MO\0R\0GX\r"s), "XORD");
  EXPECT_EQ(Con.CursorStart, 4);
  EXPECT_EQ(Con.CursorEnd, 5);

  // The next call starts in insert mode again.
  Con_Goto_XY(FieldX, FieldY);
  EXPECT_EQ(Edit("AC", 30, "\0R\r"s), "AC");
  Con_Goto_XY(FieldX, FieldY);
  EXPECT_EQ(Edit("AC", 30, "\0KB\r"s), "ABC");
}

TEST_F(LineEditorTest, LineEndAfterEnterFollowsTheFlag) {
  struct Case {
    bool Clear;
    int Row;        // the field's row in a window of rows 3 to 12
    int X, Y;       // cursor afterwards, relative to the window
    int TextRow;    // the window row that holds the typed text afterwards
  };
  const Case cases[] = {
      {true, 4, FieldX + 1, 4, 4},
      {false, 4, 1, 5, 4},
      {true, 10, FieldX + 1, 10, 10},
      {false, 10, 1, 10, 9},  // the last row: the window scrolls up
  };
  for (const Case& c : cases) {
    Start_Headless();
    Reset_Kit();
    Con_Window(1, 3, 80, 12);
    Con_Goto_XY(FieldX, c.Row);
    if (c.Clear) EditNewLine = false;
    EXPECT_EQ(Edit("", 30, "A\r"), "A");
    EXPECT_TRUE(EditNewLine);
    EXPECT_EQ(Con_Where_X(), c.X) << c.Clear << c.Row;
    EXPECT_EQ(Con_Where_Y(), c.Y) << c.Clear << c.Row;
    EXPECT_EQ(Con_Cell_Char(FieldX, 2 + c.TextRow), 'A') << c.Clear << c.Row;
  }
}

TEST_F(LineEditorTest, ResultMayBeTheStartingText) {
  Text t = Text_Of("WORD");
  Headless_Keys("S\r");
  Edit_Line(t, 30, t);
  EXPECT_EQ(Text_Bytes(t), "WORDS");
}

}  // namespace
