// LEXIMEND, the dictionary editor. It takes no arguments; KELVX and KELVX.CFG say where
// the dictionary is.
#include "common/heapstop.h"
#include "common/runstop.h"
#include "editor/leximend.h"
#include "screen/terminal.h"

int main() {
  Install_Heap_Stop();  // an exhausted heap is Runtime error 203, the terminal given back
  // A full-screen program: without a terminal there is nothing to show it on, and no
  // file is opened.
  if (!Have_Terminal()) {
    Out_Str("LEXIMEND needs a terminal: run it with its input and output on a terminal.");
    Out_Line_End();
    Out_Flush();
    return 1;
  }
  // The configuration and dictionary messages appear on the normal terminal; only
  // then is the screen taken over.
  Leximend_Start_Up();
  Start_Terminal();
  Leximend_Run();
  // The closing banner, on the cleared normal screen in its colours, stays above the
  // next shell prompt.
  Stop_Terminal_Cleared();
  return 0;
}
