// A small full-screen program on the terminal console back end, driven by
// tests/tmux_terminal_test.sh inside tmux. It shows code page 437 glyphs and colours,
// echoes the DOS codes of the keys it reads, and ends in the ways a program can end.
//
// Keys (read as ordinary codes, not as the scan code after a 0):
//   Q  ends normally, leaving a closing text above the shell prompt (exit code 0)
//   E  ends through the I/O-error stop with error 5
//   C  clears the echoed codes
//   H, N, I, O  cursor hidden, normal, insert and overwrite shapes
//   B  rings the bell
// Every other code is echoed in decimal on row 6.
#include <unistd.h>

#include <string>

#include "common/runstop.h"
#include "common/text.h"
#include "screen/console.h"
#include "screen/terminal.h"

namespace {

std::string Echoed;

void Write_At(int x, int y, uint8_t attr, const std::string& s) {
  Con_Set_Attr(attr);
  Con_Goto_XY(x, y);
  Con_Write(Text_Of(s));
}

void Show_Echo() {
  std::string line = "Keys: " + Echoed;
  if (line.size() > 79) line = "Keys: ..." + line.substr(line.size() - 70);
  line.resize(79, ' ');
  Write_At(1, 6, 7, line);
  Con_Goto_XY(10, 8);              // the cursor rests at a known cell
}

void Draw_Screen() {
  Write_At(1, 1, 15, "KEYDEMO terminal back end");
  // Controls and the codes above 127, straight into the image: all must show as glyphs.
  const uint8_t glyphs[] = {176, 218, 196, 191, 1, 127, 254, 130, 7, 27, 13, 10, 0, 219};
  for (int i = 0; i < static_cast<int>(sizeof glyphs); ++i) {
    Con_Cell_Char(1 + i, 2) = glyphs[i];
    Con_Cell_Attr(1 + i, 2) = 7;
  }
  Con_Cell_Char(20, 2) = 'X';
  Con_Cell_Attr(20, 2) = 7;
  Write_At(1, 3, 0x0C, "RED");
  Write_At(10, 3, 0x1F, "HILITE");
  Write_At(20, 3, 0xC7, "BLINK");
  Write_At(1, 4, 7, "PID " + std::to_string(static_cast<long>(getpid())));
  Show_Echo();
}

void Closing_Text() {
  Con_Set_Attr(7);
  Con_Clear_Window();
  Write_At(1, 1, 1, std::string(20, static_cast<char>(196)));
  Write_At(3, 2, 7, "Demo over. \x01");
  Write_At(1, 4, 7, "last line");
}

}  // namespace

int main() {
  if (!Have_Terminal()) {
    Out_Str("term_demo needs a terminal.");
    Out_Line_End();
    Out_Flush();
    return 1;
  }
  Reset_Console();
  Start_Terminal();
  Draw_Screen();
  bool after_zero = false;
  for (;;) {
    uint8_t k = Con_Read_Key();
    if (!after_zero) {
      switch (k) {
        case 'Q':
          Closing_Text();
          Stop_Terminal(true);
          return 0;
        case 'E':
          IO_Stop(5, "Demo_Stop");
        case 'C':
          Echoed.clear();
          Show_Echo();
          continue;
        case 'H': Con_Set_Cursor_Shape(14, 0); continue;
        case 'N': Con_Set_Cursor_Shape(6, 7); continue;
        case 'I': Con_Set_Cursor_Shape(4, 5); continue;
        case 'O': Con_Set_Cursor_Shape(1, 5); continue;
        case 'B': Con_Write_Char(7); continue;
        default: break;
      }
    }
    after_zero = !after_zero && k == 0;
    if (!Echoed.empty()) Echoed += ' ';
    Echoed += std::to_string(k);
    Show_Echo();
  }
}
