// The host file layer: DOS names resolved on the Linux file system, host errors turned
// into DOS error numbers, buffered file access, and the fault injection of the tests.
#include "common/dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

uint8_t FileMode = 2;
HostFaultState HostFaults;

void Reset_Host_Faults() { HostFaults = HostFaultState{}; }

// ---------------------------------------------------------------------------------
// Fault injection

// Counts one operation; true when it is the one chosen to fail (err then holds the error
// to report, and the caller must leave the host alone).
static bool Fault_Here(int natural, int& err) {
  HostFaults.OpCount++;
  if (HostFaults.FailAt != 0 && HostFaults.OpCount == HostFaults.FailAt) {
    err = HostFaults.Error != 0 ? HostFaults.Error : natural;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------
// Host errors as DOS error numbers: the one place where they are translated.

enum ErrorKind { NameOp, ReadOp, WriteOp };

static bool Is_Directory(const std::string& path) {
  struct stat st;
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static std::string Parent_Of(const std::string& path) {
  size_t k = path.find_last_of('/');
  if (k == std::string::npos) return ".";
  if (k == 0) return "/";
  return path.substr(0, k);
}

// e: the host errno; path: the host path the operation was about (for ENOENT: 2 when its
// directory exists, else 3).
static int Dos_Error_Of(int e, ErrorKind kind, const std::string& path) {
  if (kind == ReadOp) return DosReadFault;
  if (kind == WriteOp) return DosWriteFault;
  switch (e) {
    case 0: return DosOk;
    case ENOENT: return Is_Directory(Parent_Of(path)) ? DosFileNotFound : DosPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DosPathNotFound;
    case EMFILE:
    case ENFILE: return DosTooManyOpenFiles;
    case ENOMEM: return DosNotEnoughMemory;
    case EXDEV: return DosNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO: return DosWriteFault;
    case EBADF: return DosInvalidHandle;
    default: return DosAccessDenied;  // EACCES, EPERM, EROFS, EISDIR, EEXIST, ETXTBSY...
  }
}

// ---------------------------------------------------------------------------------
// Names

static bool Is_Separator(uint8_t c) { return c == '\\' || c == '/'; }

static uint8_t Ascii_Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

static bool Same_Name_Ignoring_Case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (Ascii_Upper(static_cast<uint8_t>(a[i])) != Ascii_Upper(static_cast<uint8_t>(b[i])))
      return false;
  }
  return true;
}

// A DOS name taken apart: drive letter (0 when none), absolute or not, components.
struct DosName {
  uint8_t Drive = 0;
  bool Absolute = false;
  bool TrailingSeparator = false;
  std::vector<std::string> Parts;
};

static DosName Split_Name(const Text& name) {
  DosName d;
  int i = 0;
  if (name.Len >= 2 && name.Ch[1] == ':') {
    uint8_t c = Ascii_Upper(name.Ch[0]);
    if (c >= 'A' && c <= 'Z') {
      d.Drive = c;
      i = 2;
    }
  }
  if (i < name.Len && Is_Separator(name.Ch[i])) d.Absolute = true;
  std::string part;
  for (; i < name.Len; i++) {
    if (Is_Separator(name.Ch[i])) {
      if (!part.empty()) d.Parts.push_back(part);
      part.clear();
    } else {
      part.push_back(static_cast<char>(name.Ch[i]));
    }
  }
  if (!part.empty()) d.Parts.push_back(part);
  d.TrailingSeparator = name.Len > 0 && Is_Separator(name.Ch[name.Len - 1]);
  return d;
}

// True when the name ends in a file name (not empty, not a bare drive, no separator last).
static bool Names_A_File(const Text& name) {
  DosName d = Split_Name(name);
  return !d.Parts.empty() && !d.TrailingSeparator;
}

static std::string Join_Host(const std::string& dir, const std::string& part) {
  if (dir.empty()) return part;
  if (dir.back() == '/') return dir + part;
  return dir + "/" + part;
}

// The entry of dir that matches part ignoring ASCII case (the first by bytes when there
// are several); empty when none does.
static std::string Find_Ignoring_Case(const std::string& dir, const std::string& part) {
  std::string best;
  DIR* dp = ::opendir(dir.empty() ? "." : dir.c_str());
  if (dp == nullptr) return best;
  while (struct dirent* de = ::readdir(dp)) {
    std::string entry = de->d_name;
    if (Same_Name_Ignoring_Case(entry, part) && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(dp);
  return best;
}

// Resolves the components of d from number first on, starting in the host directory
// path that the components before it resolved to. dir, when given, receives the host
// directory in which the last component is looked up.
static int Resolve_Parts(const DosName& d, size_t first, std::string path, bool for_create,
                         std::string& host_path, std::string* dir) {
  for (size_t k = first; k < d.Parts.size(); k++) {
    bool last = k + 1 == d.Parts.size();
    if (last && dir != nullptr) *dir = path;
    std::string exact = Join_Host(path, d.Parts[k]);
    struct stat st;
    std::string found;
    if (::stat(exact.c_str(), &st) == 0) {
      found = exact;
    } else if (errno == ENOENT) {
      std::string entry = Find_Ignoring_Case(path, d.Parts[k]);
      if (!entry.empty()) {
        found = Join_Host(path, entry);
        if (::stat(found.c_str(), &st) != 0 && !last) return DosPathNotFound;
      }
    } else {
      int e = errno;
      return e == EACCES || e == EPERM ? DosAccessDenied : DosPathNotFound;
    }
    if (found.empty()) {
      if (!last) return DosPathNotFound;
      if (!for_create) return DosFileNotFound;
      host_path = exact;  // a new file keeps its name as written
      return DosOk;
    }
    if (!last && !S_ISDIR(st.st_mode)) return DosPathNotFound;
    path = found;
  }
  host_path = path;
  return DosOk;
}

int Dos_Resolve(const Text& name, bool for_create, std::string& host_path) {
  DosName d = Split_Name(name);
  host_path.clear();
  if (d.Parts.empty()) {
    if (!d.Absolute) return DosPathNotFound;
    host_path.assign(1, '/');
    return DosOk;
  }
  return Resolve_Parts(d, 0, d.Absolute ? "/" : "", for_create, host_path, nullptr);
}

// Resolves two names of files, as Dos_Resolve(from, false) and then Dos_Resolve(to, true)
// do. When both lie in a directory written alike, its components are looked up once:
// a case-insensitive look-up reads the whole directory, which costs far more than the
// rest of a rename.
static int Resolve_Pair(const Text& from, const Text& to, std::string& a, std::string& b) {
  DosName df = Split_Name(from), dt = Split_Name(to);
  a.clear();
  b.clear();
  std::string dir;
  int err = Resolve_Parts(df, 0, df.Absolute ? "/" : "", false, a, &dir);
  if (err != DosOk) return err;
  bool same_dir = df.Drive == dt.Drive && df.Absolute == dt.Absolute &&
                  df.Parts.size() == dt.Parts.size() &&
                  std::equal(df.Parts.begin(), df.Parts.end() - 1, dt.Parts.begin());
  if (same_dir) return Resolve_Parts(dt, dt.Parts.size() - 1, dir, true, b, nullptr);
  return Resolve_Parts(dt, 0, dt.Absolute ? "/" : "", true, b, nullptr);
}

Text Dos_Full_Path(const Text& path) {
  DosName d = Split_Name(path);
  std::vector<std::string> parts;
  if (!d.Absolute) {
    std::vector<char> buf(4096);
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      std::string host = buf.data();
      std::string part;
      for (char c : host) {
        if (c == '/') {
          if (!part.empty()) parts.push_back(part);
          part.clear();
        } else {
          part.push_back(c);
        }
      }
      if (!part.empty()) parts.push_back(part);
    }
  }
  for (const std::string& p : d.Parts) {
    if (p == ".") continue;
    if (p == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(p);
  }
  std::string r;
  r.push_back(static_cast<char>(d.Drive != 0 ? d.Drive : 'C'));
  r += ":\\";
  for (size_t k = 0; k < parts.size(); k++) {
    if (k > 0) r.push_back('\\');
    r += parts[k];
  }
  bool last_is_dot = !d.Parts.empty() && (d.Parts.back() == "." || d.Parts.back() == "..");
  if (!parts.empty() && (d.Parts.empty() || d.TrailingSeparator || last_is_dot)) {
    r.push_back('\\');
  }
  return Upper_Text(Text_Of(r));
}

// ---------------------------------------------------------------------------------
// Buffered access
//
// Each open file holds one window of its bytes, [Start, Start + Len), which serves reads
// (read-ahead) and gathers writes (write-behind: the changed bytes [DirtyLo, DirtyHi) of
// the window are written out later). The logical position is kept here, so a seek or a
// position query costs no host call. When a file is open through several handles, the
// handle that takes its turn after another first has the other handles' changes written
// out and their windows and its own dropped, so every handle sees the same bytes. Each
// buffer counts the other open handles of its file, so a handle that is the only one of
// its file takes its turn without looking at the others.

constexpr uint32_t BufferSize = DosBufferSize;
constexpr int MaxOpenFiles = 64;

static DosFileBuffer* OpenBuffers[MaxOpenFiles];
DosFileBuffer* DosLastBuffer = nullptr;  // the handle in use

static bool Is_Dirty(const DosFileBuffer* b) { return b->DirtyHi > b->DirtyLo; }

static int Write_All_At(int fd, const uint8_t* p, uint64_t n, uint64_t at) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, static_cast<size_t>(std::min<uint64_t>(n, 1u << 30)),
                         static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return DosWriteFault;
    p += w;
    n -= static_cast<uint64_t>(w);
    at += static_cast<uint64_t>(w);
  }
  return DosOk;
}

// Reads up to n bytes at position at; got is short only at the end of the file.
static int Read_All_At(int fd, uint8_t* p, uint64_t n, uint64_t at, uint64_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, static_cast<size_t>(std::min<uint64_t>(n - got, 1u << 30)),
                        static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return DosReadFault;
    if (r == 0) break;
    got += static_cast<uint64_t>(r);
  }
  return DosOk;
}

