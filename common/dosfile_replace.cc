// Names changed on disk: erase, rename, replace, the sync of a directory, and the
// temporaries that are written beside the file they replace and put in its place.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "common/dosfile_internal.h"

int Dos_Erase(const Text& name) {
  int err;
  if (!Names_A_File(name)) return DosPathNotFound;
  std::string host;
  err = Dos_Resolve(name, false, host);
  if (err != DosOk) return err;
  HostStat st;
  int e = Host->Lstat(host.c_str(), st);
  if (e != 0) return Dos_Error_Of(e, NameOp, host);
  // DOS refuses to delete a directory or a file with the read-only attribute.
  if (Is_Directory_Mode(st.Mode) || (!Is_Link_Mode(st.Mode) && Is_Read_Only_Mode(st.Mode))) {
    return DosAccessDenied;
  }
  e = Names_Unlink(host);
  return Dos_Error_Of(e, NameOp, host);
}

// What a rename and a replace share: both names naming a file, and their host paths a
// and b.
static int Rename_Paths(const Text& from, const Text& to, std::string& a, std::string& b) {
  if (!Names_A_File(from) || !Names_A_File(to)) return DosPathNotFound;
  return Resolve_Pair(from, to, a, b);
}

int Dos_Rename(const Text& from, const Text& to) {
  std::string a, b;
  int err = Rename_Paths(from, to, a, b);
  if (err != DosOk) return err;
  // As under DOS, an existing file of the new name is not replaced.
  HostStat st;
  if (Host->Lstat(b.c_str(), st) == 0) return DosAccessDenied;
  int e = Names_Rename(a, b, true);
  return Dos_Error_Of(e, NameOp, e == EXDEV ? a : b);
}

static uint8_t CopyBuffer[64 * 1024];

// Writes the bytes of the file at host path a into the file b leads to (a link followed),
// in place: truncated to their length and synced. a stays.
static int Copy_Into_Target(const std::string& a, const std::string& b) {
  HostStat target;
  int e = Host->Stat(b.c_str(), target);
  if (e != 0) return Dos_Error_Of(e, NameOp, b);
  if (!Is_Regular_Mode(target.Mode) || Is_Read_Only_Mode(target.Mode)) return DosAccessDenied;
  int in, out;
  e = Host->Open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0, in);
  if (e != 0) return Dos_Error_Of(e, NameOp, a);
  e = Host->Open(b.c_str(), O_RDWR | O_CLOEXEC, 0, out);
  if (e != 0) {
    Host->Close(in);
    return Dos_Error_Of(e, NameOp, b);
  }
  int err = DosOk;
  uint64_t at = 0;
  for (;;) {
    size_t got = 0, put = 0;
    e = Host->Pread(in, CopyBuffer, sizeof CopyBuffer, at, got);
    if (e != 0) {
      err = DosReadFault;
      break;
    }
    if (got == 0) break;
    e = Host->Pwrite(out, CopyBuffer, got, at, put);
    if (e != 0 || put < got) {
      err = DosWriteFault;
      break;
    }
    at += got;
  }
  if (err == DosOk && Host->Ftruncate(out, at) != 0) err = DosWriteFault;
  if (err == DosOk && Host->Fsync(out) != 0) err = DosWriteFault;
  Host->Close(in);
  if (Host->Close(out) != 0 && err == DosOk) err = DosWriteFault;
  return err;
}

// The same, then a removed: a link the user made keeps being one.
static int Replace_Through_Link(const std::string& a, const std::string& b) {
  int err = Copy_Into_Target(a, b);
  if (err == DosOk) err = Dos_Error_Of(Names_Unlink(a), NameOp, a);
  return err;
}

