// The host file layer: the DOS file services the programs use, provided on Linux.
//
// Every file operation of every program passes through the routines below, so this is
// the one place where names are resolved and host errors become DOS error numbers. The
// routines reach the operating system only through the host seam (common/hostfs.h),
// where a test puts a back end of its own (in memory, or one that makes a chosen call
// fail: tests/hostfs_faults.h). Their parts: open files and their buffers (dosfile.cc),
// names (dosfile_names.cc), error numbers (dosfile_errors.cc), and names changed on disk
// with the temporaries beside their target (dosfile_replace.cc).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/hostfs.h"
#include "common/text.h"

// DOS error numbers met by the programs.
enum : int {
  DosOk = 0,
  DosFileNotFound = 2,
  DosPathNotFound = 3,
  DosTooManyOpenFiles = 4,
  DosAccessDenied = 5,
  DosInvalidHandle = 6,
  DosNotEnoughMemory = 8,
  DosNotSameDevice = 17,
  DosReadFault = 100,   // a read that fails or comes up short
  DosWriteFault = 101,  // a write that fails or comes up short (disk full)
  DosHeapExhausted = 203,
};

// The text of a DOS error number for a message: "file not found", "path not found",
// "access denied", "not the same device", "read fault", "write fault (disk full?)",
// otherwise "DOS error N".
std::string Dos_Error_Text(int e);

// The read window of an open file, which also gathers the writes of a gathering file
// (kept by the host file layer; defined at the end of this header).
struct DosFileBuffer;

// An open file. Positions and sizes are in bytes; callers that think in records
// multiply by the record size themselves. The buffer belongs to the open file: a copy
// of the record refers to the same open file, and once one copy is closed the others
// are closed too (their operations fail with 6).
struct DosFile {
  int Fd = -1;          // host descriptor, -1 while closed
  Text Name;            // the DOS name it was opened by
  std::string HostPath; // the host path it resolved to
  DosFileBuffer* Buf = nullptr;  // allocated when opened or created, freed by Dos_Close
  int Slot = -1;        // where the host file layer keeps Buf among the open files
};

// Default open mode, as DOS keeps it: 2 (read/write, compatibility sharing) or 0x42
// (read/write, deny-none). Linux has no share modes, so it changes nothing on the host;
// the programs still set it as they would under DOS.
extern uint8_t FileMode;

// Resolves a DOS name to a host path: "\" and "/" separate, a drive letter maps to "/",
// components are matched exactly first and then case-insensitively (the first match by
// bytes). For_Create: the last component may be missing and is then kept as written.
// Returns a DOS error number (2 or 3 when something on the way is missing). A directory
// is listed for the case-insensitive match once and its listing kept for the run while
// the directory is unchanged (see dosfile_names.cc).
int Dos_Resolve(const Text& name, bool for_create, std::string& host_path);

// Full-path expansion: drive "C:", absolute directory, "." and ".." resolved, letters
// upper-cased, a trailing backslash kept. The empty path gives the current directory
// with a trailing backslash.
Text Dos_Full_Path(const Text& path);

