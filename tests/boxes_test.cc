// Boxes and their shadows, the fill, cursor shapes and the screen save slots, read back
// from the headless screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/runstop.h"
#include "screen/console.h"
#include "screen/headless.h"
#include "screen/kit.h"

namespace {

// A background of varied characters, so a shadow that kept the wrong one shows.
uint8_t Background(int x, int y) { return static_cast<uint8_t>('A' + (x * 7 + y * 3) % 26); }

// Expected_Cell counts on this picture: it takes the character from Background and the attribute 7
// for cells the box leaves alone, so the two must change together. Coordinates are those of the
// whole screen from 1, whatever window is set.
void Paint_Background() {
  for (int y = 1; y <= ScreenRows; y++) {
    for (int x = 1; x <= ScreenCols; x++) {
      Con_Cell_Char(x, y) = Background(x, y);
      Con_Cell_Attr(x, y) = 7;
    }
  }
}

// A screen whose every cell says which scene it belongs to.
void Paint_Scene(uint8_t ch, uint8_t attr) {
  for (int y = 1; y <= ScreenRows; y++) {
    for (int x = 1; x <= ScreenCols; x++) {
      // The sum modulo 3 varies the character within a scene, so a picture put back shifted by a
      // column shows as well. The scenes painted here start at 'a', 'm' and 'x' and so use a..c,
      // m..o and x..z, which share no character.
      Con_Cell_Char(x, y) = static_cast<uint8_t>(ch + (x + y) % 3);
      Con_Cell_Attr(x, y) = attr;
    }
  }
}

// Starts a test on a fresh headless screen with the kit reset. With StopThrows set, code that ends
// the program arrives as a ProgramExit exception, which the tests of fatal errors catch to read
// the exit code.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Start_Headless();
    Reset_Kit();
    StopThrows = true;
  }
  void TearDown() override {
    Reset_Kit();
    // A test may have pointed this at a string of its own, which is gone once the test's body has
    // ended.
    OutCapture = nullptr;
  }
};

// W counts both frame columns, but H counts the inner rows only: the frame takes H + 2 rows, from
// Y to Y + H + 1, and the shadow adds a row below and two columns on the right.
struct BoxCase {
  int WX1, WY1, WX2, WY2;  // window
  int X, Y, W, H;          // box, relative to the window
};

// What a cell holds after the box: the frame in 1, shadow cells with the background's
// character in 8, everything else untouched.
void Expected_Cell(const BoxCase& b, int sx, int sy, uint8_t& ch, uint8_t& attr) {
  // From screen to window coordinates: in a window starting at 5,3 the screen cell 6,4 is 2,2.
  int cx = sx - b.WX1 + 1, cy = sy - b.WY1 + 1;
  int left = b.X, right = b.X + b.W - 1;
  ch = Background(sx, sy);
  attr = 7;
  bool on_frame_cols = cx >= left && cx <= right;
  bool on_right_shadow = cx == right + 1 || cx == right + 2;
  if (cy == b.Y && on_frame_cols) {
    ch = cx == left ? 218 : cx == right ? 191 : 196;
    attr = 1;
  } else if (cy > b.Y && cy <= b.Y + b.H && on_frame_cols) {
    ch = (cx == left || cx == right) ? 179 : ' ';
    attr = 1;
  } else if (cy == b.Y + b.H + 1 && on_frame_cols) {
    ch = cx == left ? 192 : cx == right ? 217 : 196;
    attr = 1;
  } else if (cy > b.Y && cy <= b.Y + b.H + 1 && on_right_shadow) {
    // Only the attribute changes, so ch keeps the background's character. The side shadow starts
    // one row below the top edge: for the box 4,4,72,4 it covers columns 76 and 77 in rows 5 to 9.
    attr = 8;
  } else if (cy == b.Y + b.H + 2 && cx >= left + 2 && cx <= right + 2) {
    // The bottom shadow is as wide as the box but moved two columns right: for the box 4,4,72,4 it
    // is row 10, columns 6 to 77.
    attr = 8;
  }
}

