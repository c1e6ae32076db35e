// The fault injection of the host file layer: every DOS file operation is counted, and a
// test can make the k-th one fail.
#include "common/dosfile_internal.h"

HostFaultState HostFaults;

void Reset_Host_Faults() { HostFaults = HostFaultState{}; }

bool Fault_Here(int natural, int& err) {
  HostFaults.OpCount++;
  if (HostFaults.FailAt != 0 && HostFaults.OpCount == HostFaults.FailAt) {
    err = HostFaults.Error != 0 ? HostFaults.Error : natural;
    return true;
  }
  return false;
}
