// The screen kit: colour markup, status line, centred titles, boxes with shadows, the
// background fill, cursor shapes, the ten screen save slots and the line editor.
#pragma once
#include <cstdint>
#include "common/text.h"

// Colour markup: "^\" + two hex digits sets the attribute; "^\S" + two digits writes
// that many blanks. Starts in attribute 7.
void Write_Markup(const Text& text);
// The message on row 1, leaving window, cursor and attribute as they were.
void Status_Line(const Text& text);
// The plain text centred on a row of the current window, from column 40 - len div 2.
void Centre_Text(const Text& text, uint8_t row);

// A single-line frame of Width columns around Height inner rows, with a drop shadow.
void Draw_Box(uint8_t x, uint8_t y, uint8_t width, uint8_t height);
void Fill_Screen(uint8_t ch, uint8_t attr);
void Cursor_Normal();
void Cursor_Hidden();
void Cursor_Insert();
void Cursor_Overwrite();
uint8_t Char_At_Cursor();

constexpr int ScreenSlotCount = 10;
// A snapshot of the console: 7 bytes of state, then the 4000-byte image.
struct SavedScreen {
  uint8_t CursorX, CursorY;   // relative to the window in force when saved
  uint8_t Attr;
  uint16_t WindowTopLeft;     // zero-based column in the low byte, row in the high byte
  uint16_t WindowBottomRight;
  uint8_t Image[4000];
};
extern SavedScreen* ScreenSlots[ScreenSlotCount + 1];  // slots 1..10; index 0 unused
void Save_Screen(uint8_t slot);
void Restore_Screen(uint8_t slot);
void Reset_Screen_Slots();  // frees every slot (tests and program start)

// The line editor. Returns when Enter is pressed.
extern bool EditNewLine;
void Edit_Line(Text& result, int16_t width, const Text& initial);
