// The file-existence test both programs share.
#include "common/dosfile.h"
#include "common/text.h"

bool File_Exists(const Text& name) {
  if (name.Len == 0) return false;
  DosFile f;
  if (Dos_Open(f, name) != DosOk) return false;
  return Dos_Close(f) == DosOk;
}
