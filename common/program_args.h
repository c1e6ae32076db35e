// The command line of LEXIMEND and LexOrder. Both programs are configured only by
// KELVX.CFG and take no arguments; they answer --help and --version (-h, -V), take "--"
// as the end of the options, and refuse anything else before they open a single file,
// so that a mistyped command never starts a run.
#pragma once

// What a program says about itself.
struct ProgramAbout {
  const char* Name;     // as the user types it: "LEXIMEND", "LexOrder"
  const char* Help;     // the whole --help text, ending in a line end
  const char* Version;  // the --version line, without its line end
};

// Exit code of a command line the program refuses.
constexpr int ProgramUsageExit = 2;

// Looks at the arguments. With none (or "--" alone), the result is -1 and the program
// runs. With one option, --help (-h) or --version (-V), before an optional "--", the text
// goes to standard output and the result is 0, or 1 when it could not be written (said
// on standard error). Anything else (after "--" too) is one line on standard error and
// the result is 2. Nothing is opened or changed in any case. Names the program for the
// line about its standard output (OutProgramName).
int Take_Program_Arguments(int argc, char** argv, const ProgramAbout& about);
