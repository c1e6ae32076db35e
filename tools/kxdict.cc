// kxdict's command dispatch, its help texts and the output routines its commands share.
#include "tools/kxdict.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "common/pair/names.h"
#include "common/config.h"
#include "common/dictlock.h"
#include "common/dosfile.h"
#include "common/dosproc.h"
#include "common/exchange.h"
#include "common/pack_exchange.h"
#include "common/runstop.h"
#include "common/shown.h"
#include "common/signals.h"
#include "tools/dictread.h"
#include "tools/kxfind.h"

KxState KxGlobal;
std::string* KxOutCapture = nullptr;
std::string* KxErrCapture = nullptr;

// The first error met in writing the standard output (0: none), and the command that
// was writing it (nullptr: kxdict itself, for its help and version).
static int OutError = 0;
static const char* OutCommand = nullptr;

static void Write_To(FILE* stream, std::string* capture, std::string_view text) {
  if (capture != nullptr) {
    capture->append(text);
    return;
  }
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  if (stream == stdout && OutError == 0 && std::ferror(stdout)) OutError = errno != 0 ? errno : EIO;
}

void Kx_Out(std::string_view text) { Write_To(stdout, KxOutCapture, text); }
void Kx_Err(std::string_view text) { Write_To(stderr, KxErrCapture, text); }

bool Kx_Wants_Help(int argc, char** argv, const char* help) {
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      // A help text is no answer of the command: it ends as kxdict's own help does.
      KxGlobal.OnlyReads = false;
      Kx_Out(help);
      return true;
    }
  }
  return false;
}

// The messages below hold texts from outside (a word, an option, a path, a name): shown
// with their control characters escaped, every message stays one line and no escape
// sequence of an argument or a file reaches the terminal.
int Kx_Usage_Error(const char* name, const std::string& message) {
  Kx_Err(std::string("kxdict ") + name + ": " + Shown_Text(message) + " (see 'kxdict " + name +
         " --help')\n");
  return KxExitUsage;
}

int Kx_Fail(const char* name, const std::string& message) {
  Kx_Err(std::string("kxdict ") + name + ": " + Shown_Text(message) + "\n");
  return KxExitFailed;
}

bool Kx_Is_Quiet_Option(const std::string& arg) { return arg == "--quiet" || arg == "-q"; }

int Kx_Trouble(const char* name, const std::string& message) {
  Kx_Fail(name, message);
  return Kx_Trouble_Exit();
}

static std::string Main_Help() {
  std::string h =
      "Usage: kxdict [--dir DIR] COMMAND [ARGUMENTS]\n"
      "       kxdict help [COMMAND] | -h | --help | -V | --version\n"
      "\n"
      "Companion command line of the Kelvaxion dictionary tools (LEXIMEND, LexOrder).\n"
      "\n"
      "Commands:\n";
  for (const KxCommand& c : KxCommands) {
    std::string line = std::string("  ") + c.Name + " " + c.Usage;
    if (line.size() < 24) {
      line.resize(24, ' ');
    } else {
      h += line + "\n";
      line.assign(24, ' ');
    }
    h += line + c.Summary + "\n";
  }
  h +=
      "\n"
      "Options:\n"
      "  --dir DIR       use the KELVX.CFG in DIR (instead of the KELVX directory, the\n"
      "                  current directory or kxdict's own directory)\n"
      "  --encoding ENC  a word list's encoding, named as iconv names it, in any case:\n"
      "                  UTF-8 (the default), CP437 (IBM437) or ISO-8859-1 (LATIN1)\n"
      "  --format FMT    a word list's format: plain (one word a line, the default),\n"
      "                  hunspell (a .dic) or aspell (a personal word list)\n"
      "  --strict        a word of a list that is skipped or cut is an error\n"
      "  -q, --quiet     no line per word (add, kill, check, diff, user promote)\n"
      "  -h, --help      describe kxdict; with a command, or as 'kxdict help\n"
      "                  COMMAND', that command\n"
      "  -V, --version   print kxdict's version\n"
      "\n"
      "A word list named '-' is standard input.\n"
      "\n"
      "Exit status: 0 done (every word found, no difference, no problem); 1 the\n"
      "answer is no (a word not found or unknown, a difference, a problem found), or a\n"
      "command that changes the dictionary could not do all of its work; 2 a usage\n"
      "error, or a command that only reads could not do its work (a dictionary that\n"
      "cannot be found, read or locked, output that cannot be written).\n";
  return h;
}

// The commands that only read the dictionary: they share it with each other.
static const char* const ReadingCommands[] = {"export", "check", "verify", "stats", "spell", "suggest", "diff"};

