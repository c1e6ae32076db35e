// A back end of the host seam for tests that wraps another (the in-memory one, usually)
// and makes its calls fail: the k-th call once (transient), every call from the k-th on
// (persistent), or a crash at the k-th call: the call is not made and HostCrash is
// thrown, so nothing of the program runs after it; with the in-memory back end below,
// Memory_Crash then drops what was not synced.
//
// Every routine of the table counts as one call, the failing one included. A failed
// Close still releases the descriptor below it, as Linux does.
#pragma once
#include <cerrno>
#include <cstdint>
#include <string>

#include "common/hostfs.h"

enum class HostFaultMode { Off, Transient, Persistent, Crash };

// The calls of the table, for a plan that counts one kind only.
enum class HostCall {
  Any, Open, Close, Pread, Pwrite, Fstat, Stat, Lstat, Ftruncate, Fsync, Fchmod, Fchown,
  Flock, Unlink, Rename, Mkdir, List_Dir, Getcwd, Real_Path, Stamp_Settled, Access, Syncfs
};

// Error 0: each failing call reports the error natural to it, so that the host file
// layer turns it into the DOS error of its kind: a read EIO (100), a write ENOSPC (101),
// any other call EACCES (5). ShortWrite (with Transient): when the failing call is a
// write, it comes up short as on a full disk instead: its first ShortWrite bytes (fewer
// when it has fewer) reach the file, then it fails with ENOSPC.
struct HostFaultPlan {
  HostFaultMode Mode = HostFaultMode::Off;
  uint32_t At = 0;     // the call that fails first (from 1)
  int Error = EIO;     // the errno the failing calls report
  uint32_t Calls = 0;  // calls made since the plan was set
  bool Crashed = false;
  uint32_t ShortWrite = 0;
  // When not Any: At counts the calls of that kind only (Calls still counts them all).
  HostCall Only = HostCall::Any;
  uint32_t OnlyCalls = 0;
  HostCall Failed = HostCall::Any;  // the kind of the call that failed first (Any: none)
};

struct HostCrash {};

extern HostFaultPlan FaultPlan;
extern const HostFs FaultHostFs;

// Puts the wrapper in place over inner with the plan; Host is the wrapper afterwards.
void Start_Fault_Fs(const HostFs* inner, HostFaultPlan plan);
// Puts inner back in place of the wrapper.
void Stop_Fault_Fs();
// Waits (2 s at most) until the last change of path (a directory) bears a stamp that no
// later change can share, so that the host file layer keeps its listing: from then on,
// runs that change no name in it make the same calls, whatever the time.
void Settle_Host_Stamps(const std::string& path);

// The plan under which the host call k fails once (0: none fails) with errno error (0:
// the call's natural one).
inline HostFaultPlan Fail_Once_Plan(uint32_t k, int error = 0) {
  HostFaultPlan plan;
  plan.Mode = k > 0 ? HostFaultMode::Transient : HostFaultMode::Off;
  plan.At = k;
  plan.Error = error;
  return plan;
}

// For a sweep: the host call k fails (Transient, with errno error, 0: natural) from now
// on, over the back end in use; End_Host_Faults puts it back and gives the calls made
// since.
inline void Fail_Host_Call_At(uint32_t k, int error = 0) {
  Stop_Fault_Fs();
  Start_Fault_Fs(Host, Fail_Once_Plan(k, error));
}
inline uint32_t End_Host_Faults() {
  const uint32_t calls = FaultPlan.Calls;
  Stop_Fault_Fs();
  return calls;
}
