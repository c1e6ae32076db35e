// LEXIMEND, the dictionary editor. It takes no arguments but --help and --version (-h,
// -V); KELVX and KELVX.CFG say where the dictionary is.
#include <string>

#include "common/heapstop.h"
#include "common/program_args.h"
#include "common/runstop.h"
#include "editor/leximend.h"
#include "editor/version.h"
#include "screen/terminal.h"

static const char* const LeximendHelp =
    "Usage: LEXIMEND [-h | --help | -V | --version] [--]\n"
    "\n"
    "The dictionary editor of the Kelvaxion dictionary tools: a full-screen browser\n"
    "and editor of the main spelling dictionary (sections A to Z, and ! for the words\n"
    "added since the last rebuild) and of the users' personal dictionaries. It takes\n"
    "no other arguments: the dictionary directory is the one named in KELVX.CFG,\n"
    "looked for in the directory named by the KELVX variable, in the current\n"
    "directory and in the program's own directory. It needs a terminal of at least\n"
    "80x25; Esc ends it.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             end of the options (no argument may follow)\n"
    "\n"
    "Exit status: 0 after Esc in the main dictionary; 1 when the editor could not do\n"
    "its work (KELVX.CFG or a dictionary file not found, the dictionary in use, no\n"
    "terminal); 2 for a refused command line; N after \"Runtime error N at ...\".\n";

static int Take_Arguments(int argc, char** argv) {
  // The title the editor shows.
  std::string version = "Kelvaxion v" + Text_Bytes(Version_Text()) + " Dictionary Editor";
  return Take_Program_Arguments(argc, argv, {"LEXIMEND", LeximendHelp, version.c_str()});
}

int main(int argc, char** argv) {
  Keep_Standard_Files_Open();  // no dictionary file ever takes the number of one of them
  if (int code = Take_Arguments(argc, argv); code >= 0) return code;
  Install_Heap_Stop();  // an exhausted heap is Runtime error 203, the terminal given back
  // A full-screen program: without a terminal there is nothing to show it on, and no
  // file is opened. The line goes to standard error: standard output may be the very
  // file that is no terminal (LEXIMEND >/dev/null).
  if (!Have_Terminal()) {
    Err_Line("LEXIMEND needs a terminal: run it with its input and output on a terminal.");
    return ProgramNotDoneExit;
  }
  // The configuration and dictionary messages appear on the normal terminal; only
  // then is the screen taken over.
  Leximend_Start_Up();
  Start_Terminal();
  Leximend_Run();
  // The closing banner, on the cleared normal screen in its colours, stays above the
  // next shell prompt.
  Stop_Terminal_Cleared();
  return Program_Exit_Code(0);
}