static bool KxLockRefused = false;

bool Kx_Command_Only_Reads(const char* command) {
  for (const char* c : ReadingCommands)
    if (std::strcmp(c, command) == 0) return true;
  return false;
}

// Takes the lock of the kind asked; the refusal, or a reader's line that it reads
// unlocked (given once), goes to standard error.
static bool Kx_Lock(const char* command, const Text& dir, DictLockKind kind) {
  bool shared = kind == DictLockShared;
  Text line;
  bool got = Try_Lock_Dictionary(dir, kind, "kxdict", shared ? DictLockReaderWaitMs : 0, line);
  if (line.Len > 0) Kx_Err(std::string("kxdict ") + command + ": " + Kx_Utf8(line) + "\n");
  if (!got) KxLockRefused = true;
  return got;
}

bool Kx_Lock_Dictionary(const char* command, const Text& dir) {
  return Kx_Lock(command, dir, Kx_Command_Only_Reads(command) ? DictLockShared : DictLockExclusive);
}

bool Kx_Lock_Dictionary(const char* command) { return Kx_Lock_Dictionary(command, DictionaryDir); }

bool Kx_Lock_Dictionary_As(const char* command, DictLockKind kind) {
  return Kx_Lock(command, DictionaryDir, kind);
}

// --dir DIR: KELVX.CFG must be in DIR, where the lookup then finds it first (DIR takes
// the place of the KELVX variable). Returns 0, or the exit code after the message.
static int Use_Dir_Option(const std::string& dir) {
  if (dir.empty()) {
    Kx_Err("kxdict: --dir needs a directory (see 'kxdict --help')\n");
    return KxExitUsage;
  }
  Text cfg = Dos_Full_Path(Text_Of(dir));
  if (cfg.Len == 0 || cfg.Ch[cfg.Len - 1] != '\\') cfg = cfg + '\\';
  if (dir.size() > 200 || cfg.Len > 200) {
    Kx_Err("kxdict: --dir: the path '" + Shown_Text(dir) + "' is too long\n");
    return KxExitUsage;
  }
  const Text product = cfg;
  cfg = cfg + Text_Of(ConfigName);
  // The commands that only read take a read-only KELVX.CFG; the others find that they
  // cannot use it (Kx_Dir_Was_Used).
  DosFile f;
  uint8_t saved = FileMode;
  FileMode = 0x42;
  int e = Dos_Open(f, cfg);
  FileMode = saved;
  if (e != DosOk) e = Dos_Open_Read(f, cfg);
  if (e != DosOk) {
    std::string in_the_way = Kx_Not_A_File_Text(cfg);
    Kx_Err("kxdict: --dir: no KELVX.CFG in '" + Shown_Text(dir) + "' that can be opened" +
           (in_the_way.empty() ? "" : " (" + in_the_way + ")") + "\n");
    return KxExitUsage;
  }
  Dos_Close(f);
  ::setenv("KELVX", dir.c_str(), 1);
  KxGlobal.DirGiven = true;
  KxGlobal.DirProduct = product;
  return 0;
}

void Kx_Name_Changed_Dictionary(const char* command) {
  // The directory --dir named (kxdict puts it in KELVX) or KELVX, else the current one.
  const Text named = Config_Candidate(1);
  if (Kx_Same_Directory(DictionaryDir, named)) return;
  if (!KxGlobal.Quiet) {
    Kx_Out("Changed the dictionary in " + Kx_Utf8(DictionaryDir) + ", which the KELVX.CFG in " +
           Kx_Utf8(ProductDir) + " names\n");
  }
  bool own = false;
  std::string host;
  for (const Text& dir : {ProductDir, named}) {
    if (Kx_Same_Directory(dir, DictionaryDir)) continue;  // the one changed
    for (const char* file : {IndexName, DataName}) {
      own = own || Dos_Resolve(dir + Text_Of(file), false, host) == DosOk;
    }
    if (own) {
      Kx_Err(std::string("kxdict ") + command + ": warning: the dictionary in " + Kx_Utf8(dir) +
             " was NOT changed: the KELVX.CFG in " + Kx_Utf8(ProductDir) + " names " + Kx_Utf8(DictionaryDir) +
             ", which was (a copy made with cp -a names the original until 'kxdict relocate' is run with "
             "the same --dir or KELVX)\n");
      return;
    }
  }
}

