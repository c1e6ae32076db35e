// How a program ends, and the text lines it writes to standard output.
#pragma once
#include <string>
#include "common/text.h"

// Ends the program with an exit code. Output is flushed and the exit hook (a full-screen
// program's terminal restore) runs first. In tests (StopThrows) it throws ProgramExit.
[[noreturn]] void Stop_Program(int code);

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