// Writes the changed bytes of the window out. On failure they are dropped with the
// window, so the error is reported once.
static int Flush_Buffer(DosFileBuffer* b) {
  if (!Is_Dirty(b)) return DosOk;
  int err = Write_All_At(b->Fd, b->Data + b->DirtyLo, b->DirtyHi - b->DirtyLo,
                         b->Start + b->DirtyLo);
  b->DirtyLo = b->DirtyHi = 0;
  if (err != DosOk) b->Len = 0;
  return err;
}

static void Drop_Window(DosFileBuffer* b) {
  b->Len = 0;
  b->DirtyLo = b->DirtyHi = 0;
}

// The buffer of an open file, or nullptr when f is closed (or a copy of a closed record).
// A buffer stays in the slot it was registered in until it is freed, so looking there
// is enough.
static inline DosFileBuffer* Buffer_Of(const DosFile& f) {
  if (f.Buf == nullptr || f.Fd < 0 || f.Slot < 0 || f.Slot >= MaxOpenFiles) return nullptr;
  DosFileBuffer* b = OpenBuffers[f.Slot];
  return b == f.Buf && b->Fd == f.Fd ? b : nullptr;
}

// Makes b the handle in use (see above). Reports a failure to write out another handle's
// changes as a write fault.
static int Take_Turn_From_Others(DosFileBuffer* b);

