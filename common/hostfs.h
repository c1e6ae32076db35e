// The seam between the host file layer and the operating system: every system call on
// files and directories that the programs make goes through the table of the back end
// in use. The POSIX back end is the real one; tests and fuzz targets put an in-memory
// back end in its place, so the same Dos_* code runs without a disk.
//
// Every routine works on host paths and descriptors and returns 0 or the host's errno
// value (never -1 with errno set), so the one translation into DOS error numbers stays
// in the host file layer. Reads and writes retry on EINTR inside the back end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the programs need of a file's status.
struct HostStat {
  uint64_t Dev = 0;
  uint64_t Ino = 0;
  uint32_t Mode = 0;  // type and permission bits, as st_mode
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  uint64_t Nlink = 0;
  uint64_t Size = 0;
  int64_t ModifiedNs = 0;  // the last change of the contents (st_mtim), in nanoseconds
  // The last change of the contents or the status (st_ctim), in nanoseconds since the
  // epoch; for a directory, that of its names too (a name made, removed or renamed in it
  // changes it).
  int64_t ChangedNs = 0;
};

struct HostFs {
  // flags: O_RDONLY / O_RDWR / O_WRONLY with O_CREAT, O_EXCL, O_TRUNC, O_NOFOLLOW,
  // O_DIRECTORY, O_CLOEXEC as open(2) takes them; mode as open(2) (before the umask).
  // An open never waits: a FIFO or a device in a file's place is opened without
  // blocking (the POSIX back end opens with O_NONBLOCK and clears it again unless the
  // caller asked for it), so that the caller's Fstat can see what it is and refuse it.
  int (*Open)(const char* path, int flags, uint32_t mode, int& fd);
  int (*Close)(int fd);
  // got / put: the bytes moved; a read short of n only at the end of the file.
  int (*Pread)(int fd, void* buf, size_t n, uint64_t at, size_t& got);
  int (*Pwrite)(int fd, const void* buf, size_t n, uint64_t at, size_t& put);
  int (*Fstat)(int fd, HostStat& st);
  int (*Stat)(const char* path, HostStat& st);   // follows symbolic links
  int (*Lstat)(const char* path, HostStat& st);  // does not
  int (*Ftruncate)(int fd, uint64_t size);
  int (*Fsync)(int fd);  // of a file, or of a directory opened with O_DIRECTORY
  int (*Fchmod)(int fd, uint32_t mode);
  int (*Fchown)(int fd, uint32_t uid, uint32_t gid);
  // op: LOCK_SH or LOCK_EX, with LOCK_NB; or LOCK_UN.
  int (*Flock)(int fd, int op);
  int (*Unlink)(const char* path);
  // no_replace: fail with EEXIST when `to` exists, atomically where the file system can.
  int (*Rename)(const char* from, const char* to, bool no_replace);
  int (*Mkdir)(const char* path, uint32_t mode);
  // The names in a directory, without "." and "..".
  int (*List_Dir)(const char* path, std::vector<std::string>& names);
  int (*Getcwd)(std::string& cwd);
  // The absolute path with every symbolic link, "." and ".." resolved (realpath(3)).
  int (*Real_Path)(const char* path, std::string& real);
  // settled: true when every change made from now on is bound to get a time stamp other
  // than stamp_ns (a ChangedNs taken earlier). File systems stamp changes with a coarse
  // clock, some also cut the stamps to whole units (seconds, say), so changes within one
  // tick or unit can share a stamp: a stamp of the present tick is not settled.
  int (*Stamp_Settled)(int64_t stamp_ns, bool& settled);
  // Whether the caller, as its effective user and groups, may use path as mode asks
  // (R_OK, W_OK, X_OK of access(2), or F_OK), links followed: 0, or the errno (EACCES,
  // EROFS for writing on a read-only file system, ENOENT, ...). Nothing is opened.
  int (*Access)(const char* path, int mode);
  // Commits every change of the file system that holds fd's file to the disk, as
  // syncfs(2): where a directory may be written but not read (and so not opened to be
  // synced), a descriptor of something else on its file system makes its names durable.
  int (*Syncfs)(int fd);
};

// The back end in use; PosixHostFs unless a test put another in its place.
extern const HostFs* Host;
extern const HostFs PosixHostFs;
