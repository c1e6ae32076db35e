// The locks on a dictionary (its directory and the files it writes, links followed), and
// who holds them when they cannot be had.
//
// Choices made here:
// - The holder is found where Linux tells it: the FLOCK lines of /proc/locks name the
//   process and the device:inode of each locked file, /proc/PID/comm the program. So no
//   file of our own (a PID file) is needed in the dictionary directory, and none can be
//   left behind stale. The line names the holder of the object found in use, whichever
//   it is; when the holder cannot be told, it says only that the dictionary is in use.
// - The files are opened for locking without following into a FIFO or a device (only a
//   regular file is opened, and then without waiting), and never created.
// - A file a writer may not open for writing (a read-only one) is not one it can write:
//   it is locked through a read-only descriptor where the file system allows it, and is
//   left to the opens that follow (they report it) where it does not.
// - The directory a link leads into is locked where it can be; where it cannot (it may
//   not be read), the locks on the files the link reaches still keep every writer of
//   them out.
// - The process takes the given program name (prctl PR_SET_NAME), so that the line of
//   another program names LEXIMEND or LexOrder whatever the executable's file is called.
// - Names are resolved and looked at through the host file layer. The lock objects
//   themselves are opened, looked at (fstat), locked (flock) and closed on the host seam
//   directly: a lock lives on a descriptor held for the whole run, opened without
//   following into a FIFO (O_NONBLOCK) and without creating anything, a directory
//   opened as one (O_DIRECTORY), and its flock answer (EWOULDBLOCK: in use) read as it
//   is, none of which a DosFile of the file layer is made for. Those calls are Open,
//   Fstat, Flock and Close in Lock_Directory, Lock_File, Lock_Object and Let_Go_All.
#include "common/pair/names.h"
#include "common/dictlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/config.h"
#include "common/dosfile.h"
#include "common/exchange.h"
#include "common/hostfs.h"
#include "common/runstop.h"

DictLockState DictLock;

namespace {

constexpr int RetryMs = 20;
// Times the whole set is taken anew at once because a name moved while it was locked.
constexpr int MaxRetakes = 100;
constexpr const char* EditorName = "LEXIMEND";

// The files of the dictionary directory whose inodes are locked: the pair, the backups
// and the names the pair passes through in an exchange. The user list of the product
// directory comes after them. The programs write into the pair and the user list
// through a symbolic link the user made, so a link there is followed (and the directory
// it leads into locked too); the other names are only renamed, removed or created anew,
// never written through a link, so only a regular file there is locked.
const char* const DictionaryFiles[] = {
    IndexName, DataName, IndexBackupName, DataBackupName,
    StagedIndexName, StagedDataName, IndexCopyName, DataCopyName,
};
constexpr int DictionaryFileCount = sizeof DictionaryFiles / sizeof DictionaryFiles[0];
constexpr int FollowedFiles = 2;  // the pair
static_assert(1 + 2 * (DictionaryFileCount + 1) <= DictLockMaxObjects);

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

Text In_Use_Line(const Text& dir, int pid, const std::string& name, bool told) {
  Text line = Text_Of("The dictionary in ") + dir + Text_Of(" is in use");
  if (told) {
    line = line + Text_Of(" by ") + Text_Of(name) + Text_Of(" (process ") +
           Long_To_Text(pid) + Text_Of(")");
  }
  return line + Text_Of("; try again when it has ended.");
}

// Why a lock could not be had, in a few plain words (never the system's own text, which
// the locale may translate into characters the console does not have).
const char* Reason_Of(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return "permission denied";
    case ENOLCK: return "no locks available";
    case EBADF: return "the file system refuses the lock";
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP: return "the file system has no locks";
    case EMFILE:
    case ENFILE: return "too many open files";
    case ENOMEM: return "out of memory";
    case EIO: return "input/output error";
    default: return nullptr;
  }
}

