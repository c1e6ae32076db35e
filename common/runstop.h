// How a program ends, and the text lines it writes to standard output.
#pragma once
#include <string>
#include "common/text.h"

// The exit code of an end in which the program did not do its job: the configuration or
// a dictionary file not found, a table overflow, too little memory, a rebuild ended by
// Esc, a screen slot out of range, a refusal. Its message comes first, where it always
// came; only a finished job (and Esc in the editor's main mode) ends with 0.
constexpr int ProgramNotDoneExit = 1;

// Ends the program with an exit code. Output is flushed and the exit hook (a full-screen
// program's terminal restore) runs first; the code is then the one Program_Exit_Code
// makes of it. In tests (StopThrows) it throws ProgramExit.
[[noreturn]] void Stop_Program(int code);

// The name a program gives itself in the line about its standard output (LEXIMEND,
// LexOrder; nullptr: no such line). Set by Take_Program_Arguments.
extern const char* OutProgramName;
// The first error met in writing standard output (0: none).
extern int OutWriteError;
// Flushes the output and gives the exit code of an end with code: code itself, or 1 in
// place of 0 when some of the output could not be written (a full disk, a closed
// descriptor), which is then said in one line on standard error, for example
// "LexOrder: cannot write the standard output: No space left on device". What the
// program changed stays changed; only the status tells that its lines were lost.
int Program_Exit_Code(int code);

// Opens /dev/null on each of standard input, output and error that is closed when the
// program starts, so that no file the program opens later takes its number (a
// dictionary file become standard output would receive the program's lines). A closed
// standard output counts as one that cannot be written (OutWriteError).
void Keep_Standard_Files_Open();

// One line on standard error, after the output waiting for standard output.
void Err_Line(const char* line);

// The common I/O-error stop: gives the terminal back, writes the line
// "Runtime error N at WHERE." and ends with exit code N.
[[noreturn]] void IO_Stop(int error, const char* where);
inline void Check_IO(int error, const char* where) {
  if (error != 0) IO_Stop(error, where);
}

struct ProgramExit {
  int Code;
};
extern bool StopThrows;
// The last I/O-error stop of the run (Error 0: none), for a program that catches the stop
// (StopThrows) and says in its own words what failed.
struct StopRecord {
  int Error = 0;
  const char* Where = "";
};
extern StopRecord LastStop;

// Run by Stop_Program and IO_Stop before anything is written (terminal restore).
// Cleared after it has run once.
extern void (*ExitHook)();

// Console text of the line-oriented programs: code page 437 written as UTF-8, with
// 7, 8, 10 and 13 passed on as controls. A line end is the host's line end.
// When OutCapture is set, the bytes go there instead of standard output (tests).
void Out_Text(const Text& t);
void Out_Str(const char* bytes);   // code page 437 bytes, as Out_Text
void Out_Line_End();
// A text that is written many times can be converted once: Console_Form gives the bytes
// Out_Text would write for it, and Out_Console writes such bytes as they are.
std::string Console_Form(const Text& t);
void Out_Console(const std::string& form);
void Out_Flush();
extern std::string* OutCapture;
