// The table of signals, its handler, and the acting on what the handler noted.
//
// Choices made here:
// - SIGTTIN and SIGTTOU are left to the system: they come when a program in the
//   background touches the terminal, and their default stop (until the shell brings the
//   program to the foreground) is what a user expects; a handler would make the kernel
//   refuse the call and send the signal again.
// - SIGPIPE: LexOrder ignores it, so a closed output pipe (LexOrder | head) costs only the
//   output, not the rebuild. kxdict keeps the default: a command whose reader went away
//   ends, as a filter does. The editor writes only to its terminal; should one come, it
//   ends like the others.
// - kxdict has no terminal to give back: every signal keeps its default there, and the
//   ending ones are held while a pair of files is exchanged.
// - Handlers are installed with SA_RESTART, so no file operation ever sees EINTR; a wait
//   in poll() or a sleep wakes up anyway (and the wake pipe wakes a poll in any case).
// - A process ends by its signal: after the terminal is given back the default action is
//   restored and the signal raised again, so the parent sees how it ended.
#include "common/signals.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/runstop.h"

// clang-format off
const SignalRule SignalTable[] = {
    //               ending   LEXIMEND       LexOrder       kxdict
    {SIGINT,  "SIGINT",  true,  {SigEnds,      SigEnds,      SigLeft}},
    {SIGTERM, "SIGTERM", true,  {SigEnds,      SigEnds,      SigLeft}},
    {SIGHUP,  "SIGHUP",  true,  {SigEnds,      SigEnds,      SigLeft}},
    {SIGQUIT, "SIGQUIT", true,  {SigEnds,      SigEnds,      SigLeft}},
    {SIGPIPE, "SIGPIPE", true,  {SigEnds,      SigIgnored,   SigLeft}},
    {SIGUSR1, "SIGUSR1", true,  {SigEnds,      SigEnds,      SigLeft}},
    {SIGUSR2, "SIGUSR2", true,  {SigEnds,      SigEnds,      SigLeft}},
    {SIGALRM, "SIGALRM", true,  {SigEnds,      SigEnds,      SigLeft}},
    {SIGTSTP, "SIGTSTP", false, {SigStops,     SigStops,     SigLeft}},
    {SIGCONT, "SIGCONT", false, {SigContinues, SigContinues, SigLeft}},
    {SIGWINCH,"SIGWINCH",false, {SigResizes,   SigLeft,      SigLeft}},
    {SIGTTIN, "SIGTTIN", false, {SigLeft,      SigLeft,      SigLeft}},
    {SIGTTOU, "SIGTTOU", false, {SigLeft,      SigLeft,      SigLeft}},
};
// clang-format on
const int SignalTableSize = static_cast<int>(sizeof SignalTable / sizeof SignalTable[0]);
static_assert(sizeof SignalTable / sizeof SignalTable[0] <= 16, "SignalState keeps 16 rows");

SignalState Signals;

namespace {

SignalAction Action_Of(int row) { return SignalTable[row].Action[Signals.Program]; }

int Row_Of(int sig) {
  for (int i = 0; i < SignalTableSize; i++)
    if (SignalTable[i].Sig == sig) return i;
  return -1;
}

// The handler of every caught row: notes the signal and wakes the program.
void Note_Signal(int sig) {
  int saved = errno;
  for (int i = 0; i < SignalTableSize; i++)
    if (SignalTable[i].Sig == sig) Signals.Noted[i] = 1;
  Signals.AnyNoted = 1;
  int fd = Signals.WakeFd;
  if (fd >= 0) {
    char b = 1;
    ssize_t n = write(fd, &b, 1);
    (void)n;  // a full pipe already says that something is pending
  }
  errno = saved;
}

void Set_Default(int sig) {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
}

void Unblock(int sig) {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, sig);
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
}

[[noreturn]] void End_By(int sig) {
  if (Signals.Terminal.Give_Back != nullptr) Signals.Terminal.Give_Back(true);
  Out_Flush();
  Set_Default(sig);
  Unblock(sig);
  raise(sig);
  _exit(128 + sig);  // a signal whose default does not end the process
}

