// LexOrder: rebuilds the main dictionary in the dictionary directory named by KELVX.CFG.
#include "common/heapstop.h"
#include "common/runstop.h"
#include "common/signals.h"
#include "sorter/keyboard.h"
#include "sorter/lexorder.h"

// The sorter's terminal for the signal table: for good, the exit hook that every stop
// runs (the keyboard restored, the progress line ended); for a stop, the keyboard alone.
static void Give_Back(bool ending) {
  if (ending) {
    void (*hook)() = ExitHook;
    ExitHook = nullptr;
    if (hook != nullptr) hook();
  } else {
    Keyboard_Give_Back();
  }
}

int main() {
  Install_Heap_Stop();
  Install_Signals(SignalsOfLexOrder);
  SignalTerminal t;
  t.Give_Back = Give_Back;
  t.Take_Again = Keyboard_Take_Again;
  Set_Signal_Terminal(t);
  return LexOrder_Main();
}
