// The terminal back end's own state and the routines its parts share: terminal.cc
// (taking the terminal and giving it back), term_signals.cc (signals), term_output.cc
// (presenting the image) and term_input.cc (keys).
#pragma once
#include <csignal>
#include <cstdint>
#include <termios.h>

#include <string>

#include "screen/console.h"
#include "screen/keydecode.h"

// How long the keyboard stays quiet after an Esc before it counts as the Esc key rather
// than the start of an escape sequence. Terminals send a sequence in one burst; a person
// cannot type Esc and then "[" this fast.
constexpr int EscDelayMs = 40;

// How the 16 PC colours are shown.
enum TermColourMode { TermMono, TermColours8, TermColours16 };

// How the hardware cursor looks, from the console's scan lines.
enum TermCursorLook { LookHidden, LookNormal, LookBar, LookBlock, LookUnknown };

struct TerminalState {
  bool Active;
  // ncurses writes into this memory file; each present sends what it wrote to the
  // terminal in one write. -1 when ncurses writes to standard output itself.
  int OutFd;
  bool Utf8;                        // the locale's character set is UTF-8
  TermColourMode Colours;
  // What is drawn for each code page 437 code: a character, with A_ALTCHARSET when it is
  // one of the terminal's line-drawing characters.
  wchar_t GlyphChar[256];
  unsigned GlyphExtra[256];
  // The image and cursor as last presented, so that a present touches changed cells only.
  uint8_t Shown[ScreenBytes];
  bool ShownValid;
  TermCursorLook ShownLook;
  bool TooSmall;                    // the request to enlarge the window is on the screen
  const char* SetShape;             // terminfo Ss (DECSCUSR), or null when unknown
  const char* HideCursor;           // terminfo civis
  const char* ShowCursor;           // terminfo cnorm
  // Keys.
  KeyDecoder Keys;
  // The 0 of an extended key has been handed out and its scan code is still queued: the
  // program is in the middle of reading one key, so nothing is presented in between.
  bool MidKey;
  int64_t LastByteMs;               // when the last byte came, for the Esc delay
  int ResizePipe[2];                // written by the signal handlers: a resize, a stop
  // What gives the terminal back for a stop (SIGTSTP): the modes found at the start,
  // and the bytes that leave the full-screen mode, prepared beforehand.
  struct termios SavedModes[2];     // standard input, standard output
  bool HaveSavedModes[2];
  struct termios RawModes[2];       // ours, set again after a suspend
  bool HaveRawModes[2];
  char RestoreBytes[512];
  volatile sig_atomic_t RestoreLength;
  char EnterBytes[128];             // back into the full-screen mode after a suspend
  volatile sig_atomic_t EnterLength;
  const ConsoleBackend* PreviousBackend;
};
extern TerminalState Term;

// term_output.cc
void Term_Setup_Output();           // colours, glyph table, cursor capabilities
void Term_Present();
void Term_Bell();
void Term_Check_Resize();           // takes note of a SIGWINCH and resizes the screen
void Term_Apply_Size();             // the terminal's real size, told to ncurses
void Term_Flush_Output();           // what ncurses wrote goes to the terminal in one write
void Term_Emit_Cursor_Reset();      // the terminal's own cursor, with the next flush
// The non-blank rows of the image from the top, as text for the normal screen: with
// cleared, after the terminal's clear-screen string; with colours, each run in the
// look of its attribute. Made while terminfo is still loaded (before delscreen).
std::string Term_Kept_Text(bool cleared, bool colours);
void Term_Write_Text(const std::string& text);  // straight to the terminal
void Term_Prepare_Restore_Bytes();
// term_signals.cc
void Term_Install_Signals();        // the editor's column of the signal table
void Term_Remove_Signals();
// term_input.cc
bool Term_Key_Waiting();
uint8_t Term_Read_Key_Code();
int64_t Term_Now_Ms();
