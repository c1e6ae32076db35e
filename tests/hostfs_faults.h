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

#include "common/hostfs.h"

enum class HostFaultMode { Off, Transient, Persistent, Crash };

struct HostFaultPlan {
  HostFaultMode Mode = HostFaultMode::Off;
  uint32_t At = 0;     // the call that fails first (from 1)
  int Error = EIO;     // the errno the failing calls report
  uint32_t Calls = 0;  // calls made since the plan was set
  bool Crashed = false;
};

struct HostCrash {};

extern HostFaultPlan FaultPlan;
extern const HostFs FaultHostFs;

// Puts the wrapper in place over inner with the plan; Host is the wrapper afterwards.
void Start_Fault_Fs(const HostFs* inner, HostFaultPlan plan);
// Puts inner back in place of the wrapper.
void Stop_Fault_Fs();
