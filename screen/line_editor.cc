// The line editor: one line of text in a field of fixed width at the cursor, with insert
// and overwrite modes, cursor movement, deletion and clearing, until Enter.
//
// The editing position is the cursor column minus the field's start column, read back from
// the console whenever it is needed; the routine keeps no index of its own.
#include <cstdint>

#include "common/text.h"
#include "screen/console.h"
#include "screen/kit.h"

bool EditNewLine = true;
bool EditEscEnds = false;
bool EditEscaped = false;

namespace {

constexpr uint8_t KeyBackspace = 8;
constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyEsc = 27;
constexpr uint8_t KeyCtrlY = 25;
constexpr uint8_t ScanHome = 71;
constexpr uint8_t ScanLeft = 75;
constexpr uint8_t ScanRight = 77;
constexpr uint8_t ScanEnd = 79;
constexpr uint8_t ScanIns = 82;
constexpr uint8_t ScanDel = 83;

// The state of one call: the work text, the field's start column and row (relative to the
// window) and the mode.
struct LineEdit {
  Text T;
  int X0 = 1;
  int Row = 1;
  int16_t Width = 1;
  bool Insert = true;
};

// The editing position, kept within 0..L even when a starting text full of console
// controls has left the cursor somewhere else.
int Position(const LineEdit& e) {
  int p = Con_Where_X() - e.X0;
  if (p < 0) return 0;
  if (p > e.T.Len) return e.T.Len;
  return p;
}

void To_Column(const LineEdit& e, int p) { Con_Goto_XY(e.X0 + p, e.Row); }

// The key-pressed test is asked once, then the read blocks until the key arrives: the same
// behaviour as polling until a key is waiting, without keeping the processor busy.
uint8_t Next_Key() {
  Con_Key_Pressed();
  return Con_Read_Key();
}

void Backspace(LineEdit& e) {
  int p = Position(e);
  if (e.T.Len == 0 || p < 1) return;
  e.T = Delete_Text(e.T, p, 1);
  To_Column(e, p - 1);
  Con_Write(Copy_Text(e.T, p, e.T.Len - p + 1) + static_cast<uint8_t>(' '));
  To_Column(e, p - 1);
}

void Clear_Field(LineEdit& e) {
  e.T = Text();
  To_Column(e, 0);
  Con_Write(Pad_Right(Text(), e.Width));
  To_Column(e, 0);
}

void Put_Char(LineEdit& e, uint8_t c) {
  int p = Position(e);
  int len = e.T.Len;
  if (!(len < e.Width || (!e.Insert && p < len))) return;
  if (p < len) {
    if (e.Insert) {
      e.T = Insert_Char(e.T, p + 1, c);
    } else {
      e.T.Ch[p] = c;
    }
    Con_Write(Copy_Text(e.T, p + 1, e.T.Len - p));
    To_Column(e, p + 1);
  } else if (len < MaxTextLength) {
    Con_Write_Char(c);
    e.T = e.T + c;
  }
}

void Delete_Char(LineEdit& e) {
  int p = Position(e);
  if (p < e.T.Len) e.T = Delete_Text(e.T, p + 1, 1);
  int from = p == 0 ? 1 : p;
  To_Column(e, from - 1);
  Con_Write(Copy_Text(e.T, from, e.T.Len - from + 1) + static_cast<uint8_t>(' '));
  To_Column(e, p);
}

void Extended_Key(LineEdit& e, uint8_t scan) {
  int p = Position(e);
  switch (scan) {
    case ScanHome:
      To_Column(e, 0);
      break;
    case ScanEnd:
      To_Column(e, e.T.Len);
      break;
    case ScanIns:
      e.Insert = !e.Insert;
      if (e.Insert) {
        Cursor_Insert();
      } else {
        Cursor_Overwrite();
      }
      break;
    case ScanDel:
      Delete_Char(e);
      break;
    case ScanLeft:
      if (p > 0) To_Column(e, p - 1);
      break;
    case ScanRight:
      if (p < e.Width && p < e.T.Len) To_Column(e, p + 1);
      break;
    default:
      break;
  }
}

}  // namespace

// A starting text holding console controls (7, 8, 10, 13), or one that reaches the
// window's last column, leaves the cursor away from the end of the text: the cursor is
// then put back at the end of the text on the field's row when that column lies inside
// the window, and the editing position is always taken within the text.
void Edit_Line(Text& result, int16_t width, const Text& initial) {
  LineEdit e;
  e.T = initial;
  e.Width = width;
  e.Insert = true;
  Cursor_Insert();
  e.Row = Con_Where_Y();
  int start = Con_Where_X();
  Con_Write(Pad_Right(Text(), width));
  // Back over the blanks to where the field starts; the field fits on its row, so this is
  // Width columns back.
  Con_Goto_XY(start, e.Row);
  e.X0 = Con_Where_X();
  Con_Write(e.T);
  if (Con_Where_X() != e.X0 + e.T.Len || Con_Where_Y() != e.Row) To_Column(e, e.T.Len);

  const bool esc_ends = EditEscEnds;
  EditEscEnds = false;
  EditEscaped = false;
  for (;;) {
    uint8_t key = Next_Key();
    if (key == KeyEnter) break;
    if (key == KeyEsc && esc_ends) {
      EditEscaped = true;
      break;
    }
    if (key == 0) {
      Extended_Key(e, Con_Read_Key());
    } else if (key == KeyBackspace) {
      Backspace(e);
    } else if (key == KeyCtrlY) {
      Clear_Field(e);
    } else if (key >= 32) {
      Put_Char(e, key);
    }
  }

  result = e.T;
  if (EditNewLine) Con_Write_Line_End();
  EditNewLine = true;
  Cursor_Insert();
}
