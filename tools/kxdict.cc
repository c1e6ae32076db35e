// kxdict's command dispatch, its help texts and the output routines its commands share.
#include "tools/kxdict.h"

#include <cstdio>
#include <cstring>

#include "common/dosfile.h"

std::string* KxOutCapture = nullptr;
std::string* KxErrCapture = nullptr;

static void Write_To(FILE* stream, std::string* capture, std::string_view text) {
  if (capture != nullptr) {
    capture->append(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void Kx_Out(std::string_view text) { Write_To(stdout, KxOutCapture, text); }
void Kx_Err(std::string_view text) { Write_To(stderr, KxErrCapture, text); }

bool Kx_Wants_Help(int argc, char** argv, const char* help) {
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Kx_Out(help);
      return true;
    }
  }
  return false;
}

int Kx_Usage_Error(const char* name, const std::string& message) {
  Kx_Err(std::string("kxdict ") + name + ": " + message + " (see 'kxdict " + name +
         " --help')\n");
  return KxExitUsage;
}

int Kx_Fail(const char* name, const std::string& message) {
  Kx_Err(std::string("kxdict ") + name + ": " + message + "\n");
  return KxExitFailed;
}

static std::string Main_Help() {
  std::string h =
      "Usage: kxdict COMMAND [ARGUMENTS]\n"
      "\n"
      "Companion command line of the Kelvaxion dictionary tools (LEXIMEND, LexOrder).\n"
      "\n"
      "Commands:\n";
  for (const KxCommand& c : KxCommands) {
    std::string line = std::string("  ") + c.Name + " " + c.Usage;
    if (line.size() < 28) line.resize(28, ' ');
    else line += "  ";
    h += line + c.Summary + "\n";
  }
  h +=
      "\n"
      "'kxdict COMMAND --help' describes a command.\n";
  return h;
}

int Kx_Main(int argc, char** argv) {
  if (argc < 2) {
    Kx_Err("kxdict: no command given (see 'kxdict --help')\n");
    return KxExitUsage;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
      std::strcmp(command, "help") == 0) {
    Kx_Out(Main_Help());
    return KxExitOk;
  }
  for (const KxCommand& c : KxCommands) {
    if (std::strcmp(command, c.Name) == 0) return c.Run(argc - 1, argv + 1);
  }
  if (command[0] == '-') {
    Kx_Err(std::string("kxdict: unknown option '") + command + "' (see 'kxdict --help')\n");
  } else {
    Kx_Err(std::string("kxdict: unknown command '") + command + "' (see 'kxdict --help')\n");
  }
  return KxExitUsage;
}

int Kx_Write_Whole_File(const Text& name, const std::string& bytes) {
  // Created as a temporary beside itself: a stale file of the name is removed, and a
  // link or anything else in the way is refused with nothing written.
  int start = name.Len;
  while (start > 0 && name.Ch[start - 1] != '\\' && name.Ch[start - 1] != '/' &&
         name.Ch[start - 1] != ':') {
    start--;
  }
  DosFile f;
  int e = Dos_Create_Temp(f, Copy_Text(name, start + 1, name.Len - start), name);
  if (e != DosOk) return e;
  if (!bytes.empty()) e = Dos_Write(f, bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (e == DosOk) e = Dos_Sync(f);
  int c = Dos_Close(f);
  return e != DosOk ? e : c;
}
