// The terminal back end's output: the console image presented through ncursesw, with
// every code page 437 code drawn as its glyph, the PC colours, and the hardware cursor.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include <curses.h>
#include <term.h>

#include "common/cp437.h"
#include "screen/term_internal.h"

namespace {

std::string Frame;                 // one update on its way to the terminal
std::string Extra;                 // our own control strings, sent after ncurses' update

// What a code is drawn as where its glyph cannot be: a VT100 line-drawing character
// (the terminal's alternate character set), or else an ASCII look-alike. The ASCII
// column also serves the text written after the full screen has been left.
struct Fallback {
  uint8_t Code;
  char Acs;      // the acsc letter, 0 for none
};

// ASCII look-alikes of all 256 codes, sixteen to a row.
const char AsciiLookAlike[] =
    " oOv****#o#mfdd*"   // 00: faces, suits, bullets, notes
    "><|!PS_|^v><L-^v"   // 10: triangles, arrows
    " !\"#$%&'()*+,-./"   // 20
    "0123456789:;<=>?"   // 30
    "@ABCDEFGHIJKLMNO"   // 40
    "PQRSTUVWXYZ[\\]^_"   // 50
    "`abcdefghijklmno"   // 60
    "pqrstuvwxyz{|}~^"   // 70: 7F is the house
    "CueaaaaceeeiiiAA"   // 80: accented letters
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--%%!<>"   // A0
    "###|++++++|+++++"   // B0: shades, box drawing
    "++++-++++++++=++"   // C0
    "+++++++++++#####"   // D0: blocks
    "aBGpSsutFOOd8fen"   // E0: Greek, mathematics
    "=+><()/~o..vn2# ";  // F0
static_assert(sizeof AsciiLookAlike == 257, "one look-alike for each code");

const Fallback LineDrawing[] = {
    {0xB3, 'x'}, {0xB4, 'u'}, {0xB5, 'u'}, {0xB6, 'u'}, {0xB7, 'k'}, {0xB8, 'k'},
    {0xB9, 'u'}, {0xBA, 'x'}, {0xBB, 'k'}, {0xBC, 'j'}, {0xBD, 'j'}, {0xBE, 'j'},
    {0xBF, 'k'}, {0xC0, 'm'}, {0xC1, 'v'}, {0xC2, 'w'}, {0xC3, 't'}, {0xC4, 'q'},
    {0xC5, 'n'}, {0xC6, 't'}, {0xC7, 't'}, {0xC8, 'm'}, {0xC9, 'l'}, {0xCA, 'v'},
    {0xCB, 'w'}, {0xCC, 't'}, {0xCD, 'q'}, {0xCE, 'n'}, {0xCF, 'v'}, {0xD0, 'v'},
    {0xD1, 'w'}, {0xD2, 'w'}, {0xD3, 'm'}, {0xD4, 'm'}, {0xD5, 'l'}, {0xD6, 'l'},
    {0xD7, 'n'}, {0xD8, 'n'}, {0xD9, 'j'}, {0xDA, 'l'},
    {0xB0, 'a'}, {0xB1, 'a'}, {0xB2, '0'}, {0xDB, '0'},         // shades and block
    {0x04, '`'}, {0x07, '~'}, {0xF9, '~'}, {0xFA, '~'},         // diamond, bullets
    {0x18, '-'}, {0x19, '.'}, {0x1A, '+'}, {0x1B, ','},         // arrows
    {0x1E, '-'}, {0x1F, '.'}, {0x10, '+'}, {0x11, ','},
    {0xF1, 'g'}, {0xF2, 'z'}, {0xF3, 'y'}, {0xF8, 'f'}, {0xE3, '{'}, {0x9C, '}'},
};

// The characters can be told apart only in colour; on a monochrome terminal the
// attribute becomes normal, bold (bright foreground) or reverse (a coloured background).
attr_t Mono_Attrs(uint8_t a) {
  attr_t r = A_NORMAL;
  if ((a & 0x70) != 0) r |= A_REVERSE;
  if ((a & 0x08) != 0) r |= A_BOLD;
  return r;
}

// The BIOS numbers its colours blue, green, red from bit 0; ANSI red, green, blue.
short Ansi_Colour(int bios) {
  return static_cast<short>(((bios & 1) << 2) | (bios & 2) | ((bios & 4) >> 2) | (bios & 8));
}

int Colour_Count() { return Term.Colours == TermColours16 ? 16 : 8; }

// Colour pair of a foreground and background: pair 0, which ncurses keeps for the default
// colours, is light grey on black, the PC's own default.
short Pair_Of(int fg, int bg) { return static_cast<short>((fg ^ 7) + Colour_Count() * bg); }

void Cell_Look(uint8_t a, attr_t* attrs, short* pair) {
  int fg = a & 0x0F, bg = (a >> 4) & 0x07;
  bool blink = (a & 0x80) != 0;
  *attrs = A_NORMAL;
  *pair = 0;
  switch (Term.Colours) {
    case TermColours16:            // the blink bit shows as a bright background
      *pair = Pair_Of(fg, bg + (blink ? 8 : 0));
      return;
    case TermColours8:             // bright foregrounds as bold; no bright backgrounds
      *attrs = (fg & 8) != 0 ? A_BOLD : A_NORMAL;
      *pair = Pair_Of(fg & 7, bg);
      return;
    case TermMono:
      *attrs = Mono_Attrs(a);
      return;
  }
}

void Setup_Colours() {
  Term.Colours = TermMono;
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 256) Term.Colours = TermColours16;
  else if (COLORS >= 8 && COLOR_PAIRS >= 64) Term.Colours = TermColours8;
  else return;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  int n = Colour_Count();
  for (int bg = 0; bg < n; ++bg)
    for (int fg = 0; fg < n; ++fg) {
      short pair = Pair_Of(fg, bg);
      if (pair != 0) init_pair(pair, Ansi_Colour(fg), Ansi_Colour(bg));
    }
}

