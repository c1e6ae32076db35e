// The console model through the headless back end: window, cursor, controls, wrap and
// scroll, line insert and delete, bytes stored as written, and the scripted keyboard.
#include <gtest/gtest.h>

#include <string>

#include "screen/console.h"
#include "screen/headless.h"
#include "screen/kit.h"

using namespace std::string_literals;

namespace {

// Characters of screen row y from column x1 to x2.
std::string Row_Chars(int y, int x1, int x2) {
  std::string s;
  // Takes screen coordinates counted from 1, both ends included, not window positions: a window
  // starting at column 11 is read from x = 11.
  for (int x = x1; x <= x2; x++) s.push_back(static_cast<char>(Con_Cell_Char(x, y)));
  return s;
}

// A Text holds at most 255 characters, so longer output needs several calls; the longest here is
// 252.
void Write_Bytes(const std::string& bytes) { Con_Write(Text_Of(bytes)); }

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Start_Headless();
    Reset_Kit();
    Fill_Screen('.', 7);  // so every blank the console writes shows
  }
};

TEST_F(ConsoleTest, WindowAndCursorPositionsOutsideAreIgnored) {
  Con_Window(11, 3, 20, 5);  // 10 columns, 3 rows
  // Setting a window puts the cursor in its top left corner. Con.CurX and Con.CurY are screen
  // positions, while Con_Where_X and Con_Where_Y count from the window's corner.
  EXPECT_EQ(Con.CurX, 11);
  EXPECT_EQ(Con.CurY, 3);
  Con_Goto_XY(4, 2);
  struct Move {
    int X, Y;
  };
  const Move ignored[] = {{0, 1}, {11, 1}, {1, 0}, {1, 4}, {-1, -1}, {256 + 4, 2}};
  for (const Move& m : ignored) {
    Con_Goto_XY(m.X, m.Y);
    EXPECT_EQ(Con_Where_X(), 4) << m.X << "," << m.Y;
    EXPECT_EQ(Con_Where_Y(), 2) << m.X << "," << m.Y;
  }
  // The last position inside is accepted: column 11 + 10 - 1 = 20, row 3 + 3 - 1 = 5.
  Con_Goto_XY(10, 3);
  EXPECT_EQ(Con.CurX, 20);
  EXPECT_EQ(Con.CurY, 5);

  struct Corners {
    int X1, Y1, X2, Y2;
  };
  // Corners below 1, beyond 80 by 25, or in reversed order. A refused window must leave both the
  // old window and the cursor as they were.
  const Corners invalid[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
                             {6, 1, 5, 25},  {1, 6, 80, 5},  {-3, 1, 4, 2}};
  for (const Corners& w : invalid) {
    Con_Window(w.X1, w.Y1, w.X2, w.Y2);
    EXPECT_EQ(Con.WinX1, 11);
    EXPECT_EQ(Con.WinY2, 5);
    EXPECT_EQ(Con.CurX, 20);
  }
  // A window of a single cell is the smallest valid one.
  Con_Window(80, 25, 80, 25);
  EXPECT_EQ(Con.CurX, 80);
  EXPECT_EQ(Con.CurY, 25);
}

TEST_F(ConsoleTest, ControlCodesMoveTheCursor) {
  // Controls move the cursor without erasing. In "ab\b\bc" the letters go to columns 4 and 5, two
  // steps back lead to 4, and c replaces a, leaving "cb" with the cursor at 5. A line feed keeps
  // the column, and a backspace in column 1 stays there.
  struct Case {
    const char* Bytes;
    int X, Y;       // cursor afterwards, relative to the window
    int Bells;
    const char* Row2;  // window row 2 afterwards
  };
  // Window of 10 columns and 3 rows; every case starts at column 4 of row 2.
  const Case cases[] = {
      {"\r", 1, 2, 0, ".........."},
      {"\n", 4, 3, 0, ".........."},
      {"\b", 3, 2, 0, ".........."},
      {"\r\b", 1, 2, 0, ".........."},
      {"\a", 4, 2, 1, ".........."},
      {"\a\a\a", 4, 2, 3, ".........."},
      {"\r\n", 1, 3, 0, ".........."},
      {"ab\b\bc", 5, 2, 0, "...cb....."},
      {"xy\rz", 2, 2, 0, "z..xy....."},
      {"1234567", 1, 3, 0, "...1234567"},
  };
  for (const Case& c : cases) {
    // A fresh console per case, as the expected bell counts and row contents start from nothing.
    Start_Headless();
    Fill_Screen('.', 7);
    Con_Window(11, 3, 20, 5);
    Con_Goto_XY(4, 2);
    Write_Bytes(c.Bytes);
    EXPECT_EQ(Con_Where_X(), c.X) << c.Bytes;
    EXPECT_EQ(Con_Where_Y(), c.Y) << c.Bytes;
    EXPECT_EQ(HeadlessBells, c.Bells) << c.Bytes;
    // Window row 2 is screen row 3 + 2 - 1 = 4.
    EXPECT_EQ(Row_Chars(4, 11, 20), c.Row2) << c.Bytes;
  }
}