bool Kx_Dir_Was_Used(const char* command) {
  if (!KxGlobal.DirGiven || ProductDir == KxGlobal.DirProduct) return true;
  Kx_Err(std::string("kxdict ") + command + ": the KELVX.CFG in " + Kx_Utf8(KxGlobal.DirProduct) +
         " that --dir names is read-only (it cannot be opened for writing), and LEXIMEND, LexOrder and "
         "the kxdict commands that change a dictionary pass over a read-only KELVX.CFG\n");
  return false;
}

// A line of the programs' (" ■ ...", code page 437) as kxdict writes it: UTF-8, without
// the bullet.
std::string Kx_Without_Bullet(const Text& line) {
  std::string text = Kx_Utf8(line);
  size_t start = text.find("\xE2\x96\xA0 ");  // the bullet of the programs' lines
  return text.substr(start == std::string::npos ? 0 : start + 4);
}

// Why a completion that failed with err could not be made.
static std::string Waits_Because(const char* what, int err) {
  if (err == DosAccessDenied || err == DosPathNotFound) {
    return std::string("an interrupted ") + what + " in " + Kx_Utf8(DictionaryDir) +
           " waits for a user who may write there";
  }
  return std::string("cannot complete the interrupted ") + what + " in " + Kx_Utf8(DictionaryDir) +
         " (" + Dos_Error_Text(err) + ")";
}

// Before a command works on the dictionary that KELVX.CFG names, an exchange of its pair
// that a killed program left half-way is completed, as every program's start does; the
// line saying so goes to standard error. Without a configuration there is nothing to
// complete (the command says so itself). Only an interrupted exchange is completed here,
// and only under the exclusive lock: never while another program (a LexOrder run) is in
// the middle of one; stale temporaries are left to the programs that make them. A
// completion that cannot be made ends the command with exit status 1 and its line,
// except that the commands that only read the pair read the whole pair the record names
// meanwhile (and the user commands that only read go on). The user commands also
// complete a personal dictionary packed in place that LEXIMEND left half-way. Returns
// the exit code to end with (that of trouble: 2 for a command that only reads), or -1 to
// go on.
static int Kx_Complete_Exchange(const KxCommand& c, int argc, char** argv) {
  const char* command = c.Name;
  const bool reads_pair = Kx_Command_Only_Reads(command);
  const bool user = c.Run == Kx_User;
  bool user_reads = false;
  for (int i = 2; user && i < argc; i++) {
    if (argv[i][0] == '-') continue;
    user_reads = std::strcmp(argv[i], "list") == 0 || std::strcmp(argv[i], "export") == 0;
    break;
  }
  std::string message;
  bool found = Kx_Locate_Quietly(message, reads_pair || user_reads);
  if (!found || (KxGlobal.DirGiven && !(ProductDir == KxGlobal.DirProduct))) return -1;
  const std::string prefix = std::string("kxdict ") + command + ": ";
  Text refusal;
  if (Exchange_Record_There(DictionaryDir)) {
    if (!Try_Lock_Dictionary(DictionaryDir, DictLockExclusive, "kxdict", DictLockReaderWaitMs,
                             refusal)) {
      return -1;  // the command's own lock says why
    }
    ExchangeOutcome outcome = ExchangeNone;
    Text line;
    int e = Complete_Interrupted_Exchange(DictionaryDir, outcome, &line);
    bool stops = outcome == ExchangeRefused || outcome == ExchangeRecordInTheWay ||
                 outcome == ExchangeTemporariesKept;
    if (e == DosOk && !stops) {
      if (line.Len > 0) Kx_Err("kxdict: " + Kx_Without_Bullet(line) + "\n");
    } else {
      std::string why = e == DosOk ? Kx_Without_Bullet(line) : Waits_Because("exchange", e);
      ExchangeSurvey s;
      if (reads_pair && outcome != ExchangeRecordInTheWay && Survey_Exchange(DictionaryDir, s) == DosOk &&
          s.Valid && (s.Forward || s.Back)) {
        KxGlobal.ReadIndexName = ExchangeNames[s.ReadIndex];
        KxGlobal.ReadDataName = ExchangeNames[s.ReadData];
        Kx_Err(prefix + why + "; reading the whole pair " + KxGlobal.ReadIndexName + " and " +
               KxGlobal.ReadDataName + " meanwhile\n");
      } else if (user_reads && outcome != ExchangeRecordInTheWay) {
        Kx_Err(prefix + why + "\n");
      } else {
        Kx_Err(prefix + why + (e == DosOk ? "" : "; nothing changed") + "\n");
        return Kx_Trouble_Exit();
      }
    }
  } else if (!reads_pair && !user_reads) {
    Text line;
    if (Exchange_Temporaries_At_Risk(DictionaryDir, line)) {
      Kx_Err(prefix + Kx_Without_Bullet(line) + "\n");
      return Kx_Trouble_Exit();
    }
  }
  if (user && Pack_Record_There(DictionaryDir)) {
    if (!Try_Lock_Dictionary(DictionaryDir, DictLockExclusive, "kxdict", DictLockReaderWaitMs,
                             refusal)) {
      return -1;
    }
    PackOutcome outcome = PackNone;
    Text line;
    int e = Complete_Interrupted_Pack(DictionaryDir, outcome, &line);
    if (e == DosOk && !Pack_Outcome_Stops(outcome)) {
      if (line.Len > 0) Kx_Err("kxdict: " + Kx_Without_Bullet(line) + "\n");
    } else {
      std::string why = e == DosOk ? Kx_Without_Bullet(line) : Waits_Because("pack of a personal dictionary", e);
      Kx_Err(prefix + why + "\n");
      if (!user_reads || outcome == PackRecordInTheWay) return Kx_Trouble_Exit();
    }
  }
  return -1;
}

