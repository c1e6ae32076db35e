// LexOrder: rebuilds the main dictionary in the dictionary directory named by KELVX.CFG.
// It takes no arguments but --help and --version.
#include "common/program_args.h"
#include "sorter/lexorder.h"

static const char* const LexOrderHelp =
    "Usage: LexOrder [--help | --version]\n"
    "\n"
    "The dictionary sorter of the Kelvaxion dictionary tools: rebuilds the main\n"
    "dictionary, so that every live word stands sorted in the bucket of its three-letter\n"
    "prefix and killed words are dropped; the old pair of files is kept as KX_IDX.BAK and\n"
    "KX_DAT.BAK. It takes no other arguments: the dictionary directory is the one named\n"
    "in KELVX.CFG, looked for in the directory named by the KELVX variable, in the current\n"
    "directory and in the program's own directory. Esc ends the run early and leaves the\n"
    "old files untouched; when standard input is not a terminal, each byte waiting there\n"
    "counts as a key.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

int main(int argc, char** argv) {
  if (int code = Take_Program_Arguments(argc, argv, {"LexOrder", LexOrderHelp, "Kelvaxion LexOrder v1.00"});
      code >= 0) {
    return code;
  }
  return LexOrder_Main();
}
