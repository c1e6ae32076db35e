// The fault-injecting back end of the host seam (see hostfs_faults.h).
#include "tests/hostfs_faults.h"

#include <time.h>

// Each F_ routine asks Fault_Of_Call whether this call is to fail and otherwise hands its
// arguments to the same routine of Inner. The plan and its running counts share one global, which
// callers can read between calls. Start_Fault_Fs must come first, because the routines use Inner
// without a null test. Stop_Fault_Fs wipes the plan with its counts, so Calls has to be read
// before it.
HostFaultPlan FaultPlan;

namespace {

const HostFs* Inner = nullptr;

// Counts one call; returns the errno it is to fail with (natural: the call's own, when
// the plan names none), or 0 when it is to be made.
int Fault_Of_Call(HostCall kind, int natural = EACCES) {
  ++FaultPlan.Calls;
  if (FaultPlan.Only != HostCall::Any && FaultPlan.Only != kind) return 0;
  // k numbers the counted calls from 1. With Only = Pwrite and At = 2, the run Open, Pwrite,
  // Close, Pwrite ends with Calls 4 but k 2, so the last call is hit. OnlyCalls advances in Off
  // mode too, so a clean run can measure one kind.
  uint32_t k = FaultPlan.Only == HostCall::Any ? FaultPlan.Calls : ++FaultPlan.OnlyCalls;
  const int error = FaultPlan.Error != 0 ? FaultPlan.Error : natural;
  bool fails = false;
  switch (FaultPlan.Mode) {
    case HostFaultMode::Off: return 0;
    case HostFaultMode::Transient: fails = k == FaultPlan.At; break;
    case HostFaultMode::Persistent: fails = k >= FaultPlan.At; break;
    case HostFaultMode::Crash:
      // Not ==, so that a call made after HostCrash was caught throws again instead of reaching
      // Inner. Leaving here also means Failed stays Any in this mode.
      if (k >= FaultPlan.At) {
        FaultPlan.Crashed = true;
        throw HostCrash{};
      }
      return 0;
  }
  // Any doubles as "none yet", so under Persistent the first failing kind is kept.
  if (fails && FaultPlan.Failed == HostCall::Any) FaultPlan.Failed = kind;
  return fails ? error : 0;
}

int F_Open(const char* path, int flags, uint32_t mode, int& fd) {
  fd = -1;
  int e = Fault_Of_Call(HostCall::Open);
  return e != 0 ? e : Inner->Open(path, flags, mode, fd);
}
int F_Close(int fd) {
  int e = Fault_Of_Call(HostCall::Close);
  // Made even when a fault is due, and the injected error then hides Inner's result. A crash
  // throws before this line, leaving the descriptor open in Inner.
  int c = Inner->Close(fd);
  return e != 0 ? e : c;
}
int F_Pread(int fd, void* buf, size_t n, uint64_t at, size_t& got) {
  got = 0;
  int e = Fault_Of_Call(HostCall::Pread, EIO);
  return e != 0 ? e : Inner->Pread(fd, buf, n, at, got);
}
int F_Pwrite(int fd, const void* buf, size_t n, uint64_t at, size_t& put) {
  put = 0;
  int e = Fault_Of_Call(HostCall::Pwrite, ENOSPC);
  // With n = 10 and ShortWrite = 4, four bytes go to Inner and ENOSPC comes back, whatever Error
  // the plan names.
  if (e != 0 && FaultPlan.ShortWrite > 0 && FaultPlan.Mode == HostFaultMode::Transient) {
    // A full disk: the first bytes go in, then the write fails.
    size_t k = n < FaultPlan.ShortWrite ? n : FaultPlan.ShortWrite;
    Inner->Pwrite(fd, buf, k, at, put);
    return ENOSPC;
  }
  return e != 0 ? e : Inner->Pwrite(fd, buf, n, at, put);
}
int F_Fstat(int fd, HostStat& st) {
  int e = Fault_Of_Call(HostCall::Fstat);
  return e != 0 ? e : Inner->Fstat(fd, st);
}
int F_Stat(const char* path, HostStat& st) {
  int e = Fault_Of_Call(HostCall::Stat);
  return e != 0 ? e : Inner->Stat(path, st);
}
int F_Lstat(const char* path, HostStat& st) {
  int e = Fault_Of_Call(HostCall::Lstat);
  return e != 0 ? e : Inner->Lstat(path, st);
}
int F_Ftruncate(int fd, uint64_t size) {
  int e = Fault_Of_Call(HostCall::Ftruncate);
  return e != 0 ? e : Inner->Ftruncate(fd, size);
}
int F_Fsync(int fd) {
  int e = Fault_Of_Call(HostCall::Fsync);
  return e != 0 ? e : Inner->Fsync(fd);
}
int F_Fchmod(int fd, uint32_t mode) {
  int e = Fault_Of_Call(HostCall::Fchmod);
  return e != 0 ? e : Inner->Fchmod(fd, mode);
}
int F_Fchown(int fd, uint32_t uid, uint32_t gid) {
  int e = Fault_Of_Call(HostCall::Fchown);
  return e != 0 ? e : Inner->Fchown(fd, uid, gid);
}
int F_Flock(int fd, int op) {
  int e = Fault_Of_Call(HostCall::Flock);
  return e != 0 ? e : Inner->Flock(fd, op);
}
int F_Unlink(const char* path) {
  int e = Fault_Of_Call(HostCall::Unlink);
  return e != 0 ? e : Inner->Unlink(path);
}
int F_Rename(const char* from, const char* to, bool no_replace) {
  int e = Fault_Of_Call(HostCall::Rename);
  return e != 0 ? e : Inner->Rename(from, to, no_replace);
}
int F_Mkdir(const char* path, uint32_t mode) {
  int e = Fault_Of_Call(HostCall::Mkdir);
  return e != 0 ? e : Inner->Mkdir(path, mode);
}
int F_List_Dir(const char* path, std::vector<std::string>& names) {
  int e = Fault_Of_Call(HostCall::List_Dir);
  return e != 0 ? e : Inner->List_Dir(path, names);
}
int F_Getcwd(std::string& cwd) {
  int e = Fault_Of_Call(HostCall::Getcwd);
  return e != 0 ? e : Inner->Getcwd(cwd);
}
int F_Real_Path(const char* path, std::string& real) {
  int e = Fault_Of_Call(HostCall::Real_Path);
  return e != 0 ? e : Inner->Real_Path(path, real);
}

int F_Stamp_Settled(int64_t stamp_ns, bool& settled) {
  settled = false;
  int e = Fault_Of_Call(HostCall::Stamp_Settled);
  return e != 0 ? e : Inner->Stamp_Settled(stamp_ns, settled);
}

int F_Access(const char* path, int mode) {
  int e = Fault_Of_Call(HostCall::Access);
  return e != 0 ? e : Inner->Access(path, mode);
}

int F_Syncfs(int fd) {
  int e = Fault_Of_Call(HostCall::Syncfs, EIO);
  return e != 0 ? e : Inner->Syncfs(fd);
}

}  // namespace