static int Kx_Run(int argc, char** argv);

int Kx_Trouble_Exit() { return KxGlobal.OnlyReads ? KxExitTrouble : KxExitFailed; }

// "kxdict COMMAND: " (or "kxdict: " before a command is known).
static std::string Prefix() {
  return OutCommand != nullptr ? std::string("kxdict ") + OutCommand + ": " : std::string("kxdict: ");
}

// A stop of the common layer, caught: the I/O-error stop (LastStop says which) or an end
// of the programs' own (its line in console). One line on standard error instead of
// "Runtime error N at ROUTINE." on standard output, and the exit code of trouble.
static int Kx_Stopped(const std::string& console) {
  if (LastStop.Error != 0) {
    std::string what = LastStop.Error == DosHeapExhausted ? "out of memory"
                                                          : Dos_Error_Text(LastStop.Error);
    std::string where = DictionaryDir.Len > 0 ? " on the dictionary in " + Kx_Utf8(DictionaryDir) : "";
    Kx_Err(Prefix() + "a file operation" + where + " failed: " + what + " (in " + LastStop.Where +
           "); stopped\n");
  } else {
    size_t start = 0;
    while (start < console.size()) {
      size_t end = console.find('\n', start);
      if (end == std::string::npos) end = console.size();
      std::string line = console.substr(start, end - start);
      while (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) Kx_Err(Prefix() + line + "\n");
      start = end + 1;
    }
  }
  return Kx_Trouble_Exit();
}

int Kx_Main(int argc, char** argv) {
  OutError = 0;
  // A standard output that was closed at the start (Keep_Standard_Files_Open put
  // /dev/null in its place) cannot be written.
  if (OutWriteError != 0) {
    OutError = OutWriteError;
    OutWriteError = 0;
  }
  OutCommand = nullptr;
  KxGlobal = KxState{};
  LastStop = StopRecord{};
  // The common layer's ends (the I/O-error stop, an end of the programs' own) come back
  // here, and what it writes to the console is kept for the message.
  const bool saved_throws = StopThrows;
  std::string* const saved_capture = OutCapture;
  std::string console;
  StopThrows = true;
  OutCapture = &console;
  int code = KxExitOk;
  try {
    code = Kx_Run(argc, argv);
    console.clear();  // nothing of a command's own goes through the console
  } catch (const ProgramExit&) {
    code = Kx_Stopped(console);
  } catch (const std::bad_alloc&) {
    Kx_Err(Prefix() + "out of memory; stopped\n");
    code = Kx_Trouble_Exit();
  } catch (const std::exception& e) {
    Kx_Err(Prefix() + "stopped: " + Shown_Text(e.what()) + "\n");
    code = Kx_Trouble_Exit();
  }
  StopThrows = saved_throws;
  OutCapture = saved_capture;
  // Output that did not reach its file (a full disk) is an error of the command: a word
  // list cut short must not pass for a whole one. What the command changed stays.
  if (KxOutCapture == nullptr) {
    errno = 0;
    if (std::fflush(stdout) != 0 && OutError == 0) OutError = errno != 0 ? errno : EIO;
  }
  if (OutError != 0) {
    Kx_Err(std::string(OutCommand != nullptr ? "kxdict " : "kxdict") +
           (OutCommand != nullptr ? OutCommand : "") + ": cannot write the standard output: " +
           std::strerror(OutError) + "\n");
    // A reading command's lines are its answer: without them it did not do its work.
    if (KxGlobal.OnlyReads) {
      code = KxExitTrouble;
    } else if (code == KxExitOk) {
      code = KxExitFailed;
    }
  }
  return code;
}

