// The terminal console back end: taking the terminal over through ncursesw and giving it
// back on every way out (the normal end, the exit hook of the program stops, exit(), and
// the signals that end a process: term_signals.cc); a suspend by SIGTSTP gives it back
// for the time being.
//
// ncurses writes into a memory file rather than to the terminal, because it writes a
// large update in many pieces; each present then sends the whole update in one write.
// ncurses therefore does not see the terminal: the modes are set here, and the size is
// told to it.
//
// Choices of this back end:
// - The cursor: scan lines start > end hide it; a start of 6 or more (the normal 6,7) is
//   the terminal's own cursor; a shape of 4 or more lines (the overwrite 1,5) is a steady
//   block, a shorter one (the insert 4,5) a steady bar. Shapes need terminfo's Ss.
// - Esc counts as the Esc key after EscDelayMs without a further byte.
// - While the window is smaller than 80x25, typed keys are dropped: the user cannot see
//   what they would act on.
// - The exit hook of Stop_Program and IO_Stop keeps the last screen's text above the
//   program's closing line, as the screen stayed on the PC.
// - A message about the terminal itself goes to standard error, as every such message
//   of the program does.
#include "screen/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include <curses.h>
#include <term.h>

#include "common/cp437.h"
#include "common/runstop.h"
#include "screen/term_internal.h"

TerminalState Term;

namespace {

const ConsoleBackend TerminalBackend = {Term_Present, Term_Key_Waiting, Term_Read_Key_Code,
                                        Term_Bell};

SCREEN* TermScreen = nullptr;
FILE* TermOutFile = nullptr;       // ncurses' output: the memory file, or stdout
bool AtExitSet = false;

void Close_Resize_Pipe() {
  for (int i = 0; i < 2; ++i)
    if (Term.ResizePipe[i] >= 0) {
      close(Term.ResizePipe[i]);
      Term.ResizePipe[i] = -1;
    }
}

// The exit hook of Stop_Program and IO_Stop: the last screen stays visible above the
// program's closing line, as it would on the PC.
void Exit_Hook() { Stop_Terminal(true); }

void At_Exit() { Stop_Terminal(false); }

// The modes of a raw keyboard, set on the terminal itself (ncurses' own calls reach only
// its memory file). Keyboard: no line editing, no echo, no signal keys (Ctrl-C is the
// key 3), no flow control (Ctrl-S, Ctrl-Q are keys), no CR/NL translation, 8-bit bytes,
// one byte at a time. Screen: a newline is not turned into CR NL, which is what ncurses
// assumes after nonl().
void Set_Raw_Modes() {
  raw();
  noecho();
  nonl();
  struct termios t;
  if (tcgetattr(STDIN_FILENO, &t) == 0) {
    t.c_iflag &= ~static_cast<tcflag_t>(ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        BRKINT | PARMRK);
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  if (tcgetattr(STDOUT_FILENO, &t) == 0) {
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL | ONLRET);
    tcsetattr(STDOUT_FILENO, TCSANOW, &t);
  }
  for (int fd = 0; fd < 2; ++fd) Term.HaveRawModes[fd] = tcgetattr(fd, &Term.RawModes[fd]) == 0;
}

// ncurses' output: a memory file when the system has them.
FILE* Open_Output() {
  Term.OutFd = memfd_create("kx-screen", MFD_CLOEXEC);
  if (Term.OutFd >= 0) {
    FILE* f = fdopen(Term.OutFd, "w");
    if (f != nullptr) return f;
    close(Term.OutFd);
  }
  Term.OutFd = -1;
  return stdout;
}

// ncurses cannot ask its memory file for the terminal's size: it is told through LINES
// and COLUMNS while it starts (the user's own values are put back afterwards), and by
// resizeterm from then on.
SCREEN* New_Screen() {
  struct winsize ws;
  bool tell = Term.OutFd >= 0 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 &&
              ws.ws_col > 0;
  const char* names[2] = {"LINES", "COLUMNS"};
  std::string old[2];
  bool had[2] = {false, false};
  if (tell) {
    int values[2] = {ws.ws_row, ws.ws_col};
    for (int i = 0; i < 2; ++i) {
      const char* v = std::getenv(names[i]);
      had[i] = v != nullptr;
      if (had[i]) old[i] = v;
      setenv(names[i], std::to_string(values[i]).c_str(), 1);
    }
  }
  SCREEN* screen = newterm(nullptr, TermOutFile, stdin);
  if (tell)
    for (int i = 0; i < 2; ++i) {
      if (had[i]) setenv(names[i], old[i].c_str(), 1);
      else unsetenv(names[i]);
    }
  return screen;
}

void Close_Output() {
  if (TermOutFile != nullptr && TermOutFile != stdout) std::fclose(TermOutFile);
  TermOutFile = nullptr;
  Term.OutFd = -1;
}

// Typed bytes of a single-byte character set: their code page 437 codes.
void Fill_High_Map() {
  for (int b = 0x80; b < 0x100; ++b) {
    wint_t w = btowc(b);
    int c = w == WEOF ? -1 : Unicode_To_Cp437(static_cast<uint32_t>(w));
    Term.Keys.HighMap[b - 0x80] = c > 0 ? static_cast<uint8_t>(c) : 0;
  }
}

// A terminal that cannot place the cursor (TERM=dumb and the like) could show nothing of
// the screen while the keys still act on the dictionary.
bool Can_Address_Cursor() {
  const char* cup = tigetstr(const_cast<char*>("cup"));
  return cup != nullptr && cup != reinterpret_cast<char*>(-1);
}

// Refused like an unknown terminal: nothing of it was changed yet (ncurses wrote only
// into its memory file).
[[noreturn]] void Refuse_Unaddressable_Terminal() {
  delscreen(TermScreen);
  TermScreen = nullptr;
  Close_Output();
  Term_Remove_Signals();
  Close_Resize_Pipe();
  Err_Line("The terminal named by TERM cannot place the cursor: the screen cannot be shown.");
  Stop_Program(ProgramNotDoneExit);
}

}  // namespace

