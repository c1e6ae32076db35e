// The sorter's keyboard on a Linux terminal, pipe or file.
#include "sorter/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

// Everything the keyboard keeps between calls.
struct KeyboardState {
  int Fd = -1;
  bool HavePending = false;  // a byte read ahead by Key_Waiting
  uint8_t Pending = 0;
  bool AtEnd = false;        // the input has ended: no key will come any more
  bool TermSaved = false;    // the terminal's settings are in Saved and must go back
  struct termios Saved = {};
  struct sigaction OldInt = {}, OldTerm = {}, OldHup = {};
};
static KeyboardState SorterKeyboard;

// Read by the signal handler, so kept apart as plain values.
static volatile sig_atomic_t SignalRestoreFd = -1;
static struct termios SignalSaved;

static void Restore_On_Signal(int sig) {
  int fd = SignalRestoreFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &SignalSaved);
  // End the way the signal would have ended the program without us.
  signal(sig, SIG_DFL);
  raise(sig);
}

void Start_Keyboard(int fd) {
  Stop_Keyboard();
  SorterKeyboard.Fd = fd;
  if (fd < 0 || !isatty(fd)) return;
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return;
  SorterKeyboard.Saved = t;
  SignalSaved = t;
  SignalRestoreFd = fd;
  struct sigaction sa = {};
  sa.sa_handler = Restore_On_Signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &SorterKeyboard.OldInt);
  sigaction(SIGTERM, &sa, &SorterKeyboard.OldTerm);
  sigaction(SIGHUP, &sa, &SorterKeyboard.OldHup);
  SorterKeyboard.TermSaved = true;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // bytes as they are typed, no line editing
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // keys are not shown
  t.c_cc[VMIN] = 1;   // a read after poll has reported a byte returns it at once
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

void Stop_Keyboard() {
  KeyboardState& k = SorterKeyboard;
  if (k.TermSaved) {
    // TCSAFLUSH: keys typed during the run do not reach the shell afterwards.
    tcsetattr(k.Fd, TCSAFLUSH, &k.Saved);
    SignalRestoreFd = -1;
    sigaction(SIGINT, &k.OldInt, nullptr);
    sigaction(SIGTERM, &k.OldTerm, nullptr);
    sigaction(SIGHUP, &k.OldHup, nullptr);
  }
  k = KeyboardState{};
}

bool Key_Waiting() {
  KeyboardState& k = SorterKeyboard;
  if (k.HavePending) return true;
  if (k.Fd < 0 || k.AtEnd) return false;
  struct pollfd p = {k.Fd, POLLIN, 0};
  int r = poll(&p, 1, 0);
  if (r <= 0) return false;
  if ((p.revents & POLLNVAL) != 0) {
    k.AtEnd = true;
    return false;
  }
  // Readable, or hung up: a read tells a byte from the end of the input.
  uint8_t b;
  ssize_t n = read(k.Fd, &b, 1);
  if (n == 1) {
    k.Pending = b;
    k.HavePending = true;
    return true;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) k.AtEnd = true;
  return false;
}

uint8_t Read_Key() {
  KeyboardState& k = SorterKeyboard;
  if (!k.HavePending) return 0;
  k.HavePending = false;
  return k.Pending;
}