// Whether the locale's character set has code point u, as one column.
bool Locale_Has(wchar_t u) {
  if (Term.Utf8) return wcwidth(u) == 1;
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, u, &state) != static_cast<size_t>(-1) && wcwidth(u) == 1;
}

void Setup_Glyphs() {
  for (int c = 0; c < 256; ++c) {
    wchar_t u = static_cast<wchar_t>(Cp437_To_Unicode(static_cast<uint8_t>(c)));
    Term.GlyphExtra[c] = 0;
    if (u < 0x80 || Locale_Has(u)) {
      Term.GlyphChar[c] = u;
      continue;
    }
    Term.GlyphChar[c] = static_cast<wchar_t>(AsciiLookAlike[c]);
    for (const Fallback& f : LineDrawing) {
      if (f.Code != c) continue;
      // ncurses gives each acsc letter the terminal's character, or its own ASCII
      // substitute when the terminal has none.
      const cchar_t* acs = NCURSES_WACS(static_cast<unsigned char>(f.Acs));
      wchar_t wch[CCHARW_MAX + 1] = {};
      attr_t a = 0;
      short pair = 0;
      if (getcchar(acs, wch, &a, &pair, nullptr) != ERR && wch[0] != 0) {
        Term.GlyphChar[c] = wch[0];
        Term.GlyphExtra[c] = a & A_ALTCHARSET;
      }
    }
  }
}

const char* String_Cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// A terminfo string as bytes, without its padding specifications ("$<5>"), which only
// matter on slow serial lines.
void Append_Cap(std::string& out, const char* s) {
  if (s == nullptr) return;
  for (const char* p = s; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
}

TermCursorLook Look_Of(uint8_t start, uint8_t end) {
  if (start > end) return LookHidden;
  if (start >= 6) return LookNormal;                // the thin cursor at the bottom
  return end - start + 1 >= 4 ? LookBlock : LookBar;
}

// DECSCUSR: 0 the terminal's default, 2 steady block, 6 steady bar.
int Shape_Number(TermCursorLook look) {
  return look == LookBlock ? 2 : look == LookBar ? 6 : 0;
}

void Show_Cursor_Look(TermCursorLook look) {
  if (look == Term.ShownLook) return;
  TermCursorLook was = Term.ShownLook;
  Term.ShownLook = look;
  // They go out right after ncurses' update, in the same write.
  if (look == LookHidden) {
    Append_Cap(Extra, Term.HideCursor);
    return;
  }
  if (was == LookHidden || was == LookUnknown) Append_Cap(Extra, Term.ShowCursor);
  if (Term.SetShape != nullptr) Append_Cap(Extra, tiparm(Term.SetShape, Shape_Number(look)));
}


// The request to enlarge the window, word-wrapped to its width.
void Draw_Too_Small() {
  char text[128];
  std::snprintf(text, sizeof text,
                "This window is %dx%d. Please make it at least 80 columns wide and 25 rows "
                "high.",
                COLS, LINES);
  erase();
  int row = 0, col = 0;
  const char* p = text;
  while (*p != 0 && row < LINES) {
    const char* word_end = p;
    while (*word_end != 0 && *word_end != ' ') ++word_end;
    int len = static_cast<int>(word_end - p);
    if (col > 0 && col + 1 + len > COLS) {
      ++row;
      col = 0;
      if (row >= LINES) break;
    }
    if (col > 0) ++col;
    int fit = len < COLS - col ? len : COLS - col;
    if (fit > 0) mvaddnstr(row, col, p, fit);
    col += len;
    p = *word_end == ' ' ? word_end + 1 : word_end;
  }
  Show_Cursor_Look(LookHidden);
  refresh();
  Term_Flush_Output();
  Term.TooSmall = true;
  Term.ShownValid = true;          // the request is up to date until the next resize
}

}  // namespace