TEST_F(KitTest, BoxFrameAndShadowOverText) {
  const BoxCase cases[] = {
      {1, 1, 80, 25, 4, 4, 72, 4},   // the editor's banner box
      {1, 1, 80, 25, 3, 12, 36, 8},
      {1, 1, 80, 25, 43, 13, 34, 5},
      {1, 1, 80, 25, 18, 9, 43, 6},
      {1, 1, 80, 25, 10, 5, 2, 0},   // corners only, bottom edge right below the top
      {1, 1, 80, 25, 1, 1, 2, 3},
      {5, 3, 70, 22, 2, 2, 10, 3},   // inside a smaller window
  };
  for (const BoxCase& b : cases) {
    Start_Headless();
    Paint_Background();
    Con_Window(b.WX1, b.WY1, b.WX2, b.WY2);
    // An attribute that occurs nowhere in the expected picture, so a box drawn in the caller's
    // colour instead of its own would fail.
    Con_Set_Attr(0x4E);
    Draw_Box(static_cast<uint8_t>(b.X), static_cast<uint8_t>(b.Y), static_cast<uint8_t>(b.W),
             static_cast<uint8_t>(b.H));
    std::string where = std::to_string(b.X) + "," + std::to_string(b.Y) + "," +
                        std::to_string(b.W) + "," + std::to_string(b.H);
    // Both loops stop at five wrong cells, so a box that is off by a column doesn't report
    // hundreds of them.
    int wrong = 0;
    for (int y = 1; y <= ScreenRows && wrong < 5; y++) {
      for (int x = 1; x <= ScreenCols && wrong < 5; x++) {
        uint8_t ch, attr;
        Expected_Cell(b, x, y, ch, attr);
        if (Con_Cell_Char(x, y) != ch || Con_Cell_Attr(x, y) != attr) {
          wrong++;
          ADD_FAILURE() << where << " cell " << x << "," << y << ": " << int(Con_Cell_Char(x, y))
                        << "/" << int(Con_Cell_Attr(x, y)) << " instead of " << int(ch) << "/"
                        << int(attr);
        }
      }
    }
    // The cursor is left one past the last cell of the bottom shadow: for the box 4,4,72,4 that is
    // column 78 of row 10.
    EXPECT_EQ(Con_Where_X(), b.X + b.W + 2) << where;
    EXPECT_EQ(Con_Where_Y(), b.Y + b.H + 2) << where;
    EXPECT_EQ(Con.Attr, 8) << where;
  }
}

// A shadow cell is written back through the console, so a control code lying under the
// shadow acts as a control instead of being dimmed.
TEST_F(KitTest, ShadowOverControlCodesActsOnThem) {
  Fill_Screen('.', 7);
  Con_Cell_Char(16, 6) = 7;   // right shadow of the side row: a bell, twice, cursor stays
  Con_Cell_Char(16, 7) = 13;  // right shadow of the bottom edge: back to column 1
  Con_Cell_Char(14, 8) = 8;   // bottom shadow: back one column each time it is met
  // The bottom shadow takes six steps from column 12. The first two dim 12 and 13; the third meets
  // the 8 in column 14 and goes back to 13; the fourth dims 13 again, the fifth goes back once
  // more and the sixth ends on 14. Columns 15 to 17 are never reached.
  Draw_Box(10, 5, 6, 1);      // shadows on rows 6 and 7 (columns 16, 17) and row 8 (12..17)

  EXPECT_EQ(HeadlessBells, 2);
  struct Cell {
    int X, Y;
    uint8_t Ch, Attr;
  };
  const Cell cells[] = {
      {16, 6, 7, 7},    {17, 6, '.', 7},  // the bell wrote nothing, so nothing was dimmed
      {16, 7, 13, 7},   {17, 7, '.', 7},  // after the 13 the second cell was column 1
      {1, 7, '.', 8},   {2, 7, '.', 7},
      {12, 8, '.', 8},  {13, 8, '.', 8},  {14, 8, 8, 7},  {15, 8, '.', 7},
  };
  for (const Cell& c : cells) {
    EXPECT_EQ(Con_Cell_Char(c.X, c.Y), c.Ch) << c.X << "," << c.Y;
    EXPECT_EQ(Con_Cell_Attr(c.X, c.Y), c.Attr) << c.X << "," << c.Y;
  }
  // The last bottom-shadow cell was the backspace's: the cursor stands on it.
  EXPECT_EQ(Con_Where_X(), 14);
  EXPECT_EQ(Con_Where_Y(), 8);
}

