// The console model: the 4000-byte screen image standing in for video memory, the window,
// cursor and attribute beside it, and the keyboard reached through the back end.
//
// Invariant: the cursor always names a cell of the screen (1..80, 1..25), so every write
// lands inside the image whatever the window was set to.
#include "screen/console.h"

#include <cstring>

#include "screen/headless.h"

ConsoleState Con;
const ConsoleBackend* ConBackend = nullptr;

namespace {

// Cells that Con_Cell_Char/Con_Cell_Attr hand out for coordinates off the screen: a write
// there goes nowhere and a read gives 0.
uint8_t OffScreenCell;

int Cell_Offset(int x, int y) { return ((y - 1) * ScreenCols + (x - 1)) * 2; }

bool Valid_Window(int x1, int y1, int x2, int y2) {
  return x1 >= 1 && x1 <= x2 && x2 <= ScreenCols && y1 >= 1 && y1 <= y2 && y2 <= ScreenRows;
}

// Blanks columns from_x..WinX2 of screen row y in the current attribute.
void Blank_Row(int y, int from_x) {
  for (int x = from_x; x <= Con.WinX2; x++) {
    int o = Cell_Offset(x, y);
    Con.Image[o] = ' ';
    Con.Image[o + 1] = Con.Attr;
  }
}

// Moves the window's columns of row src to row dst.
void Copy_Row(int src, int dst) {
  int width = (Con.WinX2 - Con.WinX1 + 1) * 2;
  std::memmove(Con.Image + Cell_Offset(Con.WinX1, dst), Con.Image + Cell_Offset(Con.WinX1, src),
               static_cast<size_t>(width));
}

// Rows top..WinY2-1 move down one row; row top is blanked.
void Shift_Down(int top) {
  for (int y = Con.WinY2; y > top; y--) Copy_Row(y - 1, y);
  Blank_Row(top, Con.WinX1);
}

// Rows top+1..WinY2 move up one row; the window's last row is blanked.
void Shift_Up(int top) {
  for (int y = top; y < Con.WinY2; y++) Copy_Row(y + 1, y);
  Blank_Row(Con.WinY2, Con.WinX1);
}

// Next row, scrolling the window up one row below its last row.
void Next_Row() {
  if (Con.CurY < Con.WinY2) {
    Con.CurY++;
  } else if (Con.CurY == Con.WinY2) {
    Shift_Up(Con.WinY1);
  } else if (Con.CurY < ScreenRows) {
    // The cursor stands below the window (corners set without moving it): keep it on
    // the screen and in step with its own rows.
    Con.CurY++;
  }
}

}  // namespace

void Reset_Console() {
  for (int i = 0; i < ScreenBytes; i += 2) {
    Con.Image[i] = ' ';
    Con.Image[i + 1] = 7;
  }
  Con.WinX1 = 1;
  Con.WinY1 = 1;
  Con.WinX2 = ScreenCols;
  Con.WinY2 = ScreenRows;
  Con.CurX = 1;
  Con.CurY = 1;
  Con.Attr = 7;
  Con.CursorStart = 6;
  Con.CursorEnd = 7;
  Con.VideoMode = 3;
}

void Con_Window(int x1, int y1, int x2, int y2) {
  if (!Valid_Window(x1, y1, x2, y2)) return;
  Con_Set_Window_Corners(x1, y1, x2, y2);
  Con.CurX = static_cast<uint8_t>(x1);
  Con.CurY = static_cast<uint8_t>(y1);
}

void Con_Set_Window_Corners(int x1, int y1, int x2, int y2) {
  if (!Valid_Window(x1, y1, x2, y2)) return;
  Con.WinX1 = static_cast<uint8_t>(x1);
  Con.WinY1 = static_cast<uint8_t>(y1);
  Con.WinX2 = static_cast<uint8_t>(x2);
  Con.WinY2 = static_cast<uint8_t>(y2);
}

