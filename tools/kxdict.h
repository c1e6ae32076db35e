// kxdict, the companion command line of the dictionary toolset: its commands and the
// table that dispatches them.
//
// To add a command: write tools/<command>.cc with a routine `int Kx_<Command>(int argc,
// char** argv)` (argv[0] is the command's name, argv[1..] its arguments; the result is
// the exit code), declare it below and add one line to KxCommands.
#pragma once
#include "common/pair/names.h"
#include "common/dictlock.h"
#include "common/text.h"
#include <string>
#include <string_view>

// Exit codes of every command. kxdict ends with no other (a failed file operation, which
// ends LEXIMEND and LexOrder with its DOS error number, and an exhausted heap are caught
// and said in one line):
// 0  done: every word found, nothing unknown, no difference, no problem;
// 1  the answer is no (a word not found or unknown, a difference, a problem found by
//    verify, a record left out of an export), or a command that writes could not do all
//    of its work (whatever the reason: a word refused, the dictionary in use, a file
//    that cannot be written);
// 2  a usage error; and for a command that only reads, trouble: the dictionary, a list
//    or a file cannot be found, read or locked, or its output cannot be written, so that
//    its 1 keeps meaning only "no", as grep's does.
constexpr int KxExitOk = 0;
constexpr int KxExitFailed = 1;  // the answer is no, or a writing command could not do its work
constexpr int KxExitUsage = 2;   // unknown command or option, missing or extra argument
constexpr int KxExitTrouble = 2; // a reading command that could not do its work
// The exit code of trouble for the command running: KxExitTrouble for a command that
// only reads, KxExitFailed for one that writes.
int Kx_Trouble_Exit();

int Kx_Init(int argc, char** argv);
int Kx_Export(int argc, char** argv);
int Kx_Check(int argc, char** argv);
int Kx_Verify(int argc, char** argv);
int Kx_Stats(int argc, char** argv);
int Kx_User(int argc, char** argv);
int Kx_Add(int argc, char** argv);
int Kx_Kill(int argc, char** argv);
int Kx_Merge(int argc, char** argv);
int Kx_Restore(int argc, char** argv);
int Kx_Spell(int argc, char** argv);
int Kx_Suggest(int argc, char** argv);
int Kx_Relocate(int argc, char** argv);
int Kx_Diff(int argc, char** argv);
// The spell checker on the dictionary KELVX.CFG names (--dir's), with the personal
// dictionary of user when not empty, for spell and suggest. False when it cannot be read:
// "kxdict COMMAND: " and the reason are written to standard error.
struct Speller;
bool Kx_Open_Speller(const char* command, Speller& s, const std::string& user);
int Kx_Recover(int argc, char** argv);

// What 'kxdict --version' prints.
inline constexpr const char* KxVersion =
    "kxdict 1.00, the companion command line of the Kelvaxion dictionary tools\n";

struct KxCommand {
  const char* Name;
  int (*Run)(int argc, char** argv);  // null on the further lines of a command's usage
  const char* Usage;    // the arguments, as shown after "kxdict NAME"
  const char* Summary;  // one line for the command list
};

inline constexpr KxCommand KxCommands[] = {
    {"init", Kx_Init, "[--encoding ENC] [--format FMT] [--strict] DIR [WORDLIST]",
     "make a new dictionary directory from a word list"},
    {"add", Kx_Add, "[-q] [--encoding ENC] [--format FMT] [--strict] [--file LIST] [WORD...]",
     "add words to the unsorted area, as the editor does"},
    {"kill", Kx_Kill, "[--quiet] WORD...", "kill every live record of each word"},
    {"merge", Kx_Merge, "[--rebuild] [--encoding ENC] [--format FMT] [--strict] LIST",
     "add a word list in one rebuild (old pair: backups)"},
    {"restore", Kx_Restore, "", "put the backups back (current pair: backups)"},
    {"recover", Kx_Recover, "[--yes]", "show an interrupted exchange, and finish it"},
    {"relocate", Kx_Relocate, "[DIR]", "make KELVX.CFG name the dictionary where it is now"},
    {"export", Kx_Export, "[--unsorted] [--killed] [--sorted] [--format FMT [--lang L]] [NAME]",
     "write every live word (plain, hunspell or aspell)"},
    {"check", Kx_Check, "[--quiet] WORD...", "tell whether and where the dictionary has each word"},
    {"diff", Kx_Diff, "[--quiet] --backup | --dir OTHER | LIST",
     "the words only one side holds, as comm -3 shows them"},
    {"verify", Kx_Verify, "", "report what is wrong now and for the next rebuild"},
    {"stats", Kx_Stats, "[--chart | --json]", "words, buckets, file sizes, each limit beside its use"},
    {"spell", Kx_Spell, "[--user NAME] [-n] [--encoding ENC] [FILE...]",
     "write the words of texts the dictionary does not know"},
    {"suggest", Kx_Suggest, "[--user NAME] WORD...", "suggest words of the dictionary for each WORD"},
    {"user", Kx_User, "add [--marker] [--encoding ENC] [--format FMT] [--strict] NAME [WORDLIST]",
     "add a user, with a personal dictionary"},
    {"user", nullptr, "list [--names]", "list the users and their personal files"},
    {"user", nullptr, "export [--markers] [--sorted] [--format FMT] NAME [OUT]",
     "write the words of a user's dictionary"},
    {"user", nullptr, "promote [--quiet] NAME", "add a user's words to the main dictionary"},
};