TEST_F(KitTest, FillPaintsEveryCellAndLeavesTheConsoleState) {
  for (uint8_t mode : {uint8_t{3}, uint8_t{7}}) {
    Start_Headless();
    Con.VideoMode = mode;
    // A window smaller than the screen, with the cursor and attribute set to values of their own:
    // the fill must reach the cells outside the window too, and leave these settings as they are.
    Con_Window(5, 5, 30, 12);
    Con_Goto_XY(7, 3);
    Con_Set_Attr(0x1E);
    Fill_Screen(176, 7);
    // The image holds two bytes a cell, the character and then its attribute, hence the step of 2.
    for (int i = 0; i < ScreenBytes; i += 2) {
      ASSERT_EQ(Con.Image[i], 176) << int(mode) << " " << i;
      ASSERT_EQ(Con.Image[i + 1], 7) << int(mode) << " " << i;
    }
    EXPECT_EQ(Con.WinX1, 5);
    EXPECT_EQ(Con.WinY2, 12);
    EXPECT_EQ(Con_Where_X(), 7);
    EXPECT_EQ(Con_Where_Y(), 3);
    EXPECT_EQ(Con.Attr, 0x1E);
  }
}

TEST_F(KitTest, CursorShapes) {
  struct Case {
    const char* Name;
    void (*Set)();
    uint8_t Start, End;
  };
  const Case cases[] = {{"normal", Cursor_Normal, 6, 7},
                        {"hidden", Cursor_Hidden, 14, 0},
                        {"insert", Cursor_Insert, 4, 5},
                        {"overwrite", Cursor_Overwrite, 1, 5}};
  for (const Case& c : cases) {
    // A shape that none of the cases expects, so a function that sets nothing can't pass on what
    // the one before it left.
    Con_Set_Cursor_Shape(9, 9);
    c.Set();
    EXPECT_EQ(Con.CursorStart, c.Start) << c.Name;
    EXPECT_EQ(Con.CursorEnd, c.End) << c.Name;
  }
}

TEST_F(KitTest, RestoreBringsBackScreenWindowCursorAndAttribute) {
  for (uint8_t mode : {uint8_t{3}, uint8_t{7}}) {
    Start_Headless();
    Con.VideoMode = mode;
    Paint_Scene('a', 0x17);
    Con_Window(10, 5, 50, 20);
    Con_Goto_XY(3, 4);
    Con_Set_Attr(0x1E);
    uint8_t before[ScreenBytes];
    std::memcpy(before, Con.Image, ScreenBytes);
    Save_Screen(4);
    ASSERT_NE(ScreenSlots[4], nullptr);
    EXPECT_EQ(std::memcmp(before, Con.Image, ScreenBytes), 0);  // saving changes nothing
    EXPECT_EQ(Con_Where_X(), 3);

    // The whole screen as window, so that the box really overwrites cells of the picture; then
    // window, cursor and attribute are all moved away from their saved values, so that each has to
    // be brought back.
    Con_Window(1, 1, 80, 25);
    Draw_Box(18, 9, 43, 6);
    Con_Window(2, 2, 9, 9);
    Con_Goto_XY(5, 5);
    Con_Set_Attr(0x70);
    Restore_Screen(4);

    EXPECT_EQ(std::memcmp(before, Con.Image, ScreenBytes), 0) << int(mode);
    EXPECT_EQ(Con.WinX1, 10);
    EXPECT_EQ(Con.WinY1, 5);
    EXPECT_EQ(Con.WinX2, 50);
    EXPECT_EQ(Con.WinY2, 20);
    // CurX and CurY count from the screen's corner, while Con_Goto_XY counts from the window's: 10
    // + 3 - 1 = 12 and 5 + 4 - 1 = 8.
    EXPECT_EQ(Con.CurX, 12);
    EXPECT_EQ(Con.CurY, 8);
    EXPECT_EQ(Con.Attr, 0x1E);
    EXPECT_EQ(ScreenSlots[4], nullptr);

    Save_Screen(4);  // empty again, so it can be saved anew
    EXPECT_NE(ScreenSlots[4], nullptr);
    // The save just made leaves slot 4 occupied, and the start of the loop resets the screen but
    // not the kit.
    Reset_Kit();
  }
}