// Opens an existing file for read/write access. A file without the owner's write bit
// (the read-only attribute) fails with 5 for every user, root included; so does anything
// but a regular file. A symbolic link is followed: the dictionary files may be links the
// user made on purpose, and their targets are then read and written in place.
int Dos_Open(DosFile& f, const Text& name);
// Opens an existing regular file for reading only (a read-only file is fine). A write
// through such a handle fails with 5 and writes nothing.
int Dos_Open_Read(DosFile& f, const Text& name);
// Creates a file, or empties an existing one, for read/write access. Never through a
// symbolic link: a link of that name, or anything but a regular file, is error 5 and
// nothing is changed. A new file gets the permission bits the umask leaves, with the
// owner's read and write always among them.
int Dos_Create(DosFile& f, const Text& name);
// None of the opens waits for a FIFO or a device in a file's place: they refuse it (5)
// at once. For the message that names it: what the name leads to when that is not a
// regular file ("a FIFO", "a directory", "a character device", "a block device", "a
// socket", with follow_links false also "a symbolic link"), or nullptr for a regular
// file and for a name that leads nowhere.
const char* Dos_Not_A_File(const Text& name, bool follow_links);
// Reads up to n bytes at the current position; got receives the count (short at the end
// of the file, which is no error here: callers decide).
inline int Dos_Read(DosFile& f, void* buf, uint32_t n, uint32_t& got);  // defined below
// Writes n bytes at the current position, straight through: when it returns DosOk, the
// operating system has them (a completed write), so a kill of the process cannot lose
// them. A write that fails or comes up short truncates the file back to the size it had
// before and returns 101 (5 for a read-only handle or a guarded file whose name leads
// elsewhere, see Dos_Guard_Identity); no failure of it is reported later by another
// routine. The read window keeps serving reads, with the written bytes in it.
inline int Dos_Write(DosFile& f, const void* buf, uint32_t n);  // defined below
int Dos_Seek(DosFile& f, uint32_t pos);
// A position or size beyond what 32 bits hold (a file of 4 GiB or more) is given as
// DosMaxPosition, never wrapped round to a small number.
constexpr uint32_t DosMaxPosition = 0xFFFFFFFFu;
int Dos_Position(DosFile& f, uint32_t& pos);
int Dos_Size(DosFile& f, uint32_t& size);
// Cuts the file back to size bytes (a size at or beyond its end changes nothing), with
// the checks of a write: 5 for a read-only handle or a guarded file whose name leads
// elsewhere, and nothing cut. The read window forgets what lay beyond.
int Dos_Truncate(DosFile& f, uint32_t size);
// Makes the file's bytes durable (fsync), after a gathering file's window is written out.
int Dos_Sync(DosFile& f);
int Dos_Close(DosFile& f);

// Gathered writes, for a program that writes a new file record by record (a rebuild):
// its writes then collect in the file's window and reach the operating system a window
// at a time, when the window moves on and at Dos_Sync, Dos_Size and Dos_Close of that
// handle. REQUIRES: f is a temporary of this run, synced (Dos_Sync) before it is renamed
// into place and never read by a program after a run stopped before that (the next run
// removes it: Dos_Create_Temp). A write-out that fails or comes up short truncates the
// file back to what it held before that write-out and reports 101 from the routine of
// this file that made it.
int Dos_Gather_Writes(DosFile& f);
// Guards the open file's identity: before each write, its name must still lead to the
// file that is open (same device and inode); when it does not (renamed, replaced or
// removed by another program), the write fails with 5 and writes nothing.
int Dos_Guard_Identity(DosFile& f);

int Dos_Erase(const Text& name);
// Renames (moves) a file; between two file systems it fails with 17. An existing file of
// the new name is not replaced (5). A symbolic link is moved as the link it is.
int Dos_Rename(const Text& from, const Text& to);
// Renames from to `to`, replacing a file of that name in one atomic step, so that `to`
// is at every moment either the old file or the new one; between two file systems it
// fails with 17 and changes nothing. When `to` is a symbolic link to a regular file (a
// dictionary file the user made a link on purpose), the link is kept: the bytes of
// `from` are written into the link's target in place (truncated to their length and
// synced) and `from` is removed. That rewrite is not atomic.
int Dos_Replace(const Text& from, const Text& to);
// Writes the bytes of from into the file `to` leads to (a symbolic link followed), in
// place: the file keeps its inode, its other names and its links, and ends truncated to
// their length and synced; from stays. Not atomic: a caller that may be stopped part-way
// keeps a record of it and a whole copy of the bytes until it returns (a rebuild's
// exchange, the pack of a personal dictionary with more than one name).
int Dos_Copy_Over(const Text& from, const Text& to);
// True when name leads to a symbolic link (a dictionary file the user made a link, say).
// False when the name cannot be resolved.
bool Dos_Is_Link(const Text& name);
// For host paths already resolved (Dos_Resolve), in the modules that work on the names of
// one directory of their own (the exchange, the locks); host errors as DOS errors, as
// everywhere in this layer. The status of what host_path leads to (follow_links: through
// a symbolic link, else of the link itself): exists false, and DosOk, when nothing is
// there. The absolute path with every link, "." and ".." resolved.
int Dos_Host_Status(const std::string& host_path, bool follow_links, bool& exists, HostStat& st);
int Dos_Host_Real_Path(const std::string& host_path, std::string& real);
// A call of the host seam that failed on host_path with errno e (0: none), as a DOS
// error, for the few calls made outside this layer (the locks' own descriptors, the
// exchange record's exclusive creation).
int Dos_Error_Of_Host_Call(int e, const std::string& host_path);
// Makes a rename in the directory that holds name durable (fsync of the directory).
int Dos_Sync_Dir(const Text& name);
// True when the directory that holds the file `name` lets this process create, remove
// and rename files in it, as a temporary made beside `name` needs: write and search
// permission for its effective user and groups, on a file system mounted for writing.
// False when the name cannot be resolved.
bool Dos_Dir_Writable(const Text& name);

