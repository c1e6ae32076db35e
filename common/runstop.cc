// How a program ends, and the buffered text output of the line-oriented programs.
#include "common/runstop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/cp437.h"

bool StopThrows = false;
void (*ExitHook)() = nullptr;
std::string* OutCapture = nullptr;

// Output waiting for standard output. It is written by Out_Flush, by the program's end
// and when it grows past OutFlushSize, so a run of many small lines costs few writes.
static std::string OutPending;
static bool OutExitFlushSet = false;
constexpr size_t OutFlushSize = 64 * 1024;

static void Flush_At_Exit() { Out_Flush(); }

static void Out_Bytes_Ready() {
  if (!OutExitFlushSet) {
    OutExitFlushSet = true;
    std::atexit(Flush_At_Exit);
  }
  if (OutPending.size() >= OutFlushSize) Out_Flush();
}

static std::string& Out_Target() { return OutCapture != nullptr ? *OutCapture : OutPending; }

static void Out_Char(std::string& out, uint8_t c) {
  if (c == 7 || c == 8 || c == 10 || c == 13) {
    out.push_back(static_cast<char>(c));
  } else {
    Append_Glyph_Utf8(out, c);
  }
}

void Out_Text(const Text& t) {
  std::string& out = Out_Target();
  for (int i = 0; i < t.Len; i++) Out_Char(out, t.Ch[i]);
  if (OutCapture == nullptr) Out_Bytes_Ready();
}

void Out_Str(const char* bytes) {
  std::string& out = Out_Target();
  for (const char* p = bytes; *p != 0; p++) Out_Char(out, static_cast<uint8_t>(*p));
  if (OutCapture == nullptr) Out_Bytes_Ready();
}

void Out_Line_End() {
  Out_Target().push_back('\n');
  if (OutCapture == nullptr) Out_Bytes_Ready();
}

// Writes what is pending to standard output. A failed write (a closed pipe, a full disk)
// drops the rest: there is nowhere left to report it.
void Out_Flush() {
  size_t done = 0;
  while (done < OutPending.size()) {
    ssize_t n = ::write(STDOUT_FILENO, OutPending.data() + done, OutPending.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  OutPending.clear();
}

static void Run_Exit_Hook() {
  void (*hook)() = ExitHook;
  ExitHook = nullptr;
  if (hook != nullptr) hook();
}

void Stop_Program(int code) {
  Run_Exit_Hook();
  Out_Flush();
  if (StopThrows) throw ProgramExit{code};
  std::exit(code);
}

void IO_Stop(int error, const char* where) {
  Run_Exit_Hook();
  Out_Str("Runtime error ");
  Out_Text(Long_To_Text(error));
  Out_Str(" at ");
  Out_Str(where);
  Out_Str(".");
  Out_Line_End();
  Stop_Program(error);
}