TEST_F(KitTest, SlotsFiveAndThreeRestoreInEitherOrder) {
  struct Order {
    uint8_t First, Second;
  };
  for (Order order : {Order{3, 5}, Order{5, 3}}) {
    Start_Headless();
    Reset_Kit();
    Paint_Scene('a', 0x17);
    Con_Set_Attr(0x11);
    uint8_t scene5[ScreenBytes], scene3[ScreenBytes];
    std::memcpy(scene5, Con.Image, ScreenBytes);
    Save_Screen(5);
    Paint_Scene('m', 0x20);
    Con_Window(20, 10, 40, 15);
    Con_Set_Attr(0x33);
    std::memcpy(scene3, Con.Image, ScreenBytes);
    Save_Screen(3);
    // A third scene, belonging to neither slot, so that the first restore has to change the
    // picture whichever slot it takes.
    Paint_Scene('x', 0x4F);
    Con_Window(1, 20, 80, 25);

    // Each slot must bring back its own picture, attribute and window, without regard to the order
    // of saving: in the order 5, 3 the older snapshot comes back first and the newer one must
    // still be whole.
    for (uint8_t slot : {order.First, order.Second}) {
      Restore_Screen(slot);
      const uint8_t* scene = slot == 5 ? scene5 : scene3;
      EXPECT_EQ(std::memcmp(scene, Con.Image, ScreenBytes), 0) << int(slot);
      EXPECT_EQ(Con.Attr, slot == 5 ? 0x11 : 0x33) << int(slot);
      EXPECT_EQ(Con.WinX1, slot == 5 ? 1 : 20) << int(slot);
      EXPECT_EQ(Con.WinY2, slot == 5 ? 25 : 15) << int(slot);
      EXPECT_EQ(ScreenSlots[slot], nullptr);
    }
  }
}

TEST_F(KitTest, SavingAnOccupiedSlotKeepsTheNewSnapshotAndAnEmptySlotRestoresNothing) {
  Paint_Scene('a', 0x17);
  Save_Screen(4);
  Paint_Scene('m', 0x20);
  uint8_t second[ScreenBytes];
  std::memcpy(second, Con.Image, ScreenBytes);
  Save_Screen(4);
  Paint_Scene('x', 0x4F);
  Restore_Screen(4);
  EXPECT_EQ(std::memcmp(second, Con.Image, ScreenBytes), 0);

  // Values that differ from those the restore above brought back, so a restore from an empty slot
  // that touched them would show.
  Con_Set_Attr(0x5A);
  Con_Goto_XY(7, 7);
  Restore_Screen(4);  // empty now
  // Slot 10 is the highest valid number. Being empty it does nothing, whereas 11 ends the program.
  Restore_Screen(10);
  EXPECT_EQ(std::memcmp(second, Con.Image, ScreenBytes), 0);
  EXPECT_EQ(Con.Attr, 0x5A);
  EXPECT_EQ(Con_Where_X(), 7);
}