// Temporaries beside their target. Creates the temporary `name` (a bare file name) in the
// directory of `replaces` (a DOS name of the file it will replace, existing or not) for
// read/write access; f.Name is then the temporary's full DOS name. A regular file of that
// name left by a stopped run is removed first; the new file is created exclusively and
// never through a symbolic link, so a link, a directory or any other non-regular file in
// the way is error 5 with nothing changed. When `replaces` exists, the new file takes its
// permission bits, and its owner and group where the process may set them; where it may
// not, *owner_lost (when given) is set true and the creation still succeeds. Otherwise
// it gets the bits the umask leaves, with the owner's read and write always among them.
int Dos_Create_Temp(DosFile& f, const Text& name, const Text& replaces, bool* owner_lost = nullptr);
// Puts a temporary made by Dos_Create_Temp in place of `target`: syncs and closes it,
// replaces `target` by it (Dos_Replace) and syncs the directory. On a failure before the
// rename, the temporary is removed and `target` is untouched.
int Dos_Commit_Temp(DosFile& temp, const Text& target);
// The same beside the file the symbolic link `link` leads to (every link followed), in
// that file's own directory, with that file's mode and owners: a personal dictionary
// the user made a link is replaced there by one rename and stays a link. f.Name is the
// bare `name`. Commit: synced, closed, renamed over the file the link leads to (which
// must still lie in the temporary's directory, else 5), that directory synced; on a
// failure the temporary is removed and the file untouched.
int Dos_Create_Temp_Beside_Target(DosFile& f, const Text& name, const Text& link,
                                  bool* owner_lost = nullptr);
int Dos_Commit_Temp_Beside_Target(DosFile& temp, const Text& link);
// Closes a temporary made by Dos_Create_Temp or Dos_Create_Temp_Beside_Target and removes
// it, by the host path it was made at (it was not needed: nothing to replace).
int Dos_Discard_Temp(DosFile& temp);
// A synced copy of the bytes `from` leads to, as the temporary `temp` made beside
// `replaces` (its mode and owners, as Dos_Create_Temp), closed; a copy that fails part-way
// is removed. The name is left to be made durable by the caller (Dos_Sync_Dir).
int Dos_Copy_To_Temp(const Text& from, const Text& temp, const Text& replaces);
// Writes the whole file `name` (n bytes of data) through the temporary `temp` beside it:
// Dos_Create_Temp, one write, Dos_Commit_Temp. `name` is at every moment either its old
// bytes or the new ones. owner_lost as for Dos_Create_Temp.
int Dos_Write_File_Synced(const Text& name, const Text& temp, const void* data, uint32_t n,
                          bool* owner_lost = nullptr);

// ---------------------------------------------------------------------------------
// The short paths of Dos_Read and Dos_Write, inline because a rebuild makes some hundred
// thousand of each. The buffer belongs to the host file layer: nothing else reads or
// writes its fields.

constexpr uint32_t DosBufferSize = 64 * 1024;

