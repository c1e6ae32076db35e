// What the names of resolved host paths lead to, for the modules that work on a directory
// of their own (the exchange, the locks): the status of a path and the path with its
// links resolved; errors as DOS error numbers from the one mapping.
#include <cerrno>

#include "common/dosfile_internal.h"

int Dos_Host_Status(const std::string& host_path, bool follow_links, bool& exists, HostStat& st) {
  exists = false;
  int e = follow_links ? Host->Stat(host_path.c_str(), st) : Host->Lstat(host_path.c_str(), st);
  if (e == ENOENT) return DosOk;
  if (e != 0) return Dos_Error_Of(e, NameOp, host_path);
  exists = true;
  return DosOk;
}

int Dos_Host_Real_Path(const std::string& host_path, std::string& real) {
  return Dos_Error_Of(Host->Real_Path(host_path.c_str(), real), NameOp, host_path);
}

int Dos_Error_Of_Host_Call(int e, const std::string& host_path) { return Dos_Error_Of(e, NameOp, host_path); }
