// How a program ends, and the buffered text output of the line-oriented programs.
#include "common/runstop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/cp437.h"

bool StopThrows = false;
StopRecord LastStop;
void (*ExitHook)() = nullptr;
std::string* OutCapture = nullptr;
const char* OutProgramName = nullptr;
int OutWriteError = 0;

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

// Appends the console form of n code page 437 bytes: 7, 8, 10 and 13 pass as the
// controls they are, every other code becomes the UTF-8 form of its glyph. The bytes are
// gathered in a block of their own and appended in one piece.
static void Out_Cp437(std::string& out, const uint8_t* p, size_t n) {
  constexpr uint32_t Controls = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;
  constexpr size_t Chunk = 256;
  char buf[3 * Chunk + 3];
  while (n > 0) {
    size_t m = n < Chunk ? n : Chunk;
    size_t k = 0;
    for (size_t i = 0; i < m; i++) {
      uint8_t c = p[i];
      if (c < 14 && (Controls >> c & 1u) != 0) {
        buf[k++] = static_cast<char>(c);
      } else {
        const Utf8Glyph& g = GlyphUtf8[c];
        std::memcpy(buf + k, g.Bytes, 3);  // all three: the block has room, Len counts
        k += g.Len;
      }
    }
    out.append(buf, k);
    p += m;
    n -= m;
  }
}

void Out_Text(const Text& t) {
  Out_Cp437(Out_Target(), t.Ch, t.Len);
  if (OutCapture == nullptr) Out_Bytes_Ready();
}

void Out_Str(const char* bytes) {
  Out_Cp437(Out_Target(), reinterpret_cast<const uint8_t*>(bytes), std::strlen(bytes));
  if (OutCapture == nullptr) Out_Bytes_Ready();
}

std::string Console_Form(const Text& t) {
  std::string form;
  Out_Cp437(form, t.Ch, t.Len);
  return form;
}

void Out_Console(const std::string& form) {
  Out_Target().append(form);
  if (OutCapture == nullptr) Out_Bytes_Ready();
}

void Out_Line_End() {
  Out_Target().push_back('\n');
  if (OutCapture == nullptr) Out_Bytes_Ready();
}

// Writes n bytes to the descriptor; the error that stopped it, or 0.
static int Write_All(int fd, const char* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t k = ::write(fd, p + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return errno != 0 ? errno : EIO;
    if (k == 0) return EIO;
    done += static_cast<size_t>(k);
  }
  return 0;
}

// Writes what is pending to standard output. A failed write (a closed pipe, a full disk)
// drops the rest; the first such error is kept for the exit code.
void Out_Flush() {
  int err = Write_All(STDOUT_FILENO, OutPending.data(), OutPending.size());
  if (err != 0 && OutWriteError == 0) OutWriteError = err;
  OutPending.clear();
}

void Err_Line(const char* line) {
  Out_Flush();
  std::string text = std::string(line) + "\n";
  Write_All(STDERR_FILENO, text.data(), text.size());  // nowhere left to tell a failure
}

int Program_Exit_Code(int code) {
  Out_Flush();
  if (OutWriteError == 0 || OutProgramName == nullptr) return code;
  std::string line = std::string(OutProgramName) + ": cannot write the standard output: " +
                     std::strerror(OutWriteError);
  OutWriteError = 0;  // said once
  Err_Line(line.c_str());
  return code == 0 ? ProgramNotDoneExit : code;
}

void Keep_Standard_Files_Open() {
  for (int fd = 0; fd <= 2; fd++) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int null = ::open("/dev/null", O_RDWR);  // the lowest free number: fd itself
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
    if (fd == STDOUT_FILENO && OutWriteError == 0) OutWriteError = EBADF;
  }
}

static void Run_Exit_Hook() {
  void (*hook)() = ExitHook;
  ExitHook = nullptr;
  if (hook != nullptr) hook();
}

void Stop_Program(int code) {
  Run_Exit_Hook();
  if (StopThrows) {
    Out_Flush();
    throw ProgramExit{code};
  }
  std::exit(Program_Exit_Code(code));
}

void IO_Stop(int error, const char* where) {
  LastStop.Error = error;
  LastStop.Where = where;
  Run_Exit_Hook();
  Out_Str("Runtime error ");
  Out_Text(Long_To_Text(error));
  Out_Str(" at ");
  Out_Str(where);
  Out_Str(".");
  Out_Line_End();
  Stop_Program(error);
}
