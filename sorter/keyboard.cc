// The sorter's keyboard on a Linux terminal, pipe or file.
#include "sorter/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/signals.h"
#include "screen/keydecode.h"

// How long the terminal stays quiet after an Esc before it counts as the Esc key and not
// as the start of an escape sequence (as in the editor).
constexpr int KeyEscDelayMs = 40;

// Everything the keyboard keeps between calls.
struct KeyboardState {
  int Fd = -1;
  bool IsTerminal = false;
  // A pipe or a file: one byte read ahead by Key_Waiting.
  bool HavePending = false;
  uint8_t Pending = 0;
  bool AtEnd = false;        // the input has ended: no key will come any more
  // A terminal: its settings in Saved must go back; ours are on it while Taken.
  bool TermSaved = false;
  bool Taken = false;
  struct termios Saved = {};
  struct termios Ours = {};
  KeyDecoder Keys = {};
  int64_t LastByteMs = 0;    // when the last byte came, for the Esc delay
};
static KeyboardState SorterKeyboard;

static int64_t Now_Ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Sets modes on the terminal even from the background (the modes this program changed,
// put back): SIGTTOU would otherwise stop it first.
static void Set_Modes(int fd, const struct termios& t, int when) {
  sigset_t s, old;
  sigemptyset(&s);
  sigaddset(&s, SIGTTOU);
  sigprocmask(SIG_BLOCK, &s, &old);
  tcsetattr(fd, when, &t);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

static bool In_Foreground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

void Start_Keyboard(int fd) {
  Stop_Keyboard();
  KeyboardState& k = SorterKeyboard;
  k.Fd = fd;
  if (fd < 0 || !isatty(fd)) return;
  k.IsTerminal = true;
  Key_Decoder_Reset(k.Keys, true);
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return;
  k.Saved = t;
  k.TermSaved = true;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // bytes as they are typed, no line editing
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // keys are not shown
  // ISIG stays: Ctrl-C, Ctrl-\ and Ctrl-Z are the signals they always are.
  t.c_cc[VMIN] = 1;   // a read after poll has reported a byte returns it at once
  t.c_cc[VTIME] = 0;
  k.Ours = t;
  Keyboard_Take_Again();
}

void Stop_Keyboard() {
  KeyboardState& k = SorterKeyboard;
  // TCSAFLUSH: keys typed during the run do not reach the shell afterwards.
  if (k.TermSaved && k.Taken) Set_Modes(k.Fd, k.Saved, TCSAFLUSH);
  k = KeyboardState{};
}

void Keyboard_Give_Back() {
  KeyboardState& k = SorterKeyboard;
  if (!k.TermSaved || !k.Taken) return;
  Set_Modes(k.Fd, k.Saved, TCSANOW);
  k.Taken = false;
}

void Keyboard_Take_Again() {
  KeyboardState& k = SorterKeyboard;
  if (!k.TermSaved || k.Taken || !In_Foreground(k.Fd)) return;
  if (tcsetattr(k.Fd, TCSANOW, &k.Ours) == 0) k.Taken = true;
}

// A pipe or a file: one byte is one key.
static bool Byte_Waiting(KeyboardState& k) {
  if (k.HavePending) return true;
  if (k.AtEnd) return false;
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

// A terminal: what it has ready goes through the decoder; a lone Esc becomes the key
// once the terminal has been quiet for the Esc delay.
static bool Terminal_Key_Waiting(KeyboardState& k) {
  if (!k.Taken) return false;  // in the background, or given back for a stop
  if (k.Keys.QueueCount == 0 && !k.AtEnd) {
    struct pollfd p = {k.Fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      if ((p.revents & POLLNVAL) != 0) {
        k.AtEnd = true;
      } else {
        uint8_t buf[64];
        ssize_t n = read(k.Fd, buf, sizeof buf);
        if (n > 0) {
          Key_Decoder_Feed(k.Keys, buf, static_cast<int>(n));
          k.LastByteMs = Now_Ms();
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          k.AtEnd = true;
        }
      }
    }
  }
  if (Key_Decoder_Partial(k.Keys) && (k.AtEnd || Now_Ms() - k.LastByteMs >= KeyEscDelayMs))
    Key_Decoder_Timeout(k.Keys);
  return k.Keys.QueueCount > 0;
}

bool Decide_Pending_Esc() {
  KeyboardState& k = SorterKeyboard;
  if (!k.IsTerminal || !k.Taken || !Key_Decoder_Partial(k.Keys)) return false;
  // Bytes already there are taken in even when the delay is over: a sequence whose
  // rest came while the program was busy is still that sequence. (A few reads at most,
  // so that a terminal that never stops sending cannot hold the run here.)
  const int64_t deadline = k.LastByteMs + KeyEscDelayMs;
  for (int reads = 0; reads < 8 && !k.AtEnd && Key_Decoder_Partial(k.Keys);) {
    int64_t wait = std::max<int64_t>(deadline - Now_Ms(), 0);
    struct pollfd p = {k.Fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(wait));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if ((p.revents & POLLNVAL) != 0) {
      k.AtEnd = true;
      break;
    }
    uint8_t buf[64];
    ssize_t n = read(k.Fd, buf, sizeof buf);
    reads++;
    if (n > 0) {
      Key_Decoder_Feed(k.Keys, buf, static_cast<int>(n));
      k.LastByteMs = Now_Ms();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      k.AtEnd = true;
    }
  }
  if (Key_Decoder_Partial(k.Keys)) Key_Decoder_Timeout(k.Keys);
  return true;
}

bool Key_Waiting() {
  Act_On_Signals();
  KeyboardState& k = SorterKeyboard;
  if (k.Fd < 0) return false;
  return k.IsTerminal ? Terminal_Key_Waiting(k) : Byte_Waiting(k);
}

uint8_t Read_Key() {
  KeyboardState& k = SorterKeyboard;
  if (k.IsTerminal) {
    int c = Key_Decoder_Next(k.Keys);
    if (c == 0) Key_Decoder_Next(k.Keys);  // the scan code of the extended key
    return c > 0 ? static_cast<uint8_t>(c) : 0;
  }
  if (!k.HavePending) return 0;
  k.HavePending = false;
  return k.Pending;
}
