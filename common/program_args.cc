// The command line of LEXIMEND and LexOrder: --help, --version, and nothing else.
#include "common/program_args.h"

#include <cstdio>
#include <cstring>
#include <string>

int Take_Program_Arguments(int argc, char** argv, const ProgramAbout& about) {
  if (argc < 2) return -1;
  const char* a = argv[1];
  if (argc == 2 && (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)) {
    std::fputs(about.Help, stdout);
    std::fflush(stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(a, "--version") == 0) {
    std::printf("%s\n", about.Version);
    std::fflush(stdout);
    return 0;
  }
  // The first argument that is not the lone --help or --version is named.
  const char* bad = a;
  if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 || std::strcmp(a, "--version") == 0) {
    bad = argv[2];
  }
  bool known = std::strcmp(bad, "--help") == 0 || std::strcmp(bad, "-h") == 0 ||
               std::strcmp(bad, "--version") == 0;
  bool option = bad[0] == '-' && bad[1] != 0 && !known;
  std::string line = std::string(about.Name) + ": " + (option ? "unknown option '" : "unexpected argument '") +
                     bad + "': " + about.Name + " takes no arguments but --help or --version (see '" +
                     about.Name + " --help')\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return ProgramUsageExit;
}
