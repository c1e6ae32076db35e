// The command line of LEXIMEND and LexOrder: --help (-h), --version (-V), "--", and
// nothing else.
#include "common/program_args.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/runstop.h"

static bool Is_Help(const char* a) { return std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0; }
static bool Is_Version(const char* a) {
  return std::strcmp(a, "--version") == 0 || std::strcmp(a, "-V") == 0;
}

int Take_Program_Arguments(int argc, char** argv, const ProgramAbout& about) {
  OutProgramName = about.Name;
  // One option at most, then "--" at most; the first argument that does not fit that is
  // named. After "--" every argument is one, whatever it looks like.
  const char* option = nullptr;
  const char* bad = nullptr;
  bool options_ended = false;
  for (int i = 1; i < argc && bad == nullptr; i++) {
    const char* a = argv[i];
    if (!options_ended && std::strcmp(a, "--") == 0) {
      options_ended = true;
    } else if (!options_ended && option == nullptr && (Is_Help(a) || Is_Version(a))) {
      option = a;
    } else {
      bad = a;
    }
  }
  if (bad != nullptr) {
    bool known = Is_Help(bad) || Is_Version(bad);
    bool unknown_option = !options_ended && bad[0] == '-' && bad[1] != 0 && !known;
    std::string line = std::string(about.Name) + ": " +
                       (unknown_option ? "unknown option '" : "unexpected argument '") + bad +
                       "': " + about.Name + " takes no arguments but --help or --version (see '" +
                       about.Name + " --help')\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return ProgramUsageExit;
  }
  if (option == nullptr) return -1;
  errno = 0;
  if (Is_Help(option)) {
    std::fputs(about.Help, stdout);
  } else {
    std::printf("%s\n", about.Version);
  }
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && OutWriteError == 0) {
    OutWriteError = errno != 0 ? errno : EIO;
  }
  return Program_Exit_Code(0);
}