void Con_Goto_XY(int x, int y) {
  if (x < 1 || y < 1 || x > Con.WinX2 - Con.WinX1 + 1 || y > Con.WinY2 - Con.WinY1 + 1) return;
  Con.CurX = static_cast<uint8_t>(Con.WinX1 + x - 1);
  Con.CurY = static_cast<uint8_t>(Con.WinY1 + y - 1);
}

int Con_Where_X() { return Con.CurX - Con.WinX1 + 1; }
int Con_Where_Y() { return Con.CurY - Con.WinY1 + 1; }

void Con_Clear_Window() {
  for (int y = Con.WinY1; y <= Con.WinY2; y++) Blank_Row(y, Con.WinX1);
  Con.CurX = Con.WinX1;
  Con.CurY = Con.WinY1;
}

void Con_Clear_Eol() {
  if (Con.CurY < Con.WinY1 || Con.CurY > Con.WinY2) return;
  Blank_Row(Con.CurY, Con.CurX < Con.WinX1 ? Con.WinX1 : Con.CurX);
}

void Con_Insert_Line() {
  if (Con.CurY < Con.WinY1 || Con.CurY > Con.WinY2) return;
  Shift_Down(Con.CurY);
}

void Con_Delete_Line() {
  if (Con.CurY < Con.WinY1 || Con.CurY > Con.WinY2) return;
  Shift_Up(Con.CurY);
}

void Con_Write_Char(uint8_t c) {
  switch (c) {
    case 7:
      if (ConBackend != nullptr) ConBackend->Bell();
      return;
    case 8:  // back one column; in the window's first column it stays there
      if (Con.CurX > Con.WinX1) Con.CurX--;
      return;
    case 10:  // next row, same column; on the window's last row the window scrolls
      Next_Row();
      return;
    case 13:
      Con.CurX = Con.WinX1;
      return;
    default:
      break;
  }
  int o = Cell_Offset(Con.CurX, Con.CurY);
  Con.Image[o] = c;
  Con.Image[o + 1] = Con.Attr;
  if (Con.CurX < Con.WinX2 && Con.CurX < ScreenCols) {
    Con.CurX++;
  } else {
    Con.CurX = Con.WinX1;
    Next_Row();
  }
}

void Con_Write(const Text& t) {
  for (int i = 0; i < t.Len; i++) Con_Write_Char(t.Ch[i]);
}

void Con_Write_Line_End() {
  Con_Write_Char(13);
  Con_Write_Char(10);
}

void Con_Set_Attr(uint8_t attr) { Con.Attr = attr; }

void Con_Set_Cursor_Shape(uint8_t start, uint8_t end) {
  Con.CursorStart = start;
  Con.CursorEnd = end;
}

uint8_t Con_Char_At_Cursor() { return Con.Image[Cell_Offset(Con.CurX, Con.CurY)]; }

uint8_t& Con_Cell_Char(int x, int y) {
  if (x < 1 || x > ScreenCols || y < 1 || y > ScreenRows) {
    OffScreenCell = 0;
    return OffScreenCell;
  }
  return Con.Image[Cell_Offset(x, y)];
}

uint8_t& Con_Cell_Attr(int x, int y) {
  if (x < 1 || x > ScreenCols || y < 1 || y > ScreenRows) {
    OffScreenCell = 0;
    return OffScreenCell;
  }
  return Con.Image[Cell_Offset(x, y) + 1];
}

// Text page 0 lives at B800h in the colour modes and at B000h in mode 7 (monochrome).
// Here both segments address this one image, so a program that follows the video mode
// byte reaches the same screen either way; the kit still asks at every whole-image move.
uint8_t* Con_Video_Memory() { return Con.Image; }

// Without a back end there is no keyboard: no key is ever waiting, and reading one fails
// the same way as a headless script that has run out, so nothing can wait for ever.
void Con_Present() {
  if (ConBackend != nullptr) ConBackend->Present();
}

bool Con_Key_Pressed() {
  if (ConBackend == nullptr) return false;
  ConBackend->Present();
  return ConBackend->Key_Waiting();
}

uint8_t Con_Read_Key() {
  if (ConBackend == nullptr) throw HeadlessKeysExhausted{};
  ConBackend->Present();
  return ConBackend->Read_Key_Code();
}
