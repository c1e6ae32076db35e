// The host file layer's open files: open, create, read, write, seek and close, each
// file with its read window; writes go straight through to the operating system.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/dosfile_internal.h"

uint8_t FileMode = 2;

// ---------------------------------------------------------------------------------
// Buffered access
//
// Each open file holds one window of its bytes, [Start, Start + Len), which serves reads
// (read-ahead). A write goes to the host at once and its bytes are copied into the window
// where they meet it, so the window stays true. Only a gathering file (Dos_Gather_Writes)
// collects writes in its window (the changed bytes [DirtyLo, DirtyHi)) and writes them
// out later. The logical position is kept here, so a seek or a position query costs no
// host call. When a file is open through several handles, the handle that takes its turn
// after another first has the other handles' gathered bytes written out and their
// windows and its own dropped, so every handle sees the same bytes. Each buffer counts
// the other open handles of its file, so a handle that is the only one of its file takes
// its turn without looking at the others.

constexpr uint32_t BufferSize = DosBufferSize;
constexpr int MaxOpenFiles = 64;

static DosFileBuffer* OpenBuffers[MaxOpenFiles];
DosFileBuffer* DosLastBuffer = nullptr;  // the handle in use

static bool Is_Dirty(const DosFileBuffer* b) { return b->DirtyHi > b->DirtyLo; }

// Writes n bytes at position at, all of them or none: a write that fails or comes up
// short (a full disk) is undone by truncating the file back to its size before it.
static int Write_Undoable(int fd, const uint8_t* p, uint64_t n, uint64_t at) {
  HostStat st;
  int e = Host->Fstat(fd, st);
  if (e != 0) return Dos_Error_Of(e, WriteOp, "");
  size_t put = 0;
  e = Host->Pwrite(fd, p, static_cast<size_t>(n), at, put);
  if (e == 0 && put < n) e = ENOSPC;
  if (e == 0) return DosOk;
  if (at + put > st.Size) Host->Ftruncate(fd, st.Size);
  return Dos_Error_Of(e, WriteOp, "");
}

// Reads up to n bytes at position at; got is short only at the end of the file.
static int Read_All_At(int fd, uint8_t* p, uint64_t n, uint64_t at, uint64_t& got) {
  size_t r = 0;
  int e = Host->Pread(fd, p, static_cast<size_t>(n), at, r);
  got = r;
  return Dos_Error_Of(e, ReadOp, "");
}

static void Drop_Window(DosFileBuffer* b) {
  b->Len = 0;
  b->DirtyLo = b->DirtyHi = 0;
}

