// The in-memory back end of the host seam: a whole file system held in the process, so
// the programs' file code runs without a disk (fuzz targets, fast unit tests).
//
// Files are byte vectors in reference-counted inodes, so an open file keeps its bytes
// when its name is renamed or unlinked. Directories, permission bits, owner and group,
// symbolic links, flock per open file and mounts with their own device numbers (a
// rename between two mounts fails with EXDEV) behave as on Linux, errno values included.
// The caller's user and group, the umask and the current directory belong to this
// file system; the process's own are never changed.
#pragma once
#include <cstdint>
#include <string>

#include "common/hostfs.h"

extern const HostFs MemoryHostFs;

// Empties the file system: "/" alone, owned by the caller's user and group, the current
// directory "/", every descriptor closed, the caller's identity and umask those of the
// process, no capacity limit, the clock running.
void Reset_Memory_Fs();

// Set-up routines for tests and fuzz targets (each returns 0 or an errno value).
// A file with these bytes (created or replaced) and exactly this mode (no umask).
int Memory_Put_File(const std::string& path, const std::string& bytes, uint32_t mode = 0644);
// The bytes of a file (following symbolic links).
int Memory_Get_File(const std::string& path, std::string& bytes);
// Creates the directory and those above it that are missing.
int Memory_Make_Dirs(const std::string& path);
// A new empty directory at path that is the root of a mount of its own device number.
int Memory_Mount(const std::string& path);
int Memory_Symlink(const std::string& target, const std::string& path);
int Memory_Chdir(const std::string& path);
// The identity whose permissions are checked (0: root, who passes every check).
void Memory_Set_Identity(uint32_t uid, uint32_t gid);
// While held, every change gets the same time stamp, as changes within one tick of a
// coarse clock do on a real file system (a stamp of that tick is then not settled).
void Memory_Hold_Clock(bool held);
// The number of file bytes the whole file system holds at most; writes beyond it fail
// with ENOSPC (after the bytes that still fit). 0: no limit.
void Memory_Set_Capacity(uint64_t bytes);
// Crash simulation: a file keeps the bytes it had at its last fsync and a directory the
// names it held at its last fsync (of the directory, opened with O_DIRECTORY).
// Memory_Sync_All makes the present state the synced one (after a test's set-up);
// Memory_Crash closes every descriptor and goes back to the synced state, as a machine
// that lost its power would find its disk.
void Memory_Sync_All();
void Memory_Crash();
// Descriptors open now (for leak checks).
int Memory_Open_Count();
