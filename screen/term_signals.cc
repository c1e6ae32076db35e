// The terminal back end's part in the signal table (common/signals.h): the editor's
// column is installed while it has the terminal, the handlers wake its key wait through
// the resize pipe, and at the wait it gives the terminal back or takes it again.
//
// - An ending signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT, ...): the terminal is given back
//   as it was found (the full screen left, the modes restored), then the signal ends the
//   program.
// - SIGTSTP (only from another program: the raw keyboard makes Ctrl-Z the key 26): the
//   full screen is left and the modes restored while the program is stopped; when it
//   continues, its modes and the full screen come back and the screen is drawn anew,
//   cell for cell. The same after SIGCONT alone (a stop by SIGSTOP, which cannot be
//   caught).
// - SIGWINCH: the next present takes the new size.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "common/signals.h"
#include "screen/term_internal.h"
#include "screen/terminal.h"

namespace {

void Write_All(const char* bytes, int length) {
  for (int done = 0; done < length;) {
    ssize_t n = write(STDOUT_FILENO, bytes + done, static_cast<size_t>(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int>(n);
  }
}

// Sets the terminal's modes even from the background, where a stop by SIGTTOU would
// otherwise come first: they are the modes this program changed.
void Set_Modes(const struct termios* modes, const bool* have) {
  sigset_t s, old;
  sigemptyset(&s);
  sigaddset(&s, SIGTTOU);
  sigprocmask(SIG_BLOCK, &s, &old);
  for (int fd = 0; fd < 2; ++fd)
    if (have[fd]) tcsetattr(fd, TCSANOW, &modes[fd]);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The next present draws every cell again (and takes the terminal's size anew).
void Ask_For_Redraw() {
  if (Term.ResizePipe[1] < 0) return;
  char b = 1;
  ssize_t n = write(Term.ResizePipe[1], &b, 1);
  (void)n;                         // a full pipe already asks for it
}

void Give_Back(bool ending) {
  if (!Term.Active) return;
  if (ending) {
    Stop_Terminal(false);
    return;
  }
  Write_All(Term.RestoreBytes, Term.RestoreLength);
  Set_Modes(Term.SavedModes, Term.HaveSavedModes);
  tcflush(STDIN_FILENO, TCIFLUSH); // unread keys must not reach the shell
}

// The modes this program set, and the full screen; in the background the first call
// stops the program (SIGTTOU) until the shell brings it to the foreground.
void Take_Again() {
  if (!Term.Active) return;
  for (int fd = 0; fd < 2; ++fd)
    if (Term.HaveRawModes[fd]) tcsetattr(fd, TCSANOW, &Term.RawModes[fd]);
  Write_All(Term.EnterBytes, Term.EnterLength);
  Ask_For_Redraw();
}

}  // namespace

void Term_Install_Signals() {
  Install_Signals(SignalsOfLeximend);
  Set_Signal_Wake_Fd(Term.ResizePipe[1]);
  SignalTerminal t;
  t.Give_Back = Give_Back;
  t.Take_Again = Take_Again;
  Set_Signal_Terminal(t);
}

void Term_Remove_Signals() { Remove_Signals(); }
