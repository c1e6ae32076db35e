// The console of the editor: the 80x25 screen image that stands in for video memory, the
// window, cursor and attribute beside it, and the keyboard, with DOS semantics.
//
// The image is presented by a back end (terminal or headless) chosen at one seam,
// ConsoleBackend, so the same program code runs on a real terminal and in tests.
#pragma once
#include <cstdint>
#include "common/text.h"

constexpr int ScreenCols = 80;
constexpr int ScreenRows = 25;
constexpr int ScreenBytes = ScreenCols * ScreenRows * 2;  // 4000

struct ConsoleState {
  uint8_t Image[ScreenBytes];  // character, attribute per cell, row by row from the top-left
  // Window corners in screen coordinates, 1-based, inclusive.
  uint8_t WinX1, WinY1, WinX2, WinY2;
  // Cursor in screen coordinates, 1-based (the window-relative view is Con_Where_X/Y).
  uint8_t CurX, CurY;
  uint8_t Attr;                      // current text attribute
  uint8_t CursorStart, CursorEnd;    // cursor shape (scan lines); start > end hides it
  uint8_t VideoMode;                 // BIOS video mode byte: 3 colour, 7 monochrome
};
extern ConsoleState Con;

// Back to the state of a program start: blank image in attribute 7, full-screen window,
// cursor at 1,1, attribute 7, normal cursor shape (6,7), video mode 3.
void Reset_Console();

// Window(x1, y1, x2, y2): ignored unless 1 <= x1 <= x2 <= 80 and 1 <= y1 <= y2 <= 25;
// moves the cursor to the window's top-left.
void Con_Window(int x1, int y1, int x2, int y2);
// Sets the corners only, neither clearing nor moving the cursor (used by restores).
void Con_Set_Window_Corners(int x1, int y1, int x2, int y2);
// Cursor relative to the window, from 1; a position outside the window is ignored.
void Con_Goto_XY(int x, int y);
int Con_Where_X();
int Con_Where_Y();
void Con_Clear_Window();        // blanks in the current attribute, cursor to 1,1
void Con_Clear_Eol();           // from the cursor to the window's right edge
void Con_Insert_Line();         // at the cursor row; the window's last row is lost
void Con_Delete_Line();         // at the cursor row; a blank row enters at the bottom
// Writes at the cursor in the current attribute: 7 bell, 8 back one column, 10 next row,
// 13 first column; the last column wraps to the next row; below the last row scrolls.
void Con_Write_Char(uint8_t c);
void Con_Write(const Text& t);
void Con_Write_Line_End();      // 13 then 10
void Con_Set_Attr(uint8_t attr);
void Con_Set_Cursor_Shape(uint8_t start, uint8_t end);
uint8_t Con_Char_At_Cursor();   // the character under the cursor (BIOS function 08h)
uint8_t& Con_Cell_Char(int x, int y);  // screen coordinates, from 1
uint8_t& Con_Cell_Attr(int x, int y);
// Video memory of text page 0 for the current video mode: segment B800h, or B000h in
// mode 7. Both are this console's one image (Con.Image), which the back end presents.
uint8_t* Con_Video_Memory();

// Presents the image now: called before work that may take longer than a glance (a
// section load, a pack, a search), so that its "please wait" text is seen.
void Con_Present();

// Keyboard. Both present the image first, so every key's work shows at once.
bool Con_Key_Pressed();         // never blocks
uint8_t Con_Read_Key();         // blocks; an extended key is 0, then its scan code

// The seam. A back end presents the image and the cursor and supplies DOS key codes.
struct ConsoleBackend {
  void (*Present)();            // show what changed since the last call
  bool (*Key_Waiting)();        // non-blocking
  uint8_t (*Read_Key_Code)();   // blocking, one DOS code
  void (*Bell)();
};
extern const ConsoleBackend* ConBackend;
