// The host file layer (first version: plain, unbuffered).
#include "common/dosfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

uint8_t FileMode = 2;
HostFaultState HostFaults;

void Reset_Host_Faults() { HostFaults = HostFaultState{}; }

static std::string Host_Of(const Text& name) {
  std::string s = Text_Bytes(name);
  if (s.size() >= 2 && s[1] == ':') s = s.substr(2);
  for (char& c : s) if (c == '\\') c = '/';
  return s;
}

int Dos_Resolve(const Text& name, bool, std::string& host_path) {
  host_path = Host_Of(name);
  return host_path.empty() ? DosPathNotFound : DosOk;
}

Text Dos_Full_Path(const Text& path) { return path; }

static int Map_Errno(int e) {
  switch (e) {
    case ENOENT: return DosFileNotFound;
    case ENOTDIR: return DosPathNotFound;
    case EXDEV: return DosNotSameDevice;
    default: return DosAccessDenied;
  }
}

int Dos_Open(DosFile& f, const Text& name) {
  std::string h;
  int e = Dos_Resolve(name, false, h);
  if (e != 0) return e;
  int fd = ::open(h.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Map_Errno(errno);
  f.Fd = fd; f.Name = name; f.HostPath = h;
  return 0;
}

int Dos_Create(DosFile& f, const Text& name) {
  std::string h;
  int e = Dos_Resolve(name, true, h);
  if (e != 0) return e;
  int fd = ::open(h.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Map_Errno(errno);
  f.Fd = fd; f.Name = name; f.HostPath = h;
  return 0;
}

int Dos_Read(DosFile& f, void* buf, uint32_t n, uint32_t& got) {
  ssize_t r = ::read(f.Fd, buf, n);
  if (r < 0) { got = 0; return DosReadFault; }
  got = static_cast<uint32_t>(r);
  return 0;
}

int Dos_Write(DosFile& f, const void* buf, uint32_t n) {
  ssize_t r = ::write(f.Fd, buf, n);
  return r == static_cast<ssize_t>(n) ? 0 : DosWriteFault;
}

int Dos_Seek(DosFile& f, uint32_t pos) {
  return ::lseek(f.Fd, static_cast<off_t>(pos), SEEK_SET) < 0 ? DosAccessDenied : 0;
}

int Dos_Position(DosFile& f, uint32_t& pos) {
  off_t p = ::lseek(f.Fd, 0, SEEK_CUR);
  if (p < 0) return DosAccessDenied;
  pos = static_cast<uint32_t>(p);
  return 0;
}

int Dos_Size(DosFile& f, uint32_t& size) {
  struct stat st;
  if (::fstat(f.Fd, &st) != 0) return DosAccessDenied;
  size = static_cast<uint32_t>(st.st_size);
  return 0;
}

int Dos_Sync(DosFile& f) { return ::fsync(f.Fd) == 0 ? 0 : DosWriteFault; }

int Dos_Close(DosFile& f) {
  int r = ::close(f.Fd);
  f.Fd = -1;
  return r == 0 ? 0 : DosAccessDenied;
}

int Dos_Erase(const Text& name) {
  std::string h;
  int e = Dos_Resolve(name, false, h);
  if (e != 0) return e;
  return ::unlink(h.c_str()) == 0 ? 0 : Map_Errno(errno);
}

int Dos_Rename(const Text& from, const Text& to) {
  std::string a, b;
  int e = Dos_Resolve(from, false, a);
  if (e == 0) e = Dos_Resolve(to, true, b);
  if (e != 0) return e;
  return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : Map_Errno(errno);
}

int Dos_Sync_Dir(const Text&) { return 0; }