bool Have_Terminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

void Start_Terminal() {
  if (Term.Active) return;
  Out_Flush();                     // lines written so far stay above the full screen
  std::memset(&Term, 0, sizeof Term);
  Term.ResizePipe[0] = Term.ResizePipe[1] = -1;
  Term.OutFd = -1;

  // ncursesw draws the glyphs in the locale's character set; only the character type is
  // taken from the locale, the rest of the program keeps the C conventions.
  std::setlocale(LC_CTYPE, "");
  Term.Utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  for (int fd = 0; fd < 2; ++fd) Term.HaveSavedModes[fd] = tcgetattr(fd, &Term.SavedModes[fd]) == 0;
  if (pipe2(Term.ResizePipe, O_NONBLOCK | O_CLOEXEC) != 0) Term.ResizePipe[0] = Term.ResizePipe[1] = -1;
  // Our handlers go in first, so ncurses keeps them instead of installing its own.
  Term_Install_Signals();

  TermOutFile = Open_Output();
  TermScreen = New_Screen();
  if (TermScreen == nullptr) {
    Close_Output();
    Term_Remove_Signals();
    Close_Resize_Pipe();
    Err_Line("The terminal type named by TERM is not known here: the screen cannot be shown.");
    Stop_Program(ProgramNotDoneExit);
  }
  if (!Can_Address_Cursor()) Refuse_Unaddressable_Terminal();
  Set_Raw_Modes();
  Term_Apply_Size();
  set_escdelay(EscDelayMs);
  typeahead(-1);                   // an update is never cut short by waiting keys
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);

  Key_Decoder_Reset(Term.Keys, Term.Utf8);
  if (!Term.Utf8) Fill_High_Map();
  Term_Setup_Output();
  Term.ShownValid = false;
  Term.ShownLook = LookUnknown;
  Term_Prepare_Restore_Bytes();

  Term.PreviousBackend = ConBackend;
  ConBackend = &TerminalBackend;
  ExitHook = Exit_Hook;
  if (!AtExitSet) {
    AtExitSet = true;
    std::atexit(At_Exit);
  }
  Term.Active = true;
}

namespace {

// Gives the terminal back; then, with keep_text, writes the kept text (see
// Term_Kept_Text) to the normal screen.
void Give_Terminal_Back(bool keep_text, bool cleared, bool colours) {
  if (!Term.Active) return;
  Term.Active = false;
  if (ExitHook == Exit_Hook) ExitHook = nullptr;
  ConBackend = Term.PreviousBackend;

  // The cursor as the shell expects it (the terminal's own shape, visible), sent with
  // what endwin writes.
  Term_Emit_Cursor_Reset();
  endwin();
  Term_Flush_Output();
  for (int fd = 0; fd < 2; ++fd)
    if (Term.HaveSavedModes[fd]) tcsetattr(fd, TCSANOW, &Term.SavedModes[fd]);
  tcflush(STDIN_FILENO, TCIFLUSH); // unread keys must not reach the shell
  const std::string kept = keep_text ? Term_Kept_Text(cleared, colours) : std::string();
  delscreen(TermScreen);
  TermScreen = nullptr;
  Close_Output();
  Term_Remove_Signals();
  Close_Resize_Pipe();
  Term_Write_Text(kept);
}

}  // namespace

void Stop_Terminal(bool keep_text) { Give_Terminal_Back(keep_text, false, false); }

void Stop_Terminal_Cleared() { Give_Terminal_Back(true, true, true); }