TEST_F(ConsoleTest, LastColumnWrapsAndBottomRowScrollsInsideTheWindow) {
  Con_Window(11, 3, 20, 5);
  Con_Set_Attr(0x1E);
  // Ten characters fill the row, and the cursor wraps as soon as the last column is written, not
  // when the next character arrives.
  Write_Bytes("AAAAAAAAAA");
  EXPECT_EQ(Con_Where_X(), 1);
  EXPECT_EQ(Con_Where_Y(), 2);
  Write_Bytes("BBBBBBBBBBCCCCCCCCC");
  // Nine Cs stop one cell short of the corner, so nothing has scrolled yet.
  EXPECT_EQ(Row_Chars(5, 11, 20), "CCCCCCCCC.");
  Write_Bytes("C");  // the bottom-right cell: the window scrolls up one row
  EXPECT_EQ(Con_Where_X(), 1);
  EXPECT_EQ(Con_Where_Y(), 3);
  Write_Bytes("D");
  EXPECT_EQ(Row_Chars(3, 11, 20), "BBBBBBBBBB");
  EXPECT_EQ(Row_Chars(4, 11, 20), "CCCCCCCCCC");
  EXPECT_EQ(Row_Chars(5, 11, 20), "D         ");
  EXPECT_EQ(Con_Cell_Attr(15, 5), 0x1E);  // the row that entered is blank in the attribute
  // Nothing outside the window moved.
  for (int y = 1; y <= 7; y++) {
    EXPECT_EQ(Con_Cell_Char(10, y), '.') << y;
    EXPECT_EQ(Con_Cell_Char(21, y), '.') << y;
  }
  EXPECT_EQ(Row_Chars(2, 1, 80), std::string(80, '.'));
  EXPECT_EQ(Row_Chars(6, 1, 80), std::string(80, '.'));

  // A line end on the last row scrolls too.
  Con_Write_Line_End();
  EXPECT_EQ(Row_Chars(3, 11, 20), "CCCCCCCCCC");
  EXPECT_EQ(Row_Chars(4, 11, 20), "D         ");
  EXPECT_EQ(Con_Where_X(), 1);
  EXPECT_EQ(Con_Where_Y(), 3);
}

TEST_F(ConsoleTest, FullScreenBottomRightCellScrollsTheScreen) {
  Con_Goto_XY(80, 24);
  // Wrapping from row 24 to row 25 needs no scroll; the same step from row 25 below does, and
  // lifts X to row 23 and Y to row 24.
  Write_Bytes("X");
  EXPECT_EQ(Con_Where_X(), 1);
  EXPECT_EQ(Con_Where_Y(), 25);
  Con_Goto_XY(80, 25);
  Write_Bytes("Y");
  EXPECT_EQ(Con_Cell_Char(80, 23), 'X');
  EXPECT_EQ(Con_Cell_Char(80, 24), 'Y');
  EXPECT_EQ(Row_Chars(25, 1, 80), std::string(80, ' '));
  EXPECT_EQ(Con_Where_Y(), 25);
}

TEST_F(ConsoleTest, InsertDeleteAndClearWorkOnTheWindowOnly) {
  struct Case {
    const char* Name;
    void (*Op)();
    const char* Rows[4];  // the window's rows afterwards
    int BlankX, BlankY;   // a cell the operation blanked
  };
  const Case cases[] = {
      {"insert", Con_Insert_Line, {"AAAAAA", "      ", "BBBBBB", "CCCCCC"}, 36, 12},
      {"delete", Con_Delete_Line, {"AAAAAA", "CCCCCC", "DDDDD.", "      "}, 36, 14},
      {"clear eol", Con_Clear_Eol, {"AAAAAA", "BB    ", "CCCCCC", "DDDDD."}, 36, 12},
      {"clear window", Con_Clear_Window, {"      ", "      ", "      ", "      "}, 31, 11},
  };
  for (const Case& c : cases) {
    Start_Headless();
    Fill_Screen('.', 7);
    Con_Window(31, 11, 36, 14);
    // 23 characters for 24 cells: filling the last one would scroll the window, so it keeps its
    // dot, seen as "DDDDD." in the expected rows.
    Write_Bytes("AAAAAABBBBBBCCCCCCDDDDD");
    Con_Goto_XY(3, 2);
    // Changed after the text is written, so a blanked cell can be told from an old one by its
    // attribute.
    Con_Set_Attr(0x4F);
    c.Op();
    for (int r = 0; r < 4; r++) EXPECT_EQ(Row_Chars(11 + r, 31, 36), c.Rows[r]) << c.Name << r;
    // Clearing the window sends the cursor to its corner; the other three operations leave it
    // where it was.
    if (c.Op == Con_Clear_Window) {
      EXPECT_EQ(Con_Where_X(), 1) << c.Name;
      EXPECT_EQ(Con_Where_Y(), 1) << c.Name;
    } else {
      EXPECT_EQ(Con_Where_X(), 3) << c.Name;
      EXPECT_EQ(Con_Where_Y(), 2) << c.Name;
    }
    EXPECT_EQ(Con_Cell_Attr(c.BlankX, c.BlankY), 0x4F) << c.Name;  // in the current attribute
    // Looks at the ring of cells around the window, which must still hold the fill character.
    for (int y = 10; y <= 15; y++) {
      EXPECT_EQ(Con_Cell_Char(30, y), '.') << c.Name;
      EXPECT_EQ(Con_Cell_Char(37, y), '.') << c.Name;
    }
    EXPECT_EQ(Row_Chars(10, 31, 36), "......") << c.Name;
    EXPECT_EQ(Row_Chars(15, 31, 36), "......") << c.Name;
  }
}