TEST_F(KitTest, SlotOutOfRangeWritesItsMessageAndEnds) {
  struct Case {
    bool Save;
    uint8_t Slot;
    int Column;
    const char* Message;
  };
  const Case cases[] = {
      {true, 0, 19, " Save_Screen ptr 0 out of range, cannot save! "},
      {true, 11, 19, " Save_Screen ptr 11 out of range, cannot save! "},
      {true, 255, 19, " Save_Screen ptr 255 out of range, cannot save! "},
      {false, 0, 18, " Restore_Screen ptr 0 out of range, cannot restore! "},
      {false, 11, 18, " Restore_Screen ptr 11 out of range, cannot restore! "},
  };
  for (const Case& c : cases) {
    Start_Headless();
    Reset_Kit();
    // Attribute 0 here and 0x4E below both differ from the 7 the message must be written in.
    Fill_Screen('.', 0);
    Con_Window(3, 2, 78, 24);
    Con_Set_Attr(0x4E);
    // Stays -1 when the call returns instead of ending the program, which then fails the check for
    // 1.
    int code = -1;
    try {
      if (c.Save) {
        Save_Screen(c.Slot);
      } else {
        Restore_Screen(c.Slot);
      }
    } catch (const ProgramExit& e) {
      code = e.Code;
    }
    EXPECT_EQ(code, 1) << c.Message;
    // Column 19 or 18 and row 12 of the window.
    int x0 = 3 + c.Column - 1, y = 2 + 12 - 1;
    // With the window at 3,2, column 19 is screen column 21 and row 12 is screen row 13. The text
    // is read back from there with the blanks at both its ends.
    std::string shown;
    for (int i = 0; i < static_cast<int>(std::strlen(c.Message)); i++) {
      shown.push_back(static_cast<char>(Con_Cell_Char(x0 + i, y)));
      EXPECT_EQ(Con_Cell_Attr(x0 + i, y), 7) << c.Message << i;
    }
    EXPECT_EQ(shown, c.Message);
    // The fill must still stand right before and right after the message, so nothing longer was
    // written.
    EXPECT_EQ(Con_Cell_Char(x0 - 1, y), '.') << c.Message;
    EXPECT_EQ(Con_Cell_Char(x0 + static_cast<int>(std::strlen(c.Message)), y), '.');
    for (SavedScreen* s : ScreenSlots) EXPECT_EQ(s, nullptr) << c.Message;
  }
}

TEST_F(KitTest, ExhaustedHeapIsRuntimeError203) {
  struct Case {
    const char* Where;
    void (*Op)();
  };
  const Case cases[] = {
      {"Save_Screen", [] { Save_Screen(4); }},
      {"Fill_Screen", [] { Fill_Screen(176, 7); }},
  };
  for (const Case& c : cases) {
    Start_Headless();
    Reset_Kit();
    Paint_Scene('a', 0x17);
    uint8_t before[ScreenBytes];
    std::memcpy(before, Con.Image, ScreenBytes);
    std::string out;
    OutCapture = &out;
    // Armed after the scene is painted and copied, right before the call under test, so that the
    // failure falls in that call.
    KitHeapFaults.FailAt = 1;
    int code = -1;
    try {
      c.Op();
    } catch (const ProgramExit& e) {
      code = e.Code;
    }
    // The string lives for one round of the loop only, so the pointer to it is taken back before
    // the round ends.
    OutCapture = nullptr;
    EXPECT_EQ(code, 203) << c.Where;
    EXPECT_EQ(out, std::string("Runtime error 203 at ") + c.Where + ".\n");
    // A failed call must leave no half-done work: the picture is still the one from before, and
    // below, the slot is still empty.
    EXPECT_EQ(std::memcmp(before, Con.Image, ScreenBytes), 0) << c.Where;
    EXPECT_EQ(ScreenSlots[4], nullptr) << c.Where;
  }
}

}  // namespace
