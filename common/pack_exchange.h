// Putting a packed personal dictionary in place of the file it was packed from, so that
// the file is whole at every moment, old or packed, whatever kind of name it has:
//
// - a file of one name: the packed copy "$$DICTMP.$$$" is made beside it and renamed
//   over it;
// - a symbolic link the user made: the copy is made beside the file the link leads to,
//   in that file's own directory, and renamed over it there, so the link stays a link;
// - a file of more than one name (a hard link, whose other names must see the packed
//   words too): the copy beside the personal file is synced, a small synced record
//   "$$DICTMP.XCH" names the file and the size and hash (common/filehash.h) of its old
//   bytes and of the packed ones, then the packed bytes are written into the file in
//   place, and the record goes. A start of LEXIMEND (or of kxdict's user commands) that
//   finds the record completes the pack first.
#pragma once
#include <cstdint>

#include "common/dosfile.h"
#include "common/pair/names.h"
#include "common/text.h"

// The packed copy and the record: PackTempName and PackRecordName of common/pair/names.h.

enum PackWay : uint8_t {
  PackByRename,      // a file of one name
  PackBesideTarget,  // a symbolic link to a file of one name
  PackInPlace,       // a file of more than one name, or a link to one
};

// The way the personal file `path` (a DOS name) is replaced.
int Pack_Way_Of(const Text& path, PackWay& way);
// Creates the packed copy, empty, for read/write: beside the file, or beside the file a
// link leads to (Dos_Create_Temp, Dos_Create_Temp_Beside_Target).
int Create_Pack_Copy(DosFile& copy, const Text& path, PackWay way);
// Puts the written copy in place of path (dir: the directory of path, where the record
// of a pack in place is made; bare: the file name in it). On a failure before the file
// changes, the copy is removed and the file is untouched; a pack in place that stops
// part-way leaves its record and the copy for the next start.
int Commit_Pack_Copy(DosFile& copy, const Text& dir, const Text& bare, PackWay way);

// Whether a record of a pack in place is in dir (of any kind: a pack never overwrites the
// copy of one that waits to be completed).
bool Pack_Record_There(const Text& dir);

enum PackOutcome : uint8_t {
  PackNone,            // no record
  PackCompleted,       // the packed bytes are in the file
  PackUndone,          // nothing had been written into it: the file is as before
  PackNotBegun,        // a record cut short: removed, the file unchanged
  PackRefused,         // neither the old nor the packed bytes are whole anywhere: nothing changed
  PackRecordInTheWay,  // $$DICTMP.XCH is not a regular file: nothing changed
};

// Completes a pack in place that a record in dir says was interrupted: the packed bytes
// written again from the copy while the copy is whole. line (when given) receives the
// one line telling what was done (code page 437, empty for PackNone). Returns 0 or the
// DOS error that stopped it (the record then stays).
int Complete_Interrupted_Pack(const Text& dir, PackOutcome& outcome, Text* line = nullptr);

// Whether the outcome is an end that changed nothing, after which a program stops.
inline bool Pack_Outcome_Stops(PackOutcome o) { return o == PackRefused || o == PackRecordInTheWay; }

// For LEXIMEND's start: completes an interrupted pack in DictionaryDir and writes its
// line; an end that changes nothing writes its line and ends the program with exit code
// 1; an error is the I/O-error stop at Complete_Pack.
void Complete_Pack_At_Start();
