// What the parts of the host file layer share among themselves: the one translation of
// host errors, names taken apart, and the open files with their buffers. Nothing outside common/dosfile*.cc includes this.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/dosfile.h"
#include "common/hostfs.h"

// ---------------------------------------------------------------------------------
// Host errors as DOS error numbers (dosfile_errors.cc)

enum DosErrorKind { NameOp, ReadOp, WriteOp };

// e: the host errno; path: the host path the operation was about (for ENOENT: 2 when its
// directory exists, else 3). Every host error of the layer passes through here.
int Dos_Error_Of(int e, DosErrorKind kind, const std::string& path);

// The directory part of a host path ("." for a bare name, "/" for the root).
std::string Host_Parent_Of(const std::string& path);

// The read-only attribute: no write permission for the owner. Root is refused too.
inline bool Is_Read_Only_Mode(uint32_t mode) { return (mode & 0200u) == 0; }
inline bool Is_Regular_Mode(uint32_t mode) { return (mode & 0170000u) == 0100000u; }
inline bool Is_Directory_Mode(uint32_t mode) { return (mode & 0170000u) == 0040000u; }
inline bool Is_Link_Mode(uint32_t mode) { return (mode & 0170000u) == 0120000u; }

// ---------------------------------------------------------------------------------
// Names (dosfile_names.cc)

// A DOS name taken apart: drive letter (0 when none), absolute or not, components.
struct DosName {
  uint8_t Drive = 0;
  bool Absolute = false;
  bool TrailingSeparator = false;
  std::vector<std::string> Parts;
};

DosName Split_Dos_Name(const Text& name);
// True when the name ends in a file name (not empty, not a bare drive, no separator last).
bool Names_A_File(const Text& name);
// Resolves two names of files, as Dos_Resolve(from, false) and then Dos_Resolve(to, true)
// do, looking a directory written alike in both up once.
int Resolve_Pair(const Text& from, const Text& to, std::string& a, std::string& b);
// Changes of names on the host made by the host file layer: each makes its call of the
// back end (same arguments, same result) and keeps the directories' listings that name
// resolution keeps up to date with it, so that the next look-up need not list the
// directory again. A change made otherwise is seen all the same (by the directory's time
// of change), at the cost of a fresh listing.
int Names_Unlink(const std::string& path);
int Names_Rename(const std::string& from, const std::string& to, bool no_replace);
// An open that may create the file (O_CREAT).
int Names_Open(const std::string& path, int flags, uint32_t mode, int& fd);
// The directory part of a DOS name, up to and with its last separator (or its drive
// "X:" when it has no separator); empty for a bare name.
Text Dos_Dir_Part(const Text& name);

// ---------------------------------------------------------------------------------
// Open files (dosfile.cc)

// Registers an open descriptor with a new buffer; on failure the descriptor is closed.
int Attach_Buffer(DosFile& f, int fd, const Text& name, const std::string& host);
// For a file just created with nothing to take its mode from: the permission bits the
// umask left, with the owner's read and write added where the umask took them away (a
// file the owner cannot write is read-only, which the programs take for missing).
// Returns 0 or the host's errno value.
int Give_Owner_Read_Write(int fd);
