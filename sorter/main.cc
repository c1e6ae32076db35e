// LexOrder: rebuilds the main dictionary in the dictionary directory named by KELVX.CFG.
// It takes no arguments but --help and --version (-h, -V).
#include "common/heapstop.h"
#include "common/program_args.h"
#include "common/runstop.h"
#include "common/signals.h"
#include "sorter/keyboard.h"
#include "sorter/lexorder.h"

static const char* const LexOrderHelp =
    "Usage: LexOrder [-h | --help | -V | --version] [--]\n"
    "\n"
    "The dictionary sorter of the Kelvaxion dictionary tools: rebuilds the main\n"
    "dictionary, so that every live word stands sorted in the bucket of its\n"
    "three-letter prefix and killed words are dropped; the old pair of files is kept\n"
    "as KX_IDX.BAK and KX_DAT.BAK. It takes no other arguments: the dictionary\n"
    "directory is the one named in KELVX.CFG, looked for in the directory named by\n"
    "the KELVX variable, in the current directory and in the program's own directory.\n"
    "Esc ends the run early and leaves the old files untouched; when standard input\n"
    "is not a terminal, each byte waiting there counts as a key.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             end of the options (no argument may follow)\n"
    "\n"
    "Exit status: 0 when the dictionary was rebuilt; 1 when it was not (KELVX.CFG or\n"
    "a dictionary file not found, a table overflow, too little memory, Esc, the\n"
    "dictionary in use) or the report could not be written; 2 for a refused command\n"
    "line; N after \"Runtime error N at ...\".\n";

// The sorter's terminal for the signal table: for good, the exit hook that every stop
// runs (the keyboard restored, the progress line ended); for a stop, the keyboard, and
// the progress held back written, so that the stopped run shows the prefix it is at.
static void Give_Back(bool ending) {
  if (ending) {
    void (*hook)() = ExitHook;
    ExitHook = nullptr;
    if (hook != nullptr) hook();
  } else {
    Keyboard_Give_Back();
    Write_Held_Progress();
  }
}

int main(int argc, char** argv) {
  Keep_Standard_Files_Open();  // no dictionary file ever takes the number of one of them
  if (int code = Take_Program_Arguments(argc, argv, {"LexOrder", LexOrderHelp, "Kelvaxion LexOrder v1.00"});
      code >= 0) {
    return code;
  }
  Install_Heap_Stop();
  Install_Signals(SignalsOfLexOrder);
  SignalTerminal t;
  t.Give_Back = Give_Back;
  t.Take_Again = Keyboard_Take_Again;
  Set_Signal_Terminal(t);
  return Program_Exit_Code(LexOrder_Main());
}
