// Colour markup, the status line and centred titles.
//
// A marker is caret and backslash; its argument is always the next two characters (fewer
// at the end of the text), consumed whatever they are. "S" first makes it a blank run.
#include <cstdint>

#include "common/text.h"
#include "screen/console.h"
#include "screen/kit.h"

namespace {

const Text& Marker() {
  static const Text m = Text_Of("^\\");
  return m;
}

}  // namespace

// A marker with nothing after it is an attribute marker with an empty argument: "$" alone
// does not convert, so the attribute becomes 255, as for every other invalid argument.
void Write_Markup(const Text& text) {
  Text work = text;
  Con_Set_Attr(7);
  int at;
  while ((at = Find_Text(work, Marker())) != 0) {
    Con_Write(Copy_Text(work, 1, at - 1));
    work = Delete_Text(work, 1, at + 1);
    if (Char_At(work, 1) == 'S') {
      work = Delete_Text(work, 1, 1);
      int16_t n = Text_To_Int(Copy_Text(work, 1, 2));
      if (n >= 1) Con_Write(Pad_Right(Text(), n));
    } else {
      int32_t v = Text_To_Long(Text_Of("$") + Copy_Text(work, 1, 2));
      Con_Set_Attr(static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF));
    }
    work = Delete_Text(work, 1, 2);
  }
  Con_Write(work);
}

void Status_Line(const Text& text) {
  int x = Con_Where_X();
  int y = Con_Where_Y();
  uint8_t attr = Con.Attr;
  int x1 = Con.WinX1, y1 = Con.WinY1, x2 = Con.WinX2, y2 = Con.WinY2;
  Con_Window(1, 1, ScreenCols, ScreenRows);
  Con_Goto_XY(1, 1);
  Con_Set_Attr(7);
  Con_Clear_Eol();
  Write_Markup(Text_Of("^\\0F") + text);
  Con_Set_Window_Corners(x1, y1, x2, y2);
  Con_Goto_XY(x, y);
  Con_Set_Attr(attr);
}

void Centre_Text(const Text& text, uint8_t row) {
  Con_Goto_XY(40 - text.Len / 2, row);
  Con_Write(text);
}
