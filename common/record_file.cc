// Making, reading and removing the synced records of an exchange or a pack.
#include "common/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "common/dosfile.h"
#include "common/hostfs.h"

uint32_t Record_Checksum(const uint8_t* p, uint32_t n) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < n; i++) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

namespace {

// Creates the file host (named name), which must not exist, without following a link,
// with mode 0644 whatever the umask, and opens it through the host file layer.
int Create_New(DosFile& f, const Text& name, const std::string& host) {
  int fd = -1;
  int e = Host->Open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644, fd);
  if (e != 0) return Dos_Error_Of_Host_Call(e, host);
  HostStat made;
  e = Host->Fchmod(fd, 0644);
  if (e == 0) e = Host->Fstat(fd, made);
  Host->Close(fd);
  int err = e != 0 ? Dos_Error_Of_Host_Call(e, host) : Dos_Open(f, name);
  if (err == DosOk) {
    // The file opened is the one just made, not a link put in its place meanwhile
    // (which is not this program's to remove).
    HostStat now;
    e = Host->Fstat(f.Fd, now);
    if (e == 0 && now.Dev == made.Dev && now.Ino == made.Ino) return DosOk;
    Dos_Close(f);
    if (e == 0) return DosAccessDenied;
    err = Dos_Error_Of_Host_Call(e, host);
  }
  // The file made goes again: an empty record would stand for an exchange begun.
  Host->Unlink(host.c_str());
  return err;
}

const char* What_It_Is(uint32_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

int Write_Record_File(const Text& name, const uint8_t* bytes, uint32_t n) {
  std::string host;
  int err = Dos_Resolve(name, true, host);
  if (err != DosOk) return err;
  DosFile f;
  err = Create_New(f, name, host);
  if (err != DosOk) return err;
  err = Dos_Write(f, bytes, n);
  if (err == DosOk) err = Dos_Sync(f);
  int c = Dos_Close(f);
  if (err == DosOk) err = c;
  if (err == DosOk) err = Dos_Sync_Dir(name);
  // A record cut short or not synced: nothing it describes has begun, so it goes.
  if (err != DosOk) Dos_Erase(name);
  return err;
}

int Read_Record_File(const Text& name, bool& found, bool& regular, uint32_t& mode,
                     uint8_t* bytes, uint32_t room, uint32_t& got) {
  found = regular = false;
  mode = 0;
  got = 0;
  std::string host;
  int err = Dos_Resolve(name, false, host);
  if (err == DosFileNotFound || err == DosPathNotFound) return DosOk;
  if (err != DosOk) return err;
  HostStat st;
  err = Dos_Host_Status(host, false, found, st);
  if (err != DosOk || !found) return err;
  mode = st.Mode;
  if (!S_ISREG(st.Mode)) return DosOk;
  int fd = -1;
  // Without waiting (a FIFO put in its place meanwhile) and without following a link.
  int e = Host->Open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0, fd);
  if (e != 0) return Dos_Error_Of_Host_Call(e, host);
  e = Host->Fstat(fd, st);
  if (e == 0 && !S_ISREG(st.Mode)) {
    Host->Close(fd);
    mode = st.Mode;
    return DosOk;
  }
  size_t n = 0;
  if (e == 0) e = Host->Pread(fd, bytes, room, 0, n);
  Host->Close(fd);
  if (e != 0) return DosReadFault;
  regular = true;
  got = static_cast<uint32_t>(n);
  return DosOk;
}

int Remove_Record_File(const Text& name) {
  int err = Dos_Sync_Dir(name);
  if (err == DosOk) err = Dos_Erase(name);
  if (err == DosOk) err = Dos_Sync_Dir(name);
  return err;
}

Text In_The_Way_Line(const Text& name, uint32_t mode, const char* of_what) {
  return Text_Of(" \xFE ") + name + Text_Of(" is in the way: it is ") + Text_Of(What_It_Is(mode)) +
         Text_Of(", not ") + Text_Of(of_what) + Text_Of("; remove it (nothing was changed)");
}