void Term_Setup_Output() {
  Setup_Colours();
  Setup_Glyphs();
  Term.SetShape = String_Cap("Ss");
  Term.HideCursor = String_Cap("civis");
  Term.ShowCursor = String_Cap("cnorm");
}

void Term_Prepare_Restore_Bytes() {
  std::string out;
  out += '\x18';                   // CAN: ends any escape sequence that was cut off
  Append_Cap(out, String_Cap("sgr0"));
  if (Term.SetShape != nullptr) Append_Cap(out, tiparm(Term.SetShape, 0));
  Append_Cap(out, Term.ShowCursor);
  Append_Cap(out, String_Cap("rmkx"));
  const char* rmcup = String_Cap("rmcup");
  const char* cup = String_Cap("cup");
  if (rmcup != nullptr) {
    out += rmcup;                  // back to the normal screen, as the shell left it
  } else if (cup != nullptr && LINES > 0) {
    Append_Cap(out, tiparm(cup, LINES - 1, 0));
    out += "\r\n";                 // the shell's prompt goes below the last screen
  }
  // Prepared outside the handler; while it changes, the handler sends nothing.
  Term.RestoreLength = 0;
  size_t n = out.size() < sizeof Term.RestoreBytes ? out.size() : sizeof Term.RestoreBytes;
  std::memcpy(Term.RestoreBytes, out.data(), n);
  Term.RestoreLength = static_cast<sig_atomic_t>(n);

  std::string enter;
  Append_Cap(enter, String_Cap("smcup"));
  Term.EnterLength = 0;
  n = enter.size() < sizeof Term.EnterBytes ? enter.size() : sizeof Term.EnterBytes;
  std::memcpy(Term.EnterBytes, enter.data(), n);
  Term.EnterLength = static_cast<sig_atomic_t>(n);
}

void Term_Check_Resize() {
  if (Term.ResizePipe[0] < 0) return;
  char buf[64];
  bool resized = false;
  while (read(Term.ResizePipe[0], buf, sizeof buf) > 0) resized = true;
  if (!resized) return;
  Term_Apply_Size();
  clearok(curscr, TRUE);           // also after a suspend, when the screen was lost
  Term.ShownValid = false;
  Term.ShownLook = LookUnknown;
  Term_Prepare_Restore_Bytes();
}

void Term_Present() {
  if (!Term.Active) return;
  if (Term.MidKey && Term.Keys.QueueCount > 0) return;  // the scan code is read at once
  Term_Check_Resize();
  if (LINES < ScreenRows || COLS < ScreenCols) {
    if (!Term.TooSmall || !Term.ShownValid) Draw_Too_Small();
    return;
  }
  if (Term.TooSmall) {             // enlarged again: everything is drawn anew
    Term.TooSmall = false;
    Term.ShownValid = false;
    erase();
  }
  cchar_t run[ScreenCols];
  for (int y = 0; y < ScreenRows; ++y) {
    const uint8_t* row = Con.Image + y * ScreenCols * 2;
    const uint8_t* shown = Term.Shown + y * ScreenCols * 2;
    int x = 0;
    while (x < ScreenCols) {
      if (Term.ShownValid && row[2 * x] == shown[2 * x] && row[2 * x + 1] == shown[2 * x + 1]) {
        ++x;
        continue;
      }
      int from = x;
      for (; x < ScreenCols; ++x) {
        if (Term.ShownValid && row[2 * x] == shown[2 * x] && row[2 * x + 1] == shown[2 * x + 1])
          break;
        uint8_t c = row[2 * x];
        attr_t attrs;
        short pair;
        Cell_Look(row[2 * x + 1], &attrs, &pair);
        wchar_t wch[2] = {Term.GlyphChar[c], 0};
        setcchar(&run[x - from], wch, attrs | Term.GlyphExtra[c], pair, nullptr);
      }
      mvadd_wchnstr(y, from, run, x - from);
    }
  }
  std::memcpy(Term.Shown, Con.Image, ScreenBytes);
  Term.ShownValid = true;

  int cx = Con.CurX >= 1 && Con.CurX <= ScreenCols ? Con.CurX : 1;
  int cy = Con.CurY >= 1 && Con.CurY <= ScreenRows ? Con.CurY : 1;
  Show_Cursor_Look(Look_Of(Con.CursorStart, Con.CursorEnd));
  move(cy - 1, cx - 1);
  refresh();
  Term_Flush_Output();
}

void Term_Bell() {
  if (!Term.Active) return;
  beep();
  Term_Flush_Output();
}