Text Cannot_Lock_Line(const Text& dir, const char* what, int err, bool reader) {
  const char* reason = Reason_Of(err);
  Text why = reason != nullptr ? Text_Of(reason) : Text_Of("error ") + Long_To_Text(err);
  return Text_Of("The dictionary in ") + dir + Text_Of(" cannot be locked (") + Text_Of(what) +
         Text_Of(": ") + why +
         Text_Of(reader ? "); reading it unlocked." : "); nothing was changed.");
}

// Where a name leads now: nothing, or a regular file (dev, ino), and for a symbolic link
// the directory its target lies in. Anything else in a file's place (a directory, a
// FIFO) is left to the opens that follow, as a name that leads nowhere.
struct NameState {
  bool File = false;
  uint64_t Dev = 0, Ino = 0;
  bool Link = false;
  std::string LinkDir;
  uint64_t LinkDev = 0, LinkIno = 0;
  std::string Host;
};

bool operator==(const NameState& a, const NameState& b) {
  return a.File == b.File && a.Dev == b.Dev && a.Ino == b.Ino && a.Link == b.Link &&
         a.LinkDev == b.LinkDev && a.LinkIno == b.LinkIno;
}

NameState State_Of(const Text& name, bool follow) {
  NameState s;
  if (Dos_Resolve(name, false, s.Host) != DosOk) return s;
  HostStat st;
  bool exists = false;
  if (Dos_Host_Status(s.Host, follow, exists, st) != DosOk || !exists || !S_ISREG(st.Mode)) return s;
  s.File = true;
  s.Dev = st.Dev;
  s.Ino = st.Ino;
  HostStat lst;
  std::string real;
  if (follow && Dos_Host_Status(s.Host, false, exists, lst) == DosOk && exists && S_ISLNK(lst.Mode) &&
      Dos_Host_Real_Path(s.Host, real) == DosOk) {
    size_t slash = real.rfind('/');
    s.LinkDir = slash == 0 ? "/" : real.substr(0, slash);
    HostStat dst;
    s.Link = true;
    if (Dos_Host_Status(s.LinkDir, true, exists, dst) == DosOk && exists) {
      s.LinkDev = dst.Dev;
      s.LinkIno = dst.Ino;
    }
  }
  return s;
}

// One taking of the whole set.
enum TakeResult {
  TakeGranted,   // every object that can be locked is
  TakeBusy,      // another program holds an object (BusyDev, BusyIno)
  TakeMoved,     // a name led elsewhere once locked: to be taken anew
  TakeFailed,    // a lock the set needs cannot be had (FailWhat, FailErr)
};

struct Taking {
  DictLockKind Kind = DictLockShared;
  uint64_t BusyDev = 0, BusyIno = 0;
  const char* FailWhat = nullptr;
  int FailErr = 0;
  int Locked = 0;  // objects locked
  bool NothingThere = false;  // failed for want of anything that could be locked
};

void Let_Go_All() {
  for (int i = 0; i < DictLock.Count; i++) Host->Close(DictLock.Objects[i].Fd);
  DictLock.Count = 0;
}

bool Held_Already(uint64_t dev, uint64_t ino) {
  for (int i = 0; i < DictLock.Count; i++)
    if (DictLock.Objects[i].Dev == dev && DictLock.Objects[i].Ino == ino) return true;
  return false;
}

enum LockOutcome { LockTaken, LockInUse, LockError };