static inline int Take_Turn(DosFileBuffer* b) {
  if (DosLastBuffer == b) return DosOk;
  DosLastBuffer = b;
  if (b->Sharers == 0) return DosOk;
  return Take_Turn_From_Others(b);
}

static int Take_Turn_From_Others(DosFileBuffer* b) {
  int err = DosOk;
  bool shared = false;
  for (DosFileBuffer* o : OpenBuffers) {
    if (o == nullptr || o == b || o->Dev != b->Dev || o->Ino != b->Ino) continue;
    shared = true;
    int e = Flush_Buffer(o);
    if (err == DosOk) err = e;
    Drop_Window(o);
  }
  if (shared) {
    int e = Flush_Buffer(b);
    if (err == DosOk) err = e;
    Drop_Window(b);
  }
  return err;
}

// Registers an open descriptor with a new buffer; on failure the descriptor is closed.
static int Attach_Buffer(DosFile& f, int fd, const Text& name, const std::string& host) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return Dos_Error_Of(e, NameOp, host);
  }
  int slot = -1;
  for (int i = 0; i < MaxOpenFiles; i++) {
    if (OpenBuffers[i] == nullptr) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    ::close(fd);
    return DosTooManyOpenFiles;
  }
  DosFileBuffer* b = new (std::nothrow) DosFileBuffer;
  if (b == nullptr) {
    ::close(fd);
    return DosNotEnoughMemory;
  }
  b->Fd = fd;
  b->Dev = st.st_dev;
  b->Ino = st.st_ino;
  for (DosFileBuffer* o : OpenBuffers) {
    if (o == nullptr || o->Dev != b->Dev || o->Ino != b->Ino) continue;
    o->Sharers++;
    b->Sharers++;
  }
  OpenBuffers[slot] = b;
  f.Fd = fd;
  f.Buf = b;
  f.Slot = slot;
  f.Name = name;
  f.HostPath = host;
  return DosOk;
}