void Term_Flush_Output() {
  size_t got = 0;
  off_t size = Term.OutFd >= 0 ? lseek(Term.OutFd, 0, SEEK_CUR) : 0;
  if (size > 0) {
    Frame.resize(static_cast<size_t>(size));
    while (got < Frame.size()) {
      ssize_t n = pread(Term.OutFd, Frame.data() + got, Frame.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // Back to the start: the next update overwrites this one (the offset says how much
    // there is), and the truncation gives the memory back.
    lseek(Term.OutFd, 0, SEEK_SET);
    int truncated = ftruncate(Term.OutFd, 0);
    (void)truncated;               // when it fails, the memory is only kept longer
  }
  Frame.resize(got);
  Frame += Extra;
  Extra.clear();
  for (size_t done = 0; done < Frame.size();) {
    ssize_t n = write(STDOUT_FILENO, Frame.data() + done, Frame.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;             // a terminal that is gone: the keyboard will tell
    done += static_cast<size_t>(n);
  }
}

void Term_Emit_Cursor_Reset() {
  if (Term.SetShape != nullptr) Append_Cap(Extra, tiparm(Term.SetShape, 0));
  Append_Cap(Extra, Term.ShowCursor);
}

void Term_Apply_Size() {
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
}

namespace {

// The attribute's look as terminfo strings, for text written after the full screen is
// left: the colours as Cell_Look chooses them, or bold and reverse.
void Append_Look(std::string& out, uint8_t a) {
  Append_Cap(out, String_Cap("sgr0"));
  const char* setaf = String_Cap("setaf");
  const char* setab = String_Cap("setab");
  int fg = a & 0x0F, bg = (a >> 4) & 0x07;
  bool blink = (a & 0x80) != 0;
  if (Term.Colours == TermMono || setaf == nullptr || setab == nullptr) {
    attr_t m = Mono_Attrs(a);
    if ((m & A_BOLD) != 0) Append_Cap(out, String_Cap("bold"));
    if ((m & A_REVERSE) != 0) Append_Cap(out, String_Cap("rev"));
    return;
  }
  if (Term.Colours == TermColours16) {
    Append_Cap(out, tiparm(setaf, Ansi_Colour(fg)));
    Append_Cap(out, tiparm(setab, Ansi_Colour(bg + (blink ? 8 : 0))));
    return;
  }
  if ((fg & 8) != 0) Append_Cap(out, String_Cap("bold"));
  Append_Cap(out, tiparm(setaf, Ansi_Colour(fg & 7)));
  Append_Cap(out, tiparm(setab, Ansi_Colour(bg)));
}

// A cell's character as the normal screen shows it.
void Append_Kept_Char(std::string& out, uint8_t c) {
  wchar_t u = static_cast<wchar_t>(Cp437_To_Unicode(c));
  if (Term.Utf8) {
    Append_Glyph_Utf8(out, c);
  } else if (u < 0x80) {
    out += static_cast<char>(u);
  } else {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    size_t n = std::wcrtomb(bytes, u, &state);
    if (n != static_cast<size_t>(-1)) out.append(bytes, n);
    else out += AsciiLookAlike[c];
  }
}

bool Blank_Cell(uint8_t c) { return c == ' ' || c == 0 || c == 255; }

}  // namespace

std::string Term_Kept_Text(bool cleared, bool colours) {
  int last = 0;
  for (int y = 1; y <= ScreenRows; ++y)
    for (int x = 1; x <= ScreenCols; ++x) {
      uint8_t c = Con.Image[((y - 1) * ScreenCols + (x - 1)) * 2];
      if (!Blank_Cell(c)) last = y;
    }
  // Empty lines the program wrote last (its line ends moved the cursor below them) are
  // kept too, so the shell's prompt appears where the program's next line would have.
  if (Con.CurX == 1 && Con.CurY - 1 > last) last = Con.CurY - 1;
  std::string out;
  if (cleared) {
    Append_Cap(out, String_Cap("clear"));
    Append_Cap(out, String_Cap("home"));
  }
  for (int y = 1; y <= last; ++y) {
    const uint8_t* row = Con.Image + (y - 1) * ScreenCols * 2;
    int end = ScreenCols;
    while (end > 0 && Blank_Cell(row[2 * (end - 1)])) --end;
    int shown_attr = -1;
    for (int x = 0; x < end; ++x) {
      if (colours && row[2 * x + 1] != shown_attr) {
        shown_attr = row[2 * x + 1];
        Append_Look(out, static_cast<uint8_t>(shown_attr));
      }
      Append_Kept_Char(out, row[2 * x]);
    }
    // The colours end with the text: the rest of the row stays the terminal's own.
    if (shown_attr >= 0) Append_Cap(out, String_Cap("sgr0"));
    out += '\n';
  }
  return out;
}

void Term_Write_Text(const std::string& out) {
  for (size_t done = 0; done < out.size();) {
    ssize_t n = write(STDOUT_FILENO, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}
