// The terminal back end's keyboard: bytes read from the terminal go through the key
// decoder; a wait sleeps in poll() until a byte, a resize or the end of the Esc delay.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "common/signals.h"
#include "screen/term_internal.h"

namespace {

// Reads what the terminal has ready, when the decoder has room for it. The terminal's
// end (a hangup that left no SIGHUP, or a read error) ends the program as SIGHUP would.
void Read_Ready_Bytes() {
  if (Term.Keys.QueueCount > 0) return;  // the rest waits in the terminal's own buffer
  uint8_t buf[256];
  ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0) {
    Key_Decoder_Feed(Term.Keys, buf, static_cast<int>(n));
    Term.LastByteMs = Term_Now_Ms();
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  raise(SIGHUP);
}

// Waits up to timeout_ms (-1: without limit) for a byte or a signal; takes the bytes. The
// signals noted are acted on here, the editor's safe point.
void Wait_Input(int timeout_ms) {
  Act_On_Signals();                // a signal noted before the wait, or while it lasted
  struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {Term.ResizePipe[0], POLLIN, 0}};
  int nfds = Term.ResizePipe[0] >= 0 ? 2 : 1;
  int r = poll(fds, static_cast<nfds_t>(nfds), timeout_ms);
  if (Signals.AnyNoted != 0) {     // the bytes, if any, are read at the next wait
    Act_On_Signals();
    return;
  }
  if (r <= 0) return;              // timeout, or a resize woke us
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) Read_Ready_Bytes();
}

// A sequence that has been quiet for the Esc delay is complete as it stands.
bool Esc_Delay_Over() {
  return Key_Decoder_Partial(Term.Keys) && Term_Now_Ms() - Term.LastByteMs >= EscDelayMs;
}

// Keys typed while the window is too small to show the screen are not acted on (but the
// scan code of a key whose 0 is already out still follows it).
void Drop_Keys_If_Hidden() {
  if (Term.TooSmall && !Term.MidKey) Key_Decoder_Discard(Term.Keys);
}

}  // namespace

int64_t Term_Now_Ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool Term_Key_Waiting() {
  if (!Term.Active) return false;
  Wait_Input(0);
  if (Esc_Delay_Over()) Key_Decoder_Timeout(Term.Keys);
  Drop_Keys_If_Hidden();
  return Term.Keys.QueueCount > 0;
}

uint8_t Term_Read_Key_Code() {
  for (;;) {
    Drop_Keys_If_Hidden();
    int c = Key_Decoder_Next(Term.Keys);
    if (c >= 0) {
      Term.MidKey = c == 0;
      return static_cast<uint8_t>(c);
    }
    Term_Present();                // a resize that came meanwhile is drawn
    int timeout = -1;
    if (Key_Decoder_Partial(Term.Keys)) {
      int64_t left = EscDelayMs - (Term_Now_Ms() - Term.LastByteMs);
      if (left <= 0) {
        Key_Decoder_Timeout(Term.Keys);
        continue;
      }
      timeout = static_cast<int>(left);
    }
    Wait_Input(timeout);
  }
}