static void Release_Buffer(DosFileBuffer* b) {
  for (DosFileBuffer*& o : OpenBuffers) {
    if (o == b) {
      o = nullptr;
    } else if (o != nullptr && o->Dev == b->Dev && o->Ino == b->Ino) {
      o->Sharers--;
    }
  }
  if (DosLastBuffer == b) DosLastBuffer = nullptr;
  delete b;
}

static int Close_Fd(int fd) {
  // Linux releases the descriptor even when close reports an error; it is not retried.
  return ::close(fd) == 0 ? DosOk : Dos_Error_Of(errno, WriteOp, "");
}

// The read-only attribute: no write permission for the owner. Root is refused too.
static bool Is_Read_Only(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// ---------------------------------------------------------------------------------
// The file services

int Dos_Open(DosFile& f, const Text& name) {
  int err;
  if (Fault_Here(DosAccessDenied, err)) return err;
  if (!Names_A_File(name)) return DosPathNotFound;
  std::string host;
  err = Dos_Resolve(name, false, host);
  if (err != DosOk) return err;
  int fd;
  do {
    fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Dos_Error_Of(errno, NameOp, host);
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || Is_Read_Only(st)) {
    ::close(fd);
    return DosAccessDenied;
  }
  err = Attach_Buffer(f, fd, name, host);
  if (err != DosOk) return err;
  return Take_Turn(f.Buf);
}

int Dos_Create(DosFile& f, const Text& name) {
  int err;
  if (Fault_Here(DosAccessDenied, err)) return err;
  if (!Names_A_File(name)) return DosPathNotFound;
  std::string host;
  err = Dos_Resolve(name, true, host);
  if (err != DosOk) return err;
  int fd;
  bool existed = false;
  do {
    fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == EEXIST) {
    existed = true;
    do {
      fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return Dos_Error_Of(errno, NameOp, host);
  if (existed) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || Is_Read_Only(st)) {
      ::close(fd);
      return DosAccessDenied;
    }
  }
  err = Attach_Buffer(f, fd, name, host);
  if (err != DosOk) return err;
  // Other handles of the same file write their changes out before it is emptied.
  err = Take_Turn(f.Buf);
  if (existed && ::ftruncate(fd, 0) != 0 && err == DosOk) err = DosAccessDenied;
  if (err != DosOk) {
    Release_Buffer(f.Buf);
    ::close(fd);
    f.Fd = -1;
    f.Buf = nullptr;
    f.Slot = -1;
  }
  return err;
}

// A read that the window cannot serve whole.
[[gnu::noinline]] static int Read_Through(DosFileBuffer* b, uint8_t* out, uint32_t n, uint32_t& got) {
  int err = DosOk;
  uint64_t done = 0;
  while (done < n) {
    if (b->Pos >= b->Start && b->Pos < b->Start + b->Len) {
      uint64_t k = std::min<uint64_t>(n - done, b->Start + b->Len - b->Pos);
      std::memcpy(out + done, b->Data + (b->Pos - b->Start), static_cast<size_t>(k));
      done += k;
      b->Pos += k;
      continue;
    }
    err = Flush_Buffer(b);
    if (err != DosOk) break;
    if (n - done >= BufferSize) {
      uint64_t r;
      err = Read_All_At(b->Fd, out + done, n - done, b->Pos, r);
      if (err == DosOk) {
        done += r;
        b->Pos += r;
      }
      break;
    }
    uint64_t r;
    Drop_Window(b);
    b->Start = b->Pos;
    err = Read_All_At(b->Fd, b->Data, BufferSize, b->Start, r);
    if (err != DosOk) break;
    b->Len = static_cast<uint32_t>(r);
    if (r == 0) break;  // end of the file
  }
  got = static_cast<uint32_t>(done);
  return err;
}

int Dos_Read_Buffered(DosFile& f, void* buf, uint32_t n, uint32_t& got) {
  got = 0;
  int err;
  if (Fault_Here(DosReadFault, err)) return err;
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  err = Take_Turn(b);
  if (err != DosOk) return err;
  // Most reads are a few bytes inside the window.
  if (b->Pos >= b->Start && b->Pos - b->Start + n <= b->Len) {
    Dos_Copy_Bytes(static_cast<uint8_t*>(buf), b->Data + (b->Pos - b->Start), n);
    b->Pos += n;
    got = n;
    return DosOk;
  }
  return Read_Through(b, static_cast<uint8_t*>(buf), n, got);
}

// A write that does not simply go into the window as it stands.
[[gnu::noinline]] static int Write_Through(DosFileBuffer* b, const uint8_t* in, uint32_t n) {
  int err = DosOk;
  uint64_t end = b->Pos + n;
  if (b->Len == 0 && !Is_Dirty(b)) b->Start = b->Pos;
  bool fits = b->Pos >= b->Start && b->Pos <= b->Start + b->Len && end <= b->Start + BufferSize;
  if (!fits) {
    err = Flush_Buffer(b);
    Drop_Window(b);
    if (err != DosOk) return err;
    if (n >= BufferSize) {
      err = Write_All_At(b->Fd, in, n, b->Pos);
      if (err == DosOk) b->Pos = end;
      return err;
    }
    b->Start = b->Pos;
  }
  uint32_t lo = static_cast<uint32_t>(b->Pos - b->Start);
  uint32_t hi = static_cast<uint32_t>(end - b->Start);
  std::memcpy(b->Data + lo, in, n);
  if (Is_Dirty(b)) {
    b->DirtyLo = std::min(b->DirtyLo, lo);
    b->DirtyHi = std::max(b->DirtyHi, hi);
  } else {
    b->DirtyLo = lo;
    b->DirtyHi = hi;
  }
  b->Len = std::max(b->Len, hi);
  b->Pos = end;
  return DosOk;
}

int Dos_Write_Buffered(DosFile& f, const void* buf, uint32_t n) {
  int err;
  if (Fault_Here(DosWriteFault, err)) return err;
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  err = Take_Turn(b);
  if (err != DosOk || n == 0) return err;
  // Most writes are a few bytes that go into a window in place, at or before its end.
  if (Dos_Fits_Window(b, n)) {
    Dos_Write_Window(b, buf, n);
    return DosOk;
  }
  return Write_Through(b, static_cast<const uint8_t*>(buf), n);
}

int Dos_Seek(DosFile& f, uint32_t pos) {
  int err;
  if (Fault_Here(DosAccessDenied, err)) return err;
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  b->Pos = pos;
  return DosOk;
}

int Dos_Position(DosFile& f, uint32_t& pos) {
  int err;
  if (Fault_Here(DosAccessDenied, err)) return err;
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  pos = static_cast<uint32_t>(b->Pos);
  return DosOk;
}

int Dos_Size(DosFile& f, uint32_t& size) {
  int err;
  if (Fault_Here(DosAccessDenied, err)) return err;
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  err = Take_Turn(b);
  if (err == DosOk) err = Flush_Buffer(b);
  if (err != DosOk) return err;
  struct stat st;
  if (::fstat(b->Fd, &st) != 0) return Dos_Error_Of(errno, NameOp, f.HostPath);
  size = static_cast<uint32_t>(st.st_size);
  return DosOk;
}

int Dos_Sync(DosFile& f) {
  int err;
  if (Fault_Here(DosAccessDenied, err)) return err;
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  err = Take_Turn(b);
  if (err == DosOk) err = Flush_Buffer(b);
  if (err != DosOk) return err;
  int r;
  do {
    r = ::fsync(b->Fd);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? DosOk : DosWriteFault;
}

int Dos_Close(DosFile& f) {
  int err;
  bool injected = Fault_Here(DosAccessDenied, err);
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return injected ? err : DosInvalidHandle;
  // A close chosen to fail writes nothing, but the descriptor is still released.
  if (!injected) err = Flush_Buffer(b);
  int fd = b->Fd;
  Release_Buffer(b);
  f.Fd = -1;
  f.Buf = nullptr;
  f.Slot = -1;
  int e = Close_Fd(fd);
  if (err == DosOk) err = e;
  return err;
}

int Dos_Erase(const Text& name) {
  int err;
  if (Fault_Here(DosAccessDenied, err)) return err;
  if (!Names_A_File(name)) return DosPathNotFound;
  std::string host;
  err = Dos_Resolve(name, false, host);
  if (err != DosOk) return err;
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) return Dos_Error_Of(errno, NameOp, host);
  // DOS refuses to delete a directory or a file with the read-only attribute.
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && Is_Read_Only(st))) return DosAccessDenied;
  if (::unlink(host.c_str()) != 0) return Dos_Error_Of(errno, NameOp, host);
  return DosOk;
}

