// The lock on the dictionary directory, and who holds it when it cannot be had.
//
// Choices made here:
// - The holder is found where Linux tells it: the FLOCK lines of /proc/locks name the
//   process and the device:inode of each locked file, /proc/PID/comm the program. So no
//   file of our own (a PID file) is needed in the dictionary directory, and none can be
//   left behind stale. When the holder cannot be told, the line says only that the
//   dictionary is in use.
// - A lock that is taken while another program holds it is tried again every 20 ms up to
//   the wait; a wait never blocks in the kernel, so a signal is acted on at once.
// - The process takes the given program name (prctl PR_SET_NAME), so that the line of
//   another program names LEXIMEND or LexOrder whatever the executable's file is called.
#include "common/dictlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/config.h"
#include "common/dosfile.h"
#include "common/hostfs.h"
#include "common/runstop.h"

DictLockState DictLock;

namespace {

constexpr int RetryMs = 20;
constexpr const char* EditorName = "LEXIMEND";

int64_t Now_Ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Sleep_Ms(int ms) {
  struct timespec ts = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);  // a signal cuts it short; the loop looks at the clock
}

void Take_Name(const char* program) {
  if (program == nullptr || program[0] == 0) return;
  char now[17] = {};
  if (prctl(PR_GET_NAME, now) == 0 && std::strncmp(now, program, 15) == 0) return;
  prctl(PR_SET_NAME, program);
}

Text Refusal_Line(const Text& dir, int pid, const std::string& name, bool told) {
  Text line = Text_Of("The dictionary in ") + dir + Text_Of(" is in use");
  if (told) {
    line = line + Text_Of(" by ") + Text_Of(name) + Text_Of(" (process ") +
           Long_To_Text(pid) + Text_Of(")");
  }
  return line + Text_Of("; try again when it has ended.");
}

}  // namespace

bool Dict_Lock_Holder(uint64_t dev, uint64_t ino, int& pid, std::string& name) {
  FILE* f = std::fopen("/proc/locks", "re");
  if (f == nullptr) return false;
  char line[256];
  int found = 0;
  int self = static_cast<int>(getpid());
  while (found == 0 && std::fgets(line, sizeof line, f) != nullptr) {
    // "1: FLOCK  ADVISORY  WRITE 4711 fe:00:10953975 0 EOF"; a waiter's line has "->"
    // after the number and holds nothing.
    char type[16], how[16], mode[16];
    int p = 0;
    unsigned maj = 0, min = 0;
    unsigned long long inode = 0;
    const char* colon = std::strchr(line, ':');
    if (colon == nullptr || std::strstr(line, "->") != nullptr) continue;
    if (std::sscanf(colon + 1, "%15s %15s %15s %d %x:%x:%llu", type, how, mode, &p, &maj, &min,
                    &inode) != 7)
      continue;
    if (std::strcmp(type, "FLOCK") != 0 || p <= 0 || p == self) continue;
    if (maj == major(dev) && min == minor(dev) && inode == ino) found = p;
  }
  std::fclose(f);
  if (found == 0) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/comm", found);
  FILE* c = std::fopen(path, "re");
  if (c == nullptr) return false;  // ended meanwhile
  char comm[64] = {};
  bool got = std::fgets(comm, sizeof comm, c) != nullptr;
  std::fclose(c);
  if (!got) return false;
  size_t n = std::strlen(comm);
  while (n > 0 && (comm[n - 1] == '\n' || comm[n - 1] == '\r')) comm[--n] = 0;
  if (n == 0) return false;
  pid = found;
  name = comm;
  return true;
}

bool Try_Lock_Dictionary(const Text& dir, DictLockKind kind, const char* program, int wait_ms,
                         Text& refusal) {
  Take_Name(program);
  std::string host;
  if (Dos_Resolve(dir, false, host) != DosOk) return true;
  int fd = -1;
  if (Host->Open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd) != 0) return true;
  HostStat st;
  if (Host->Fstat(fd, st) != 0) {
    Host->Close(fd);
    return true;
  }
  int op = kind == DictLockExclusive ? LOCK_EX : LOCK_SH;
  if (DictLock.Fd >= 0 && DictLock.Dev == st.Dev && DictLock.Ino == st.Ino) {
    // Held already on this directory: an exclusive lock covers every need; a shared one
    // becomes exclusive on the same open directory (flock converts it).
    Host->Close(fd);
    if (DictLock.Kind == DictLockExclusive || kind == DictLockShared) return true;
    fd = DictLock.Fd;
  } else {
    Unlock_Dictionary();
  }
  int64_t deadline = Now_Ms() + (wait_ms > 0 ? wait_ms : 0);
  int pid = 0;
  std::string name;
  bool told = false;
  for (;;) {
    int err = Host->Flock(fd, op | LOCK_NB);
    if (err == 0) {
      DictLock.Fd = fd;
      DictLock.Kind = kind;
      DictLock.Dev = st.Dev;
      DictLock.Ino = st.Ino;
      return true;
    }
    if (err != EWOULDBLOCK && err != EINTR) {
      // A file system without flock: the directory cannot be locked, and the programs
      // go on as they did before there were locks.
      if (fd != DictLock.Fd) Host->Close(fd);
      return true;
    }
    told = Dict_Lock_Holder(st.Dev, st.Ino, pid, name);
    bool editor = told && name == EditorName;
    if (editor || Now_Ms() >= deadline) break;
    Sleep_Ms(RetryMs);
  }
  if (fd != DictLock.Fd) Host->Close(fd);
  refusal = Refusal_Line(dir, pid, name, told);
  return false;
}

void Lock_Dictionary(DictLockKind kind, const char* program, int wait_ms) {
  Text refusal;
  if (Try_Lock_Dictionary(DictionaryDir, kind, program, wait_ms, refusal)) return;
  Out_Text(refusal);
  Out_Line_End();
  Stop_Program(1);
}

void Unlock_Dictionary() {
  if (DictLock.Fd >= 0) Host->Close(DictLock.Fd);  // closing the directory lets the lock go
  DictLock = DictLockState{};
}
