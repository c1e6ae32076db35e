// The editor's opens of the dictionary files: each handle that the editor writes
// through is guarded, so that a write never goes into a file that another program
// renamed or replaced under the same name meanwhile.
#pragma once
#include "common/dosfile.h"
#include "common/text.h"

// Opens name for read/write access (the I/O stop on a failure) and guards its identity.
void Open_Guarded(DosFile& f, const Text& name, const char* where);
// Guards a file that is open already (the I/O stop on a failure).
void Guard_File(DosFile& f, const char* where);