static int Kx_Run(int argc, char** argv) {
  Install_Signals(SignalsOfKxdict);
  KxLockRefused = false;
  // The global option, wherever it stands before a "--"; after the command diff, whose
  // own --dir names the other dictionary, only before it.
  std::vector<char*> args;
  std::string dir;
  bool have_dir = false;
  bool own_dir = false;  // a --dir from here on belongs to the command
  for (int i = 0; i < argc; i++) {
    const char* a = argv[i];
    bool before_end = !own_dir;
    for (char* b : args) before_end = before_end && std::strcmp(b, "--") != 0;
    if (i > 0 && args.size() == 1 && a[0] != '-') own_dir = std::strcmp(a, "diff") == 0;
    if (i > 0 && before_end && std::strcmp(a, "--dir") == 0) {
      if (i + 1 >= argc) {
        Kx_Err("kxdict: --dir needs a directory (see 'kxdict --help')\n");
        return KxExitUsage;
      }
      dir = argv[++i];
      have_dir = true;
    } else if (i > 0 && before_end && std::strncmp(a, "--dir=", 6) == 0) {
      dir = a + 6;
      have_dir = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();

  if (argc < 2) {
    Kx_Err("kxdict: no command given (see 'kxdict --help')\n");
    return KxExitUsage;
  }
  const char* command = argv[1];
  // "kxdict help COMMAND" is "kxdict COMMAND --help".
  static char HelpOption[] = "--help";
  char* help_args[] = {argv[0], argc > 2 ? argv[2] : nullptr, HelpOption, nullptr};
  if (std::strcmp(command, "help") == 0 && argc > 2 && std::strcmp(argv[2], "help") != 0) {
    if (argc > 3) {
      Kx_Err("kxdict: help takes one command (see 'kxdict --help')\n");
      return KxExitUsage;
    }
    command = argv[2];
    bool known = false;
    for (const KxCommand& c : KxCommands) known = known || std::strcmp(command, c.Name) == 0;
    if (!known) {
      Kx_Err("kxdict: help: unknown command '" + Shown_Text(command) + "' (see 'kxdict --help')\n");
      return KxExitUsage;
    }
    argc = 3;
    argv = help_args;
  }
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
      std::strcmp(command, "help") == 0) {
    Kx_Out(Main_Help());
    return KxExitOk;
  }
  if (std::strcmp(command, "--version") == 0 || std::strcmp(command, "-V") == 0) {
    Kx_Out(KxVersion);
    return KxExitOk;
  }
  for (const KxCommand& c : KxCommands) {
    if (c.Run == nullptr || std::strcmp(command, c.Name) != 0) continue;
    OutCommand = c.Name;
    KxGlobal.OnlyReads = Kx_Command_Only_Reads(c.Name);
    if (c.Run == Kx_User) {
      // user list and user export read; user add and promote write.
      for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; i++) {
        if (std::strcmp(argv[i], "--encoding") == 0 || std::strcmp(argv[i], "--format") == 0 ||
            std::strcmp(argv[i], "--lang") == 0) {
          i++;  // and its value
          continue;
        }
        if (argv[i][0] == '-') continue;
        KxGlobal.OnlyReads = std::strcmp(argv[i], "list") == 0 || std::strcmp(argv[i], "export") == 0;
        break;
      }
    }
    if (have_dir) {
      if (c.Run == Kx_Init) {
        Kx_Err("kxdict init: --dir does not apply: init makes the directory DIR it is given "
               "(see 'kxdict init --help')\n");
        return KxExitUsage;
      }
      // A command's help opens nothing.
      bool help = false;
      for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; i++) {
        help = help || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
      }
      if (!help) {
        int e = Use_Dir_Option(dir);
        if (e != 0) return e;
      }
    }
    bool help = false;
    for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; i++) {
      help = help || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
    }
    // recover shows an interrupted exchange before it changes anything.
    if (c.Run != Kx_Init && c.Run != Kx_Recover && !help) {
      int ended = Kx_Complete_Exchange(c, argc, argv);
      if (ended >= 0) return ended;
    }
    int code = c.Run(argc - 1, argv + 1);
    return KxLockRefused ? Kx_Trouble_Exit() : code;
  }
  if (command[0] == '-') {
    Kx_Err("kxdict: unknown option '" + Shown_Text(command) + "' (see 'kxdict --help')\n");
  } else {
    Kx_Err("kxdict: unknown command '" + Shown_Text(command) + "' (see 'kxdict --help')\n");
  }
  return KxExitUsage;
}

std::string Kx_Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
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