int Dos_Replace(const Text& from, const Text& to) {
  std::string a, b;
  int err = Rename_Paths(from, to, a, b);
  if (err != DosOk) return err;
  // DOS refuses to overwrite a read-only file or a directory; so does this.
  // What b is must be known: a link the user made is written through, never renamed over.
  HostStat st;
  int e = Host->Lstat(b.c_str(), st);
  if (e == 0) {
    if (Is_Link_Mode(st.Mode)) return Replace_Through_Link(a, b);
    if (Is_Directory_Mode(st.Mode) || Is_Read_Only_Mode(st.Mode)) return DosAccessDenied;
  } else if (e != ENOENT) {
    return Dos_Error_Of(e, NameOp, b);
  }
  e = Names_Rename(a, b, false);
  return Dos_Error_Of(e, NameOp, e == EXDEV ? a : b);
}

int Dos_Copy_Over(const Text& from, const Text& to) {
  std::string a, b;
  int err = Rename_Paths(from, to, a, b);
  if (err != DosOk) return err;
  return Copy_Into_Target(a, b);
}

bool Dos_Is_Link(const Text& name) {
  std::string host;
  HostStat st;
  return Names_A_File(name) && Dos_Resolve(name, false, host) == DosOk &&
         Host->Lstat(host.c_str(), st) == 0 && Is_Link_Mode(st.Mode);
}

// Opens, for its file system's sync, something this process may open on the file system
// of the directory dir (of device dev): the file `inside`, a name in dir (not followed
// through a link, nor waited for), else dir's parent directory.
static int Open_On_File_System_Of(const std::string& dir, uint64_t dev, const std::string& inside,
                                  int& fd) {
  HostStat st;
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (int access : {O_RDONLY, O_WRONLY}) {
    if (inside.empty() || Host->Open(inside.c_str(), flags | access, 0, fd) != 0) continue;
    if (Host->Fstat(fd, st) == 0 && st.Dev == dev) return 0;
    Host->Close(fd);
  }
  const std::string parent = Host_Parent_Of(dir);
  int e = Host->Open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd);
  if (e != 0) return e;
  if (Host->Fstat(fd, st) == 0 && st.Dev == dev) return 0;
  Host->Close(fd);
  return EACCES;
}

// Makes the names of the host directory dir durable: an fsync of the directory, or,
// where it may be written but not read (so not opened), a syncfs of its file system
// through the file `inside` (a name in it: "" for none) or its parent directory.
static int Sync_Host_Dir(const std::string& dir, const std::string& inside) {
  int fd;
  int e = Host->Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd);
  if (e == EACCES) {
    HostStat st;
    if (Host->Stat(dir.c_str(), st) != 0 || Open_On_File_System_Of(dir, st.Dev, inside, fd) != 0) {
      return Dos_Error_Of(e, NameOp, dir);
    }
    e = Host->Syncfs(fd);
    Host->Close(fd);
    return e == 0 ? DosOk : DosWriteFault;
  }
  if (e != 0) return Dos_Error_Of(e, NameOp, dir);
  e = Host->Fsync(fd);
  Host->Close(fd);
  // Some file systems cannot sync a directory; that is no failure of the rename.
  if (e != 0 && e != EINVAL && e != EROFS) return DosWriteFault;
  return DosOk;
}

int Dos_Sync_Dir(const Text& name) {
  int err;
  std::string host;
  err = Dos_Resolve(name, true, host);
  if (err != DosOk) return err;
  const bool file = Names_A_File(name);
  return Sync_Host_Dir(file ? Host_Parent_Of(host) : host, file ? host : std::string());
}

// ---------------------------------------------------------------------------------
// Temporaries beside their target

// Gives the new file fd the permission bits, owner and group of the file `like`: kept is
// false when the owner or the group could not be set. Returns the host's error of a
// failure to take the bits (which the file's own owner may always set), or 0.
static int Take_Mode_And_Owner(int fd, const HostStat& like, bool& kept) {
  HostStat now;
  kept = true;
  int e = Host->Fstat(fd, now);
  if (e != 0) return e;
  if (now.Uid != like.Uid || now.Gid != like.Gid) {
    if (Host->Fchown(fd, like.Uid, like.Gid) != 0) {
      // Not the owner: perhaps the group at least (the process may belong to it).
      if (Host->Fchown(fd, UINT32_MAX, like.Gid) != 0) kept = false;
      if (like.Uid != now.Uid) kept = false;
    }
  }
  // After the change of owner, which may clear the set-id bits.
  return Host->Fchmod(fd, like.Mode & 07777u);
}

