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
// A snapshot of the console: 7 bytes of state, then the 4000-byte image, 4007 bytes in all,
// with no padding between the fields.
#pragma pack(push, 1)
struct SavedScreen {
  uint8_t CursorX, CursorY;   // relative to the window in force when saved
  uint8_t Attr;
  uint16_t WindowTopLeft;     // zero-based column in the low byte, row in the high byte
  uint16_t WindowBottomRight;
  uint8_t Image[4000];
};
#pragma pack(pop)
static_assert(sizeof(SavedScreen) == 4007, "a snapshot is 7 bytes of state and the image");
extern SavedScreen* ScreenSlots[ScreenSlotCount + 1];  // slots 1..10; index 0 unused
void Save_Screen(uint8_t slot);
void Restore_Screen(uint8_t slot);
void Reset_Screen_Slots();  // frees every slot (tests and program start)

// The kit's heap, which holds the snapshots and the fill buffer. Nothing is returned when
// the heap is exhausted; the callers then end with run-time error 203. For tests,
// KitHeapFaults.FailAt = k > 0 makes the k-th request after Reset_Kit fail in the same way.
struct KitHeapFaultState {
  uint32_t Count = 0;
  uint32_t FailAt = 0;
};
extern KitHeapFaultState KitHeapFaults;
uint8_t* Kit_Alloc_Bytes(int n);
void Kit_Free_Bytes(uint8_t* p);
SavedScreen* Kit_Alloc_Saved_Screen();
void Kit_Free_Saved_Screen(SavedScreen* s);

// Back to the state of a program start: every slot empty, EditNewLine set, no heap fault.
void Reset_Kit();

// The line editor. Returns when Enter is pressed, or, for one call after EditEscEnds is
// set, also when Esc is pressed: EditEscaped then tells which (the result is the text
// as it stands). The call clears EditEscEnds again.
extern bool EditNewLine;
extern bool EditEscEnds;
extern bool EditEscaped;
void Edit_Line(Text& result, int16_t width, const Text& initial);
