// kxdict, the companion command line of the dictionary toolset: its commands and the
// table that dispatches them.
//
// To add a command: write tools/<command>.cc with a routine `int Kx_<Command>(int argc,
// char** argv)` (argv[0] is the command's name, argv[1..] its arguments; the result is
// the exit code), declare it below and add one line to KxCommands.
#pragma once
#include <string>
#include <string_view>

// Exit codes of every command.
constexpr int KxExitOk = 0;
constexpr int KxExitFailed = 1;  // the command could not do its work
constexpr int KxExitUsage = 2;   // unknown command or option, missing or extra argument

int Kx_Init(int argc, char** argv);
int Kx_Export(int argc, char** argv);
int Kx_Check(int argc, char** argv);
int Kx_Verify(int argc, char** argv);
int Kx_Stats(int argc, char** argv);
int Kx_User(int argc, char** argv);

struct KxCommand {
  const char* Name;
  int (*Run)(int argc, char** argv);
  const char* Usage;    // the arguments, as shown after "kxdict NAME"
  const char* Summary;  // one line for the command list
};

inline constexpr KxCommand KxCommands[] = {
    {"init", Kx_Init, "DIR [WORDLIST]",
     "create a new dictionary directory with KELVX.CFG from a word list"},
    {"export", Kx_Export, "[--unsorted] [--killed]", "write every live word, one a line"},
    {"check", Kx_Check, "WORD...", "tell whether the dictionary holds each word, and where"},
    {"verify", Kx_Verify, "", "report every problem of the files and of the next rebuild"},
    {"stats", Kx_Stats, "", "words, killed records, buckets, sections and file sizes"},
    {"user", Kx_User, "add NAME [WORDLIST]", "add a user, with a personal dictionary"},
};

// Runs "kxdict COMMAND ARGS...": argv[0] is the program's name.
int Kx_Main(int argc, char** argv);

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

// Creates the DOS file name (a stale file of that name removed first, never through a
// symbolic link) and writes bytes into it, synced and closed.
// Returns the DOS error number of the first operation that failed, or 0.
struct Text;
int Kx_Write_Whole_File(const Text& name, const std::string& bytes);