// Clears the way for a temporary at host: a regular file of that name (a stopped run's
// temporary) is erased; a link or any other file in the way is DosAccessDenied.
static int Remove_Stale_Temp(const std::string& host) {
  HostStat st;
  int e = Host->Lstat(host.c_str(), st);
  if (e == ENOENT) return DosOk;
  if (e != 0) return Dos_Error_Of(e, NameOp, host);
  if (!Is_Regular_Mode(st.Mode)) return DosAccessDenied;
  e = Host->Unlink(host.c_str());
  return e == 0 ? DosOk : Dos_Error_Of(e, NameOp, host);
}

int Dos_Create_Temp(DosFile& f, const Text& name, const Text& replaces, bool* owner_lost) {
  if (owner_lost != nullptr) *owner_lost = false;
  int err;
  const Text full = Dos_Dir_Part(replaces) + name;
  if (!Names_A_File(name) || !Names_A_File(full)) return DosPathNotFound;
  std::string host;
  err = Dos_Resolve(full, true, host);
  if (err != DosOk) return err;
  // A regular file of the name is a stopped run's temporary; anything else is in the way.
  err = Remove_Stale_Temp(host);
  if (err != DosOk) return err;
  // The file it replaces, through a link the user made: its target's bits and owners. A
  // failure to look at it is no sign that it is not there.
  std::string target;
  HostStat like;
  bool has_like = false;
  err = Dos_Resolve(replaces, false, target);
  int e = 0;
  if (err == DosOk) {
    e = Host->Stat(target.c_str(), like);
    if (e == 0) {
      has_like = Is_Regular_Mode(like.Mode);
    } else if (e != ENOENT) {
      return Dos_Error_Of(e, NameOp, target);
    }
  } else if (err != DosFileNotFound && err != DosPathNotFound) {
    return err;
  }
  int fd;
  e = Names_Open(host, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 has_like ? 0600u : 0666u, fd);
  if (e != 0) return Dos_Error_Of(e, NameOp, host);
  if (has_like) {
    bool kept = true;
    e = Take_Mode_And_Owner(fd, like, kept);
    if (e != 0) {
      Host->Close(fd);
      Names_Unlink(host);
      return Dos_Error_Of(e, NameOp, host);
    }
    if (!kept && owner_lost != nullptr) *owner_lost = true;
  } else {
    Give_Owner_Read_Write(fd);
  }
  err = Attach_Buffer(f, fd, full, host);
  if (err != DosOk) Names_Unlink(host);  // the file just made goes again
  return err;
}

// The host path of the file a DOS name leads to, every link followed (realpath).
static int Target_Of(const Text& link, std::string& target) {
  std::string host;
  int err = Dos_Resolve(link, false, host);
  if (err != DosOk) return err;
  int e = Host->Real_Path(host.c_str(), target);
  return e == 0 ? DosOk : Dos_Error_Of(e, NameOp, host);
}

int Dos_Create_Temp_Beside_Target(DosFile& f, const Text& name, const Text& link, bool* owner_lost) {
  if (owner_lost != nullptr) *owner_lost = false;
  int err;
  if (!Names_A_File(name)) return DosPathNotFound;
  std::string target;
  err = Target_Of(link, target);
  if (err != DosOk) return err;
  HostStat like;
  int e = Host->Stat(target.c_str(), like);
  if (e != 0) return Dos_Error_Of(e, NameOp, target);
  if (!Is_Regular_Mode(like.Mode)) return DosAccessDenied;
  std::string bare(reinterpret_cast<const char*>(name.Ch), name.Len);
  std::string parent = Host_Parent_Of(target);
  std::string host = (parent == "/" ? parent : parent + "/") + bare;
  // A regular file of the name is a stopped pack's copy; anything else is in the way.
  err = Remove_Stale_Temp(host);
  if (err != DosOk) return err;
  int fd;
  e = Host->Open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600u, fd);
  if (e != 0) return Dos_Error_Of(e, NameOp, host);
  bool kept = true;
  e = Take_Mode_And_Owner(fd, like, kept);
  if (e != 0) {
    Host->Close(fd);
    Host->Unlink(host.c_str());
    return Dos_Error_Of(e, NameOp, host);
  }
  if (!kept && owner_lost != nullptr) *owner_lost = true;
  err = Attach_Buffer(f, fd, name, host);
  if (err != DosOk) Host->Unlink(host.c_str());  // the file just made goes again
  return err;
}