// Locks the open descriptor fd as object (dev, ino) of the set, or closes it.
LockOutcome Lock_Object(int fd, uint64_t dev, uint64_t ino, Taking& t, int& err) {
  err = Host->Flock(fd, (t.Kind == DictLockExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  if (err == 0) {
    DictLockObject& o = DictLock.Objects[DictLock.Count++];
    o.Fd = fd;
    o.Dev = dev;
    o.Ino = ino;
    t.Locked++;
    return LockTaken;
  }
  Host->Close(fd);
  if (err == EWOULDBLOCK || err == EINTR) {
    t.BusyDev = dev;
    t.BusyIno = ino;
    return LockInUse;
  }
  return LockError;
}

// Locks a directory where it can be opened and locked; whatever else happens is told
// by err (0 when locked or held already). False when another program holds it.
bool Lock_Directory(const char* host, Taking& t, int& err) {
  err = 0;
  int fd = -1;
  err = Host->Open(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd);
  if (err != 0) return true;
  HostStat st;
  err = Host->Fstat(fd, st);
  if (err != 0) {
    Host->Close(fd);
    return true;
  }
  if (Held_Already(st.Dev, st.Ino)) {
    Host->Close(fd);
    return true;
  }
  LockOutcome o = Lock_Object(fd, st.Dev, st.Ino, t, err);
  if (o == LockTaken) err = 0;
  return o != LockInUse;
}

// Locks the file a name leads to (s), and the directory of its link.
TakeResult Lock_File(const NameState& s, bool follow, const char* what, Taking& t) {
  if (!s.File) return TakeGranted;
  bool writer = t.Kind == DictLockExclusive;
  bool needed = true;  // opened with the access the lock needs
  int fd = -1;
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
  int err = Host->Open(s.Host.c_str(), flags | (writer ? O_RDWR : O_RDONLY), 0, fd);
  if (err != 0 && writer && err != ENOENT) {
    needed = false;
    err = Host->Open(s.Host.c_str(), flags | O_RDONLY, 0, fd);
  }
  if (err == ENOENT || err == ELOOP) return TakeMoved;  // gone, or a link in its place
  if (err != 0) return TakeGranted;  // left to the opens that follow
  HostStat st;
  if (Host->Fstat(fd, st) != 0 || st.Dev != s.Dev || st.Ino != s.Ino) {
    Host->Close(fd);
    return TakeMoved;
  }
  if (Held_Already(st.Dev, st.Ino)) {
    Host->Close(fd);
  } else {
    LockOutcome o = Lock_Object(fd, st.Dev, st.Ino, t, err);
    if (o == LockInUse) return TakeBusy;
    if (o == LockError && needed) {
      if (t.FailWhat == nullptr) {  // the first one is named
        t.FailWhat = what;
        t.FailErr = err;
      }
      return TakeFailed;
    }
  }
  if (s.Link) {
    int derr = 0;
    if (!Lock_Directory(s.LinkDir.c_str(), t, derr)) return TakeBusy;
  }
  return TakeGranted;
}

// The DOS name of a file in the directory whose host path is host: the host path
// itself, whose components are found as they are written (only the file's own name may
// need the case-insensitive look-up).
Text Name_In_Host_Dir(const std::string& host, const char* bare) {
  std::string name = host;
  if (name.empty() || name.back() != '/') name.push_back('/');
  return Text_Of(name + bare);
}

// Takes the whole set once: the directory (host path dir_host), then each file.
TakeResult Take_Set(const std::string& dir_host, const std::string& product_host, Taking& t) {
  t.Locked = 0;
  t.FailWhat = nullptr;
  t.NothingThere = false;
  int dir_err = 0;
  if (!Lock_Directory(dir_host.c_str(), t, dir_err)) return TakeBusy;
  const int count = DictionaryFileCount + (product_host.empty() ? 0 : 1);
  NameState before[DictionaryFileCount + 1];
  Text names[DictionaryFileCount + 1];
  bool follow[DictionaryFileCount + 1];
  TakeResult failed = TakeGranted;
  for (int k = 0; k < count; k++) {
    bool user_list = k == DictionaryFileCount;
    names[k] = user_list ? Name_In_Host_Dir(product_host, UserListName)
                         : Name_In_Host_Dir(dir_host, DictionaryFiles[k]);
    follow[k] = user_list || k < FollowedFiles;
    before[k] = State_Of(names[k], follow[k]);
    TakeResult r = Lock_File(before[k], follow[k], user_list ? UserListName : DictionaryFiles[k], t);
    if (r == TakeBusy || r == TakeMoved) return r;
    if (r == TakeFailed && failed == TakeGranted) failed = r;
  }
  // Every name must still lead where it led when it was locked.
  for (int k = 0; k < count; k++)
    if (!(State_Of(names[k], follow[k]) == before[k])) return TakeMoved;
  if (failed != TakeGranted) return failed;
  if (t.Locked == 0) {
    // Nothing could be locked: the directory cannot be (it may not be read, or the file
    // system has no locks) and no file of the dictionary is there to be locked instead.
    t.FailWhat = "its directory";
    t.FailErr = dir_err != 0 ? dir_err : EACCES;
    t.NothingThere = true;
    return TakeFailed;
  }
  return TakeGranted;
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
                         Text& line, bool* nothing_there, bool* by_editor) {
  line = Text{};
  if (nothing_there != nullptr) *nothing_there = false;
  if (by_editor != nullptr) *by_editor = false;
  Take_Name(program);
  std::string host;
  HostStat st;
  bool exists = false;
  if (Dos_Resolve(dir, false, host) != DosOk || Dos_Host_Status(host, true, exists, st) != DosOk ||
      !exists || !S_ISDIR(st.Mode)) {
    return true;  // no such directory: the opens that follow report it
  }
  if (DictLock.Held && DictLock.Dev == st.Dev && DictLock.Ino == st.Ino &&
      (DictLock.Kind == DictLockExclusive || kind == DictLockShared)) {
    return true;  // held already, as much as is asked
  }
  Unlock_Dictionary();
  // The user list belongs to the dictionary the configuration names.
  std::string product_host;
  if (ProductDir.Len > 0 && dir == DictionaryDir &&
      Dos_Resolve(ProductDir, false, product_host) != DosOk) {
    product_host.clear();
  }
  Taking t;
  t.Kind = kind;
  int64_t deadline = Now_Ms() + (wait_ms > 0 ? wait_ms : 0);
  int retakes = 0;
  for (;;) {
    TakeResult r = Take_Set(host, product_host, t);
    if (r == TakeMoved) {
      Let_Go_All();
      if (++retakes <= MaxRetakes) continue;
      line = In_Use_Line(dir, 0, "", false);  // names keep moving under another program
      return false;
    }
    if (r == TakeFailed && kind == DictLockExclusive) {
      Let_Go_All();
      line = Cannot_Lock_Line(dir, t.FailWhat, t.FailErr, false);
      if (nothing_there != nullptr) *nothing_there = t.NothingThere;
      return false;
    }
    if (r == TakeGranted || r == TakeFailed) {
      DictLock.Held = true;
      DictLock.Kind = kind;
      DictLock.Dev = st.Dev;
      DictLock.Ino = st.Ino;
      DictLock.Unlocked = r == TakeFailed;
      if (r == TakeFailed) line = Cannot_Lock_Line(dir, t.FailWhat, t.FailErr, true);
      return true;
    }
    // In use: all or nothing, so that two programs never wait for each other.
    Let_Go_All();
    int pid = 0;
    std::string name;
    bool told = Dict_Lock_Holder(t.BusyDev, t.BusyIno, pid, name);
    bool editor = told && name == EditorName;
    if (editor || Now_Ms() >= deadline) {
      line = In_Use_Line(dir, pid, name, told);
      if (by_editor != nullptr) *by_editor = editor;
      return false;
    }
    Sleep_Ms(RetryMs);
  }
}

void Lock_Dictionary(DictLockKind kind, const char* program, int wait_ms) {
  Text line;
  bool nothing_there = false;
  bool got = Try_Lock_Dictionary(DictionaryDir, kind, program, wait_ms, line, &nothing_there);
  // Where nothing of the dictionary can be locked, none of its files could be opened
  // either (one that could would have been locked): the pair cannot be opened, and the
  // line is the one of a pair not found. A file that is there but refuses its lock keeps
  // the line of the lock.
  if (!got && nothing_there) {
    line = Text_Of("Could not locate ") + DictionaryDir + Text_Of("KX_DIC.IDX!");
  }
  if (line.Len > 0) {
    Out_Text(line);
    Out_Line_End();
  }
  if (!got) Stop_Program(ProgramNotDoneExit);
}

void Unlock_Dictionary() {
  Let_Go_All();  // closing the descriptors lets the locks go
  DictLock = DictLockState{};
}