// Stops the process here with the default action of SIGTSTP (so the shell reports a
// stop by the keyboard); returns when it continues, or at once when the kernel drops
// the stop (a process group without a shell to continue it).
void Stop_Here(int row) {
  struct sigaction mine;
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &mine);
  Unblock(SIGTSTP);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &mine, nullptr);
  Signals.Noted[row] = 0;
}

}  // namespace

void Install_Signals(SignalProgram program) {
  if (Signals.Installed) Remove_Signals();
  Signals.Program = program;
  for (int i = 0; i < SignalTableSize; i++) {
    SignalAction a = Action_Of(i);
    if (a == SigLeft) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (a == SigIgnored) {
      sa.sa_handler = SIG_IGN;
    } else {
      sa.sa_handler = Note_Signal;
      for (int j = 0; j < SignalTableSize; j++) sigaddset(&sa.sa_mask, SignalTable[j].Sig);
    }
    sigaction(SignalTable[i].Sig, &sa, &Signals.Old[i]);
    const struct sigaction& old = Signals.Old[i];
    if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN)
      sigaction(SignalTable[i].Sig, &old, nullptr);  // ignored at the start: stays so
  }
  Signals.Installed = true;
}

void Remove_Signals() {
  if (Signals.Installed) {
    for (int i = 0; i < SignalTableSize; i++)
      if (Action_Of(i) != SigLeft) sigaction(SignalTable[i].Sig, &Signals.Old[i], nullptr);
  }
  Signals.Installed = false;
  Signals.Terminal = SignalTerminal{};
  Signals.WakeFd = -1;
  Signals.AnyNoted = 0;
  for (int i = 0; i < SignalTableSize; i++) Signals.Noted[i] = 0;
}

void Set_Signal_Terminal(const SignalTerminal& terminal) { Signals.Terminal = terminal; }

void Set_Signal_Wake_Fd(int fd) { Signals.WakeFd = fd; }

bool Ending_Signal_Noted() {
  if (Signals.AnyNoted == 0) return false;
  for (int i = 0; i < SignalTableSize; i++)
    if (Signals.Noted[i] != 0 && Action_Of(i) == SigEnds) return true;
  return false;
}

void Act_On_Signals() {
  if (Signals.AnyNoted == 0 || Signals.Acting || Signals.HoldDepth > 0) return;
  Signals.Acting = true;
  Signals.AnyNoted = 0;
  for (int i = 0; i < SignalTableSize; i++)
    if (Signals.Noted[i] != 0 && Action_Of(i) == SigEnds) End_By(SignalTable[i].Sig);
  int stop = Row_Of(SIGTSTP), cont = Row_Of(SIGCONT);
  if (Signals.Noted[stop] != 0) {
    Signals.Noted[stop] = 0;
    if (Signals.Terminal.Give_Back != nullptr) Signals.Terminal.Give_Back(false);
    Out_Flush();
    Stop_Here(cont);
    if (Signals.Terminal.Take_Again != nullptr) Signals.Terminal.Take_Again();
  }
  if (Signals.Noted[cont] != 0) {
    Signals.Noted[cont] = 0;
    if (Signals.Terminal.Take_Again != nullptr) Signals.Terminal.Take_Again();
  }
  Signals.Acting = false;
  // An ending signal that came while the terminal was given back or taken again.
  if (Ending_Signal_Noted()) {
    Signals.AnyNoted = 1;
    Act_On_Signals();
  }
}

void Hold_Ending_Signals() {
  if (Signals.HoldDepth > 0) return;
  Signals.HoldDepth = 1;
  sigset_t s;
  sigemptyset(&s);
  for (int i = 0; i < SignalTableSize; i++)
    if (SignalTable[i].Ending) sigaddset(&s, SignalTable[i].Sig);
  sigprocmask(SIG_BLOCK, &s, &Signals.SavedMask);
}

void Release_Ending_Signals() {
  if (Signals.HoldDepth == 0) return;
  Signals.HoldDepth = 0;
  // What came meanwhile is delivered here: the default action ends the process at once,
  // a handler notes it and the process ends below.
  sigprocmask(SIG_SETMASK, &Signals.SavedMask, nullptr);
  Act_On_Signals();
}
