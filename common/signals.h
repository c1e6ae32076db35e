// The one table of the signals the programs handle, and what each does in each program.
//
// A handler only notes its signal (a flag) and writes one byte to the program's wake
// pipe; the program acts on what was noted at its next safe point (Act_On_Signals: the
// editor's key wait, the sorter's keyboard poll once per prefix), where it may give the
// terminal back, stop or end with ordinary calls.
#pragma once
#include <csignal>
#include <cstdint>

enum SignalProgram { SignalsOfLeximend, SignalsOfLexOrder, SignalsOfKxdict, SignalProgramCount };

enum SignalAction : uint8_t {
  SigLeft,       // left as the process found it (the system's default, or what a parent set)
  SigIgnored,    // ignored for the whole run
  SigEnds,       // the terminal is given back, then the signal ends the process
  SigStops,      // the terminal is given back and the process stops; taken again after
  SigContinues,  // the terminal is taken again (the editor redraws its screen)
  SigResizes,    // the wake pipe alone: the editor redraws at the terminal's new size
};

struct SignalRule {
  int Sig;
  const char* Name;
  bool Ending;  // ends a process by default: held while a pair of files is exchanged
  SignalAction Action[SignalProgramCount];
};
extern const SignalRule SignalTable[];
extern const int SignalTableSize;

// What a program does with its terminal at a safe point: give it back (ending: for good,
// before the process ends; otherwise for a stop) and take it again after a stop. Called
// from the program's normal flow, never from a handler.
struct SignalTerminal {
  void (*Give_Back)(bool ending) = nullptr;
  void (*Take_Again)() = nullptr;
};

// The signal handling of this process, in one place.
struct SignalState {
  SignalProgram Program = SignalsOfKxdict;
  bool Installed = false;
  struct sigaction Old[16] = {};       // what each row had before Install_Signals
  SignalTerminal Terminal;
  int HoldDepth = 0;                    // 1 while the ending signals are held
  sigset_t SavedMask = {};
  bool Acting = false;
  volatile sig_atomic_t WakeFd = -1;
  volatile sig_atomic_t AnyNoted = 0;
  volatile sig_atomic_t Noted[16] = {};  // by row of SignalTable
};
extern SignalState Signals;

// Sets the handlers of the program's column. A signal that was ignored when the
// program started (nohup, a shell without job control) stays ignored.
void Install_Signals(SignalProgram program);
// Puts back what Install_Signals found, and forgets the hooks, the wake pipe and any
// signal noted and not acted on.
void Remove_Signals();
void Set_Signal_Terminal(const SignalTerminal& terminal);
// The handlers write a byte here (-1: nowhere), so a wait in poll() wakes up.
void Set_Signal_Wake_Fd(int fd);

// At a safe point: an ending signal noted gives the terminal back and ends the process
// by that signal (as it would have ended without us); a stop gives the terminal back,
// stops, and takes it again when the process continues; a continue takes it again.
// Nothing happens while the ending signals are held.
void Act_On_Signals();
// True when an ending signal has been noted and not yet acted on.
bool Ending_Signal_Noted();

// The exchange of a pair of files: the ending signals (caught or not) wait from Hold to
// Release; one that came meanwhile then ends the process at once. A Hold while held,
// and a Release while not held, do nothing (they do not nest).
void Hold_Ending_Signals();
void Release_Ending_Signals();
