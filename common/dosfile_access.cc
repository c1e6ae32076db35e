// Whether a directory lets this process make and rename files in it, asked of the host
// seam before a change whose completion will need that (the pack of a personal file).
#include <unistd.h>

#include "common/dosfile.h"
#include "common/dosfile_internal.h"

bool Dos_Dir_Writable(const Text& name) {
  std::string host;
  if (!Names_A_File(name) || Dos_Resolve(name, true, host) != DosOk) return false;
  const std::string dir = Host_Parent_Of(host);
  return Host->Access(dir.c_str(), W_OK | X_OK) == 0;
}
