// The editor's guarded opens.
#include "editor/files.h"

#include "common/runstop.h"

// Opens files and guards their identity, passing a failure of either step to Check_IO with the
// caller's name.
void Guard_File(DosFile& f, const char* where) { Check_IO(Dos_Guard_Identity(f), where); }

void Open_Guarded(DosFile& f, const Text& name, const char* where) {
  Check_IO(Dos_Open(f, name), where);
  Guard_File(f, where);
}