// Writes the gathered bytes of the window out. On failure they are dropped with the
// window (and undone in the file), so the error is reported once.
static int Flush_Buffer(DosFileBuffer* b) {
  if (!Is_Dirty(b)) return DosOk;
  int err = Write_Undoable(b->Fd, b->Data + b->DirtyLo, b->DirtyHi - b->DirtyLo,
                           b->Start + b->DirtyLo);
  b->DirtyLo = b->DirtyHi = 0;
  if (err != DosOk) b->Len = 0;
  return err;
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
// gathered bytes as a write fault.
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

static void Close_Quietly(int fd) { Host->Close(fd); }

int Attach_Buffer(DosFile& f, int fd, const Text& name, const std::string& host) {
  HostStat st;
  int e = Host->Fstat(fd, st);
  if (e != 0) {
    Close_Quietly(fd);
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
    Close_Quietly(fd);
    return DosTooManyOpenFiles;
  }
  DosFileBuffer* b = new (std::nothrow) DosFileBuffer;
  if (b == nullptr) {
    Close_Quietly(fd);
    return DosNotEnoughMemory;
  }
  b->Fd = fd;
  b->Dev = static_cast<dev_t>(st.Dev);
  b->Ino = static_cast<ino_t>(st.Ino);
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

// Undoes Attach_Buffer: the descriptor is closed and f is closed again.
static void Detach(DosFile& f) {
  int fd = f.Buf->Fd;
  Release_Buffer(f.Buf);
  Close_Quietly(fd);
  f.Fd = -1;
  f.Buf = nullptr;
  f.Slot = -1;
}

static int Open_Host(const std::string& host, int flags, uint32_t mode, int& fd) {
  return Host->Open(host.c_str(), flags | O_CLOEXEC, mode, fd);
}

// An open descriptor of something the programs may use as a file: a regular file,
// writable by its owner when it is to be written. Otherwise it is closed and 5 returned.
static int Check_Opened(int fd, bool for_writing) {
  HostStat st;
  if (Host->Fstat(fd, st) != 0 || !Is_Regular_Mode(st.Mode) ||
      (for_writing && Is_Read_Only_Mode(st.Mode))) {
    Close_Quietly(fd);
    return DosAccessDenied;
  }
  return DosOk;
}

int Give_Owner_Read_Write(int fd) {
  HostStat st;
  int e = Host->Fstat(fd, st);
  if (e != 0 || (st.Mode & 0600u) == 0600u) return e;
  return Host->Fchmod(fd, (st.Mode & 07777u) | 0600u);
}

const char* Dos_Not_A_File(const Text& name, bool follow_links) {
  std::string host;
  HostStat st;
  if (!Names_A_File(name) || Dos_Resolve(name, false, host) != DosOk) return nullptr;
  int e = follow_links ? Host->Stat(host.c_str(), st) : Host->Lstat(host.c_str(), st);
  if (e != 0) return nullptr;
  switch (st.Mode & 0170000u) {
    case 0100000u: return nullptr;
    case 0040000u: return "a directory";
    case 0010000u: return "a FIFO";
    case 0020000u: return "a character device";
    case 0060000u: return "a block device";
    case 0140000u: return "a socket";
    case 0120000u: return "a symbolic link";
    default: return "not a regular file";
  }
}

// ---------------------------------------------------------------------------------
// The file services

static int Open_Existing(DosFile& f, const Text& name, bool read_only) {
  int err;
  if (!Names_A_File(name)) return DosPathNotFound;
  std::string host;
  err = Dos_Resolve(name, false, host);
  if (err != DosOk) return err;
  int fd;
  int e = Open_Host(host, read_only ? O_RDONLY : O_RDWR, 0, fd);
  if (e != 0) return Dos_Error_Of(e, NameOp, host);
  err = Check_Opened(fd, !read_only);
  if (err != DosOk) return err;
  err = Attach_Buffer(f, fd, name, host);
  if (err != DosOk) return err;
  f.Buf->ReadOnly = read_only;
  return Take_Turn(f.Buf);
}

int Dos_Open(DosFile& f, const Text& name) { return Open_Existing(f, name, false); }

int Dos_Open_Read(DosFile& f, const Text& name) { return Open_Existing(f, name, true); }

int Dos_Create(DosFile& f, const Text& name) {
  int err;
  if (!Names_A_File(name)) return DosPathNotFound;
  std::string host;
  err = Dos_Resolve(name, true, host);
  if (err != DosOk) return err;
  int fd;
  bool existed = false;
  // O_EXCL never follows a link; O_NOFOLLOW refuses one in the second open (ELOOP: 5).
  // Neither open waits for a FIFO in the way (see HostFs::Open): it is refused below.
  int e = Open_Host(host, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666, fd);
  if (e == EEXIST) {
    existed = true;
    e = Open_Host(host, O_RDWR | O_NOFOLLOW, 0, fd);
  }
  if (e != 0) return Dos_Error_Of(e, NameOp, host);
  if (existed) {
    err = Check_Opened(fd, true);
    if (err != DosOk) return err;
  } else {
    // A new file has nothing to take its mode from: the umask decides, but its owner
    // may always read and write it.
    e = Give_Owner_Read_Write(fd);
    if (e != 0) {
      Close_Quietly(fd);
      Names_Unlink(host);
      return Dos_Error_Of(e, NameOp, host);
    }
  }
  err = Attach_Buffer(f, fd, name, host);
  if (err != DosOk) return err;
  // Other handles of the same file write their gathered bytes out before it is emptied.
  err = Take_Turn(f.Buf);
  if (existed && err == DosOk && Host->Ftruncate(fd, 0) != 0) err = DosAccessDenied;
  if (err != DosOk) Detach(f);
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

// A gathered write that does not simply go into the window as it stands.
[[gnu::noinline]] static int Gather_Through(DosFileBuffer* b, const uint8_t* in, uint32_t n) {
  int err = DosOk;
  uint64_t end = b->Pos + n;
  if (b->Len == 0 && !Is_Dirty(b)) b->Start = b->Pos;
  bool fits = b->Pos >= b->Start && b->Pos <= b->Start + b->Len && end <= b->Start + BufferSize;
  if (!fits) {
    err = Flush_Buffer(b);
    Drop_Window(b);
    if (err != DosOk) return err;
    if (n >= BufferSize) {
      err = Write_Undoable(b->Fd, in, n, b->Pos);
      if (err == DosOk) b->Pos = end;
      return err;
    }
    b->Start = b->Pos;
  }
  Dos_Write_Window(b, in, n);
  return DosOk;
}

// Copies the bytes just written at [at, at + n) into the window where they meet it; a
// write that continues the window at its end extends it while there is room.
static void Keep_Window_True(DosFileBuffer* b, const uint8_t* in, uint32_t n, uint64_t at) {
  uint64_t end = at + n;
  if (b->Len == 0) {
    if (n > BufferSize) return;
    b->Start = at;  // the written bytes are the new window
  }
  uint64_t lo = std::max(at, b->Start);
  uint64_t win_end = b->Start + b->Len;
  uint64_t hi = std::min(end, b->Start + BufferSize);
  if (at > win_end || lo >= hi) return;  // no overlap, and not continuing the window
  std::memcpy(b->Data + (lo - b->Start), in + (lo - at), static_cast<size_t>(hi - lo));
  if (hi > win_end) b->Len = static_cast<uint32_t>(hi - b->Start);
}

// Whether the file may be written through this handle: not one opened for reading, and
// for a guarded one, its name still leads to the open file.
static bool May_Write(const DosFile& f, const DosFileBuffer* b) {
  if (b->ReadOnly) return false;
  if (b->Guarded) {
    HostStat st;
    if (Host->Stat(f.HostPath.c_str(), st) != 0 || st.Dev != static_cast<uint64_t>(b->Dev) ||
        st.Ino != static_cast<uint64_t>(b->Ino)) {
      return false;
    }
  }
  return true;
}

// A straight write: to the host at once, then into the window.
static int Write_Straight(DosFile& f, DosFileBuffer* b, const uint8_t* in, uint32_t n) {
  if (!May_Write(f, b)) return DosAccessDenied;
  int err = Write_Undoable(b->Fd, in, n, b->Pos);
  if (err != DosOk) {
    Drop_Window(b);  // what the file holds there is no longer known
    return err;
  }
  Keep_Window_True(b, in, n, b->Pos);
  b->Pos += n;
  return DosOk;
}

int Dos_Write_Buffered(DosFile& f, const void* buf, uint32_t n) {
  int err;
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  err = Take_Turn(b);
  if (err != DosOk || n == 0) return err;
  const uint8_t* in = static_cast<const uint8_t*>(buf);
  if (!b->Gathered) return Write_Straight(f, b, in, n);
  // Most gathered writes are a few bytes that go into a window in place, at or before
  // its end.
  if (Dos_Fits_Window(b, n)) {
    Dos_Write_Window(b, buf, n);
    return DosOk;
  }
  return Gather_Through(b, in, n);
}

int Dos_Gather_Writes(DosFile& f) {
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  if (b->ReadOnly) return DosAccessDenied;
  b->Gathered = true;
  return DosOk;
}

int Dos_Guard_Identity(DosFile& f) {
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  b->Guarded = true;
  return DosOk;
}

int Dos_Seek(DosFile& f, uint32_t pos) {
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  b->Pos = pos;
  return DosOk;
}

int Dos_Position(DosFile& f, uint32_t& pos) {
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  pos = static_cast<uint32_t>(std::min<uint64_t>(b->Pos, DosMaxPosition));
  return DosOk;
}

int Dos_Size(DosFile& f, uint32_t& size) {
  int err;
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  err = Take_Turn(b);
  if (err == DosOk) err = Flush_Buffer(b);
  if (err != DosOk) return err;
  HostStat st;
  int e = Host->Fstat(b->Fd, st);
  if (e != 0) return Dos_Error_Of(e, NameOp, f.HostPath);
  size = static_cast<uint32_t>(std::min<uint64_t>(st.Size, DosMaxPosition));
  return DosOk;
}

int Dos_Truncate(DosFile& f, uint32_t size) {
  int err;
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  err = Take_Turn(b);
  if (err == DosOk) err = Flush_Buffer(b);
  if (err != DosOk) return err;
  if (!May_Write(f, b)) return DosAccessDenied;
  HostStat st;
  int e = Host->Fstat(b->Fd, st);
  if (e != 0) return Dos_Error_Of(e, WriteOp, "");
  if (st.Size <= size) return DosOk;
  e = Host->Ftruncate(b->Fd, size);
  if (e != 0) {
    Drop_Window(b);
    return Dos_Error_Of(e, WriteOp, "");
  }
  if (b->Start >= size) {
    Drop_Window(b);
  } else if (b->Start + b->Len > size) {
    b->Len = static_cast<uint32_t>(size - b->Start);
  }
  return DosOk;
}

int Dos_Sync(DosFile& f) {
  int err;
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  err = Take_Turn(b);
  if (err == DosOk) err = Flush_Buffer(b);
  if (err != DosOk) return err;
  return Dos_Error_Of(Host->Fsync(b->Fd), WriteOp, f.HostPath);
}

int Dos_Close(DosFile& f) {
  DosFileBuffer* b = Buffer_Of(f);
  if (b == nullptr) return DosInvalidHandle;
  int err = Flush_Buffer(b);
  int fd = b->Fd;
  Release_Buffer(b);
  f.Fd = -1;
  f.Buf = nullptr;
  f.Slot = -1;
  // Linux releases the descriptor even when close reports an error; it is not retried.
  int e = Host->Close(fd);
  if (err == DosOk && e != 0) err = Dos_Error_Of(e, WriteOp, "");
  return err;
}