TEST_F(ConsoleTest, EveryByteButTheFourControlsIsStoredAsWritten) {
  Con_Set_Attr(0x1F);
  std::string all;
  for (int c = 0; c < 256; c++) {
    if (c != 7 && c != 8 && c != 10 && c != 13) all.push_back(static_cast<char>(c));
  }
  Write_Bytes(all);  // 252 cells: rows 1 to 4
  for (size_t i = 0; i < all.size(); i++) {
    // Index 79 is column 80 of row 1, and index 80 is column 1 of row 2.
    int x = static_cast<int>(i % 80) + 1, y = static_cast<int>(i / 80) + 1;
    EXPECT_EQ(Con_Cell_Char(x, y), static_cast<uint8_t>(all[i])) << i;
    EXPECT_EQ(Con_Cell_Attr(x, y), 0x1F) << i;
  }
  // 252 cells are three full rows of 80 and 12 more, which leaves the cursor in column 13 of row
  // 4.
  EXPECT_EQ(Con_Where_X(), 253 - 240);
  EXPECT_EQ(Con_Where_Y(), 4);
  EXPECT_EQ(HeadlessBells, 0);

  // A killed word and an escape sequence are cells, not controls.
  Con_Goto_XY(1, 10);
  // The s suffix keeps the closing zero byte, which a plain C string would lose; nine bytes fill
  // columns 1 to 9.
  Write_Bytes("\xFF\xFF\xFF\x1B[2J\x9B\x00"s);
  EXPECT_EQ(Row_Chars(10, 1, 8), "\xFF\xFF\xFF\x1B[2J\x9B");
  EXPECT_EQ(Con_Cell_Char(9, 10), 0);
  EXPECT_EQ(Con_Where_X(), 10);
}

TEST_F(ConsoleTest, CharAtCursorAndCellsOffTheScreen) {
  Con_Window(5, 5, 20, 10);
  Con_Goto_XY(2, 3);
  Write_Bytes("Q");
  // Writing Q moved the cursor on to column 3, so it has to go back before the character under it
  // is read.
  Con_Goto_XY(2, 3);
  EXPECT_EQ(Con_Char_At_Cursor(), 'Q');
  EXPECT_EQ(Char_At_Cursor(), 'Q');
  // Window position 2, 3 in a window starting at 5, 5 is screen cell 6, 7.
  EXPECT_EQ(Con_Cell_Char(6, 7), 'Q');
  // Cells off the screen can be assigned to as well, but the value must not be kept: the next read
  // off the screen gives 0.
  Con_Cell_Char(0, 1) = 'Z';
  Con_Cell_Attr(81, 25) = 'Z';
  EXPECT_EQ(Con_Cell_Char(0, 1), 0);
  EXPECT_EQ(Con_Cell_Attr(1, 26), 0);
}

TEST_F(ConsoleTest, KeysComeFromTheScriptAndRunOut) {
  EXPECT_FALSE(Con_Key_Pressed());
  Headless_Keys("a");
  // An extended key comes as two bytes, 0 and then its code, here H = 72. The explicit length is
  // needed because the text begins with a zero byte. A second call appends to the script, so three
  // bytes are waiting.
  Headless_Keys(std::string_view("\0H", 2));
  EXPECT_EQ(Headless_Keys_Left(), 3);
  EXPECT_TRUE(Con_Key_Pressed());
  EXPECT_EQ(Con_Read_Key(), 'a');
  EXPECT_EQ(Con_Read_Key(), 0);
  EXPECT_TRUE(Con_Key_Pressed());
  EXPECT_EQ(Con_Read_Key(), 72);
  EXPECT_FALSE(Con_Key_Pressed());
  EXPECT_EQ(Headless_Keys_Left(), 0);
  // Reading past the end of the script throws instead of waiting, so a run that asks for too many
  // keys ends.
  EXPECT_THROW(Con_Read_Key(), HeadlessKeysExhausted);
}

}  // namespace