// One window of the file's bytes, [Start, Start + Len), serving reads; in a gathering
// file (Gathered) it also collects writes, whose bytes [DirtyLo, DirtyHi) are written
// out later. Pos is the logical position.
struct DosFileBuffer {
  int Fd = -1;
  dev_t Dev = 0;
  ino_t Ino = 0;
  uint64_t Pos = 0;
  uint64_t Start = 0;
  uint32_t Len = 0;
  uint32_t DirtyLo = 0;
  uint32_t DirtyHi = 0;
  uint32_t Sharers = 0;  // the other open buffers of the same host file
  bool Gathered = false; // Dos_Gather_Writes
  bool ReadOnly = false; // Dos_Open_Read
  bool Guarded = false;  // Dos_Guard_Identity
  uint8_t Data[DosBufferSize];
};

// The buffer of the handle used last: the hand-over between handles of one file happens
// when another takes its turn.
extern DosFileBuffer* DosLastBuffer;

// Dos_Read and Dos_Write in full, for every case the short paths leave to them.
int Dos_Read_Buffered(DosFile& f, void* buf, uint32_t n, uint32_t& got);
int Dos_Write_Buffered(DosFile& f, const void* buf, uint32_t n);

// Copies n bytes; the few bytes of a record or a length byte without a call.
inline void Dos_Copy_Bytes(uint8_t* to, const uint8_t* from, uint32_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {  // two moves of eight bytes, overlapping when n < 16
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else {
    for (uint32_t i = 0; i < n; i++) to[i] = from[i];
  }
}

// True when n bytes written at the buffer's position go into its window: a window is in
// place (bytes read or written), the position lies in it or at its end, and the bytes
// end inside its room.
inline bool Dos_Fits_Window(const DosFileBuffer* b, uint32_t n) {
  return (b->Len != 0 || b->DirtyHi > b->DirtyLo) && b->Pos >= b->Start &&
         b->Pos <= b->Start + b->Len && b->Pos + n <= b->Start + DosBufferSize;
}

// Writes n bytes into the window at the buffer's position (Dos_Fits_Window holds),
// widening the dirty range and the window's length.
inline void Dos_Write_Window(DosFileBuffer* b, const void* buf, uint32_t n) {
  uint64_t end = b->Pos + n;
  uint32_t lo = static_cast<uint32_t>(b->Pos - b->Start);
  uint32_t hi = static_cast<uint32_t>(end - b->Start);
  Dos_Copy_Bytes(b->Data + lo, static_cast<const uint8_t*>(buf), n);
  if (b->DirtyHi > b->DirtyLo) {
    if (lo < b->DirtyLo) b->DirtyLo = lo;
    if (hi > b->DirtyHi) b->DirtyHi = hi;
  } else {
    b->DirtyLo = lo;
    b->DirtyHi = hi;
  }
  if (hi > b->Len) b->Len = hi;
  b->Pos = end;
}

// The handle used last, and all the bytes in its window: the read is served here.
inline int Dos_Read(DosFile& f, void* buf, uint32_t n, uint32_t& got) {
  DosFileBuffer* b = f.Buf;
  if (b != nullptr && b == DosLastBuffer && b->Fd == f.Fd && b->Pos >= b->Start &&
      b->Pos - b->Start + n <= b->Len) {
    Dos_Copy_Bytes(static_cast<uint8_t*>(buf), b->Data + (b->Pos - b->Start), n);
    b->Pos += n;
    got = n;
    return DosOk;
  }
  return Dos_Read_Buffered(f, buf, n, got);
}

// A gathering file, the handle used last, and a window in place that the bytes extend
// at most to its end: the write goes into the window here. Every other write goes
// straight through.
inline int Dos_Write(DosFile& f, const void* buf, uint32_t n) {
  DosFileBuffer* b = f.Buf;
  // The buffer's fields are read only once it is known to be the open one in use.
  if (b != nullptr && b == DosLastBuffer && b->Fd == f.Fd && b->Gathered && n != 0 &&
      Dos_Fits_Window(b, n)) {
    Dos_Write_Window(b, buf, n);
    return DosOk;
  }
  return Dos_Write_Buffered(f, buf, n);
}