// Filled by position, so the order must match the members of HostFs; swapping two routines of one
// signature, such as F_Stat and F_Lstat, would still compile.
const HostFs FaultHostFs = {
    F_Open,   F_Close,  F_Pread,  F_Pwrite, F_Fstat,    F_Stat,    F_Lstat,
    F_Ftruncate, F_Fsync, F_Fchmod, F_Fchown, F_Flock, F_Unlink, F_Rename,
    F_Mkdir,  F_List_Dir, F_Getcwd, F_Real_Path, F_Stamp_Settled, F_Access, F_Syncfs,
};

namespace {
// The same table again: plans take the two in turn, so that the host file layer, which
// drops the directory listings it kept when the back end changes, starts every plan as a
// program starts, and a run under a plan makes the same calls as the run before it.
const HostFs FaultHostFsAgain = FaultHostFs;
}  // namespace

// inner must not be one of the two wrapper tables, or each routine would call itself without end;
// Fail_Host_Call_At stops the old plan first for this reason.
void Start_Fault_Fs(const HostFs* inner, HostFaultPlan plan) {
  static bool again = false;
  Inner = inner;
  FaultPlan = plan;
  FaultPlan.Calls = 0;
  FaultPlan.OnlyCalls = 0;
  FaultPlan.Crashed = false;
  FaultPlan.Failed = HostCall::Any;
  again = !again;
  Host = again ? &FaultHostFsAgain : &FaultHostFs;
}

// Gives up silently when either call fails. Both go through Host, so with a plan in place they
// count towards it, two per round.
void Settle_Host_Stamps(const std::string& path) {
  for (int i = 0; i < 2000; i++) {
    HostStat st;
    bool settled = false;
    if (Host->Stat(path.c_str(), st) != 0 || Host->Stamp_Settled(st.ChangedNs, settled) != 0 || settled) return;
    struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
  }
}

void Stop_Fault_Fs() {
  // Without a start, or on a second stop, Host is left as it is, so callers may stop
  // unconditionally.
  if (Inner != nullptr) Host = Inner;
  Inner = nullptr;
  FaultPlan = HostFaultPlan{};
}
