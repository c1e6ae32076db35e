// Framed boxes with drop shadows, the whole-screen fill, the cursor shapes and the read of
// the character under the cursor.
#include <cstring>
#include <new>

#include "common/runstop.h"
#include "common/text.h"
#include "screen/console.h"
#include "screen/kit.h"

namespace {

constexpr uint8_t FrameAttr = 1;   // blue on black
constexpr uint8_t ShadowAttr = 8;  // dark grey on black

// One edge or side row: left character, W-2 middle characters, right character. A width
// below 2 leaves no middle.
Text Box_Row(uint8_t left, uint8_t middle, uint8_t right, uint8_t width) {
  uint8_t inner = width >= 2 ? static_cast<uint8_t>(width - 2) : 0;
  Text row;
  row = row + left;
  row = row + Repeat_Char(inner, middle);
  return row + right;
}

// n shadow cells from the cursor on: each keeps the character beneath, in attribute 8.
void Shadow_Cells(int n) {
  Con_Set_Attr(ShadowAttr);
  for (int i = 0; i < n; i++) Con_Write_Char(Char_At_Cursor());
}

}  // namespace

void Draw_Box(uint8_t x, uint8_t y, uint8_t width, uint8_t height) {
  int X = x, Y = y, W = width, H = height;
  Con_Goto_XY(X, Y);
  Con_Set_Attr(FrameAttr);
  Con_Write(Box_Row(218, 196, 191, width));
  for (int r = Y + 1; r <= Y + H; r++) {
    Con_Goto_XY(X, r);
    Con_Set_Attr(FrameAttr);
    Con_Write(Box_Row(179, ' ', 179, width));
    Shadow_Cells(2);
  }
  Con_Goto_XY(X, Y + H + 1);
  Con_Set_Attr(FrameAttr);
  Con_Write(Box_Row(192, 196, 217, width));
  Shadow_Cells(2);
  Con_Goto_XY(X + 2, Y + H + 2);
  Shadow_Cells(W);
}

uint8_t Char_At_Cursor() { return Con_Char_At_Cursor(); }

void Fill_Screen(uint8_t ch, uint8_t attr) {
  uint8_t* buffer = Kit_Alloc_Bytes(ScreenBytes);
  if (buffer == nullptr) IO_Stop(203, "Fill_Screen");
  for (int i = 0; i < ScreenBytes; i += 2) {
    buffer[i] = ch;
    buffer[i + 1] = attr;
  }
  std::memcpy(Con_Video_Memory(), buffer, ScreenBytes);
  Kit_Free_Bytes(buffer);
}

void Cursor_Normal() { Con_Set_Cursor_Shape(6, 7); }
void Cursor_Hidden() { Con_Set_Cursor_Shape(14, 0); }
void Cursor_Insert() { Con_Set_Cursor_Shape(4, 5); }
void Cursor_Overwrite() { Con_Set_Cursor_Shape(1, 5); }