// What a rename and a replace share: the counted operation, both names naming a file,
// and their host paths a and b.
static int Rename_Paths(const Text& from, const Text& to, std::string& a, std::string& b) {
  int err;
  if (Fault_Here(DosAccessDenied, err)) return err;
  if (!Names_A_File(from) || !Names_A_File(to)) return DosPathNotFound;
  return Resolve_Pair(from, to, a, b);
}

int Dos_Rename(const Text& from, const Text& to) {
  std::string a, b;
  int err = Rename_Paths(from, to, a, b);
  if (err != DosOk) return err;
  // As under DOS, an existing file of the new name is not replaced.
  struct stat st;
  if (::lstat(b.c_str(), &st) == 0) return DosAccessDenied;
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) {
    return DosOk;
  }
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the no-replace rename: the check above stands in for it.
    if (::rename(a.c_str(), b.c_str()) == 0) return DosOk;
  }
  return Dos_Error_Of(errno, NameOp, b);
}

int Dos_Replace(const Text& from, const Text& to) {
  std::string a, b;
  int err = Rename_Paths(from, to, a, b);
  if (err != DosOk) return err;
  // DOS refuses to overwrite a read-only file or a directory; so does this.
  struct stat st;
  if (::lstat(b.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || Is_Read_Only(st))) {
    return DosAccessDenied;
  }
  if (::rename(a.c_str(), b.c_str()) == 0) return DosOk;
  return Dos_Error_Of(errno, NameOp, b);
}

int Dos_Sync_Dir(const Text& name) {
  int err;
  if (Fault_Here(DosAccessDenied, err)) return err;
  std::string host;
  err = Dos_Resolve(name, true, host);
  if (err != DosOk) return err;
  std::string dir = Names_A_File(name) ? Parent_Of(host) : host;
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Dos_Error_Of(errno, NameOp, dir);
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  int e = errno;
  ::close(fd);
  // Some file systems cannot sync a directory; that is no failure of the rename.
  if (r != 0 && e != EINVAL && e != EROFS) return DosWriteFault;
  return DosOk;
}
