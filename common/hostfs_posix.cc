// The POSIX back end of the host seam: the only place where the programs' file and
// directory system calls are made.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/hostfs.h"

namespace {

void Fill(const struct stat& s, HostStat& st) {
  st.Dev = s.st_dev;
  st.Ino = s.st_ino;
  st.Mode = s.st_mode;
  st.Uid = s.st_uid;
  st.Gid = s.st_gid;
  st.Nlink = s.st_nlink;
  st.Size = static_cast<uint64_t>(s.st_size);
  st.ModifiedNs = static_cast<int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
  st.ChangedNs = static_cast<int64_t>(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec;
}

// Without O_NONBLOCK the open of a FIFO waits for a writer (or a reader) for ever, and
// the open of a device may wait too: the open never blocks, and the descriptor is made
// blocking again once it is open, as a regular file's reads and writes expect.
int Posix_Open(const char* path, int flags, uint32_t mode, int& fd) {
  do {
    fd = ::open(path, flags | O_NONBLOCK, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  if ((flags & O_NONBLOCK) == 0) {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl == -1 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
      int e = errno;
      ::close(fd);
      fd = -1;
      return e;
    }
  }
  return 0;
}

int Posix_Close(int fd) { return ::close(fd) == 0 ? 0 : errno; }

constexpr size_t MaxTransfer = size_t{1} << 30;

int Posix_Pread(int fd, void* buf, size_t n, uint64_t at, size_t& got) {
  got = 0;
  auto* p = static_cast<uint8_t*>(buf);
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, std::min(n - got, MaxTransfer), static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return 0;
}

int Posix_Pwrite(int fd, const void* buf, size_t n, uint64_t at, size_t& put) {
  put = 0;
  auto* p = static_cast<const uint8_t*>(buf);
  while (put < n) {
    ssize_t w = ::pwrite(fd, p + put, std::min(n - put, MaxTransfer), static_cast<off_t>(at + put));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    if (w == 0) return ENOSPC;
    put += static_cast<size_t>(w);
  }
  return 0;
}

int Posix_Fstat(int fd, HostStat& st) {
  struct stat s;
  if (::fstat(fd, &s) != 0) return errno;
  Fill(s, st);
  return 0;
}

int Posix_Stat(const char* path, HostStat& st) {
  struct stat s;
  if (::stat(path, &s) != 0) return errno;
  Fill(s, st);
  return 0;
}

int Posix_Lstat(const char* path, HostStat& st) {
  struct stat s;
  if (::lstat(path, &s) != 0) return errno;
  Fill(s, st);
  return 0;
}

int Posix_Ftruncate(int fd, uint64_t size) {
  int r;
  do {
    r = ::ftruncate(fd, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

int Posix_Fsync(int fd) {
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

int Posix_Fchmod(int fd, uint32_t mode) { return ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno; }

int Posix_Fchown(int fd, uint32_t uid, uint32_t gid) {
  return ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0 ? 0 : errno;
}

int Posix_Flock(int fd, int op) {
  int r;
  do {
    r = ::flock(fd, op);
  } while (r != 0 && errno == EINTR && (op & LOCK_NB) != 0);
  return r == 0 ? 0 : errno;
}

int Posix_Unlink(const char* path) { return ::unlink(path) == 0 ? 0 : errno; }

int Posix_Rename(const char* from, const char* to, bool no_replace) {
  if (!no_replace) return ::rename(from, to) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a look first stands in for it.
  struct stat s;
  if (::lstat(to, &s) == 0) return EEXIST;
  return ::rename(from, to) == 0 ? 0 : errno;
}

int Posix_Mkdir(const char* path, uint32_t mode) {
  return ::mkdir(path, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int Posix_List_Dir(const char* path, std::vector<std::string>& names) {
  names.clear();
  DIR* dp = ::opendir(path);
  if (dp == nullptr) return errno;
  errno = 0;
  while (struct dirent* de = ::readdir(dp)) {
    std::string n = de->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  int e = errno;
  ::closedir(dp);
  return e;
}

int Posix_Getcwd(std::string& cwd) {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return errno;
    buf.resize(buf.size() * 2);
  }
  cwd = buf.data();
  return 0;
}

int Posix_Real_Path(const char* path, std::string& real) {
  char* r = ::realpath(path, nullptr);
  if (r == nullptr) return errno;
  real = r;
  ::free(r);
  return 0;
}

// Linux stamps a change with its coarse clock, cut to the file system's unit. The unit is
// not told; a stamp cut to a unit of 10^k ns ends in k zeros, and one of whole seconds may
// be of a file system that counts in two (FAT), so the stamp's trailing zeros stand for
// its unit. A later change is stamped at or after the coarse clock's present time, so its
// stamp is another once that time has passed the end of the unit that holds stamp_ns.
// A stamp later than the coarse clock is a fine one: file systems that keep them (since
// Linux 6.13) give a change made after a look at a stamp (a stat) a newer fine stamp.
int Posix_Stamp_Settled(int64_t stamp_ns, bool& settled) {
  settled = false;
  struct timespec t;
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &t) != 0) return errno;
  int64_t now = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  int64_t unit = 1;
  while (unit < 1000000000 && stamp_ns % (unit * 10) == 0) unit *= 10;
  if (unit == 1000000000) unit *= 2;
  settled = stamp_ns <= now - unit || stamp_ns > now;
  return 0;
}

// As the effective user (AT_EACCESS), which is who opens and creates the files.
int Posix_Access(const char* path, int mode) {
  return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS) == 0 ? 0 : errno;
}

int Posix_Syncfs(int fd) { return ::syncfs(fd) == 0 ? 0 : errno; }

}  // namespace

const HostFs PosixHostFs = {
    Posix_Open,   Posix_Close,  Posix_Pread,  Posix_Pwrite, Posix_Fstat,    Posix_Stat,
    Posix_Lstat,  Posix_Ftruncate, Posix_Fsync, Posix_Fchmod, Posix_Fchown, Posix_Flock,
    Posix_Unlink, Posix_Rename, Posix_Mkdir,  Posix_List_Dir, Posix_Getcwd, Posix_Real_Path,
    Posix_Stamp_Settled,
    Posix_Access, Posix_Syncfs,
};

const HostFs* Host = &PosixHostFs;