// Removes a temporary that failed, whatever its permission bits (they are its target's).
static void Remove_Temp(DosFile& temp) {
  if (temp.Fd >= 0) Dos_Close(temp);
  HostStat st;
  if (!temp.HostPath.empty() && Host->Lstat(temp.HostPath.c_str(), st) == 0 &&
      Is_Regular_Mode(st.Mode)) {
    Names_Unlink(temp.HostPath);
  }
}

int Dos_Copy_To_Temp(const Text& from, const Text& temp, const Text& replaces) {
  DosFile in, out;
  int err = Dos_Open_Read(in, from);
  if (err != DosOk) return err;
  err = Dos_Create_Temp(out, temp, replaces);
  while (err == DosOk) {
    uint32_t got = 0;
    err = Dos_Read(in, CopyBuffer, sizeof CopyBuffer, got);
    if (err != DosOk || got == 0) break;
    err = Dos_Write(out, CopyBuffer, got);
  }
  Dos_Close(in);
  if (out.Fd < 0) return err;  // no temporary was made
  if (err == DosOk) err = Dos_Sync(out);
  int c = Dos_Close(out);
  if (err == DosOk) err = c;
  if (err != DosOk) Remove_Temp(out);  // a copy cut short is no copy
  return err;
}

int Dos_Discard_Temp(DosFile& temp) {
  int err = temp.Fd >= 0 ? Dos_Close(temp) : DosOk;
  HostStat st;
  if (err == DosOk && !temp.HostPath.empty() && Host->Lstat(temp.HostPath.c_str(), st) == 0 &&
      Is_Regular_Mode(st.Mode)) {
    err = Dos_Error_Of(Host->Unlink(temp.HostPath.c_str()), NameOp, temp.HostPath);
  }
  return err;
}

int Dos_Commit_Temp(DosFile& temp, const Text& target) {
  const Text name = temp.Name;
  int err = Dos_Sync(temp);
  int c = Dos_Close(temp);
  if (err == DosOk) err = c;
  if (err == DosOk) err = Dos_Replace(name, target);
  if (err != DosOk) {
    Remove_Temp(temp);
    return err;
  }
  return Dos_Sync_Dir(target);
}

int Dos_Write_File_Synced(const Text& name, const Text& temp, const void* data, uint32_t n,
                          bool* owner_lost) {
  DosFile f;
  int err = Dos_Create_Temp(f, temp, name, owner_lost);
  if (err != DosOk) return err;
  if (n > 0) err = Dos_Write(f, data, n);
  if (err != DosOk) {
    Remove_Temp(f);
    return err;
  }
  return Dos_Commit_Temp(f, name);
}

int Dos_Commit_Temp_Beside_Target(DosFile& temp, const Text& link) {
  const std::string host = temp.HostPath;
  int err = Dos_Sync(temp);
  int c = Dos_Close(temp);
  if (err == DosOk) err = c;
  std::string target;
  if (err == DosOk) err = Target_Of(link, target);
  // The link still leads to a file in the directory the temporary was made in.
  if (err == DosOk && Host_Parent_Of(target) != Host_Parent_Of(host)) err = DosAccessDenied;
  if (err == DosOk) {
    int e = Host->Rename(host.c_str(), target.c_str(), false);
    err = Dos_Error_Of(e, NameOp, target);
  }
  if (err != DosOk) {
    HostStat st;
    if (Host->Lstat(host.c_str(), st) == 0 && Is_Regular_Mode(st.Mode)) Host->Unlink(host.c_str());
    return err;
  }
  // The rename made durable: the directory of the target synced.
  return Sync_Host_Dir(Host_Parent_Of(target), target);
}