// kxdict's own state for one run (reset by Kx_Main).
struct KxState {
  bool DirGiven = false;  // --dir DIR
  Text DirProduct;        // the full DOS form of DIR, ending in a backslash
  // The pair the reading commands read: KX_DIC.IDX and KX_DIC.DAT, or, while an
  // interrupted exchange waits for a user who may complete it, the whole pair it names.
  const char* ReadIndexName = IndexName;
  const char* ReadDataName = DataName;
  bool OnlyReads = false; // the command running only reads (user list and export too)
  bool KelvxChecked = false;  // the line about a KELVX that names no KELVX.CFG: said once
  bool Quiet = false;     // --quiet: no line per word, the exit status tells
};
// True for --quiet and -q.
bool Kx_Is_Quiet_Option(const std::string& arg);
extern KxState KxGlobal;
// After the configuration lookup: true unless --dir named a KELVX.CFG that the lookup did
// not use (one that cannot be opened for writing, which the lookup of a command that
// changes the dictionary skips); then the line saying so is written.
bool Kx_Dir_Was_Used(const char* command);

// True when the two DOS directory names (ending in a backslash) lead to one directory.
bool Kx_Same_Directory(const Text& a, const Text& b);
// For a command that changed the dictionary DictionaryDir names: when that is not the
// directory --dir or KELVX named (KELVX.CFG there names another one), a line of the
// report names it (none with --quiet); when that directory holds a dictionary of its own
// (a copy made with cp -a still names the original), a warning on standard error says
// that the other one, not this, was changed.
void Kx_Name_Changed_Dictionary(const char* command);

// Runs "kxdict COMMAND ARGS...": argv[0] is the program's name.
int Kx_Main(int argc, char** argv);

// The lock on the dictionary directory DictionaryDir names (Locate_Config has run), of
// the kind the command needs: shared for the commands that only read (export, check,
// verify, stats), which wait a few seconds for a rebuild to end; exclusive for every
// other. dir: another directory to lock (init locks the one it creates). When the lock
// cannot be had, writes "kxdict COMMAND: The dictionary in ... is in use ..." to
// standard error and returns false; Kx_Main then ends with KxExitFailed, whatever the
// command returns.
bool Kx_Lock_Dictionary(const char* command);
// True for the commands that only read (export, check, verify, stats, spell, suggest):
// they find KELVX.CFG and open the dictionary files read-only, so a user who may only
// read can.
bool Kx_Command_Only_Reads(const char* command);
// Locate_Config (Locate_Config_For_Reading when only_reads: a read-only KELVX.CFG serves
// too) with its stop turned into a false return: message is then its console line,
// without the line end, for the command to pass on to standard error.
bool Kx_Locate_Quietly(std::string& message, bool only_reads);
struct Text;
bool Kx_Lock_Dictionary(const char* command, const Text& dir);
// The lock of the kind given, for the commands that say which they need (user list and
// export read, user add and promote write): shared ones wait as the readers do.
bool Kx_Lock_Dictionary_As(const char* command, DictLockKind kind);

// Output of the commands: normal output to standard output, messages to standard error.
// When the capture strings are set (tests), the bytes go there instead.
void Kx_Out(std::string_view text);
void Kx_Err(std::string_view text);
extern std::string* KxOutCapture;
extern std::string* KxErrCapture;

// A command's own help and argument checks.
// True when args holds "--help" or "-h"; the help text has then been written.
bool Kx_Wants_Help(int argc, char** argv, const char* help);
// Writes "kxdict NAME: MESSAGE" and a hint to standard error; returns KxExitUsage.
int Kx_Usage_Error(const char* name, const std::string& message);
// Writes "kxdict NAME: MESSAGE" to standard error; returns KxExitFailed.
int Kx_Fail(const char* name, const std::string& message);
// A line of the programs' (" ■ ...", code page 437) as kxdict writes it: UTF-8, without
// the bullet.
std::string Kx_Without_Bullet(const Text& line);
// The same for trouble: returns Kx_Trouble_Exit() (2 for a command that only reads).
int Kx_Trouble(const char* name, const std::string& message);
// "1 word", "2 words": the number and the noun, singular for one.
std::string Kx_Count(uint64_t n, const char* one, const char* many);

// Creates the DOS file name (a stale file of that name removed first, never through a
// symbolic link) and writes bytes into it, synced and closed.
// Returns the DOS error number of the first operation that failed, or 0.
struct Text;
int Kx_Write_Whole_File(const Text& name, const std::string& bytes);
