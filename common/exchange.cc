// The crash-safe exchange of the dictionary's pair of files, and its completion at the
// next start.
//
// The record KX_DIC.XCH (160 bytes, little-endian):
//   0   8  "KXEXCH", 0x1A, 2 (the version)
//   8   1  kind: 1 a rebuild's new pair put in place, 2 the backups and the current pair
//          exchanged
//   9   1  a rebuild's links: bit 0 when KX_DIC.IDX is a symbolic link, bit 1 KX_DIC.DAT
//   10  2  zero
//   12 144 six files, 24 bytes each: device, inode and size (64-bit each), as they were
//          when the record was written. A rebuild: the old KX_DIC.IDX, the old
//          KX_DIC.DAT, the new $KX_DIC.IDX, the new $KX_DIC.DAT, and the copies
//          $KX_IDX.BAK, $KX_DAT.BAK of old files that are links (zeros otherwise). An
//          exchange of the backups: KX_DIC.IDX, KX_DIC.DAT, KX_IDX.BAK, KX_DAT.BAK, zeros.
//   156 4  FNV-1a checksum of bytes 0..155
// It is written, synced and the directory synced before anything else changes, so a
// record that is short or does not check out means that nothing was renamed yet.
//
// Completion finds each file of the record by its device and inode under the names it
// passes through, and replays the renames still to be made, in their order; a rename
// already made is skipped. So a kill during the completion leaves a state the next one
// completes the same way. A dictionary file the user made a symbolic link is not
// renamed: a copy of its bytes becomes the backup, and the new file's bytes are written
// into the link's target in place (redone in full by a completion while the new file is
// still there).
#include "common/exchange.h"

#include "common/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/config.h"
#include "common/hostfs.h"
#include "common/runstop.h"

namespace {

constexpr int RecordFiles = 6;
constexpr uint32_t ChecksumAt = 12 + 24 * RecordFiles;
constexpr uint32_t RecordSize = ChecksumAt + 4;
constexpr uint8_t RecordMagic[8] = {'K', 'X', 'E', 'X', 'C', 'H', 0x1A, 2};

enum ExchangeKind : uint8_t { KindRebuild = 1, KindRestore = 2 };

// What identifies a file of the exchange, whatever its name at the moment.
struct FileId {
  uint64_t Dev = 0;
  uint64_t Ino = 0;
  uint64_t Size = 0;
};

// Linked: bit 0 when KX_DIC.IDX is a symbolic link the user made, bit 1 for KX_DIC.DAT.
struct ExchangeRecord {
  uint8_t Kind = 0;
  uint8_t Linked = 0;
  FileId Files[RecordFiles];
};

// One rename of an exchange: file number File of the record, from one bare name to
// another. In place: `To` is a symbolic link the user made; the file's bytes are written
// into its target (Dos_Replace), and the file is removed once they all are there.
struct Move {
  int File;
  const char* From;
  const char* To;
  bool InPlace = false;
};

// A rebuild's copies of the old files that are links, made before the record.
constexpr const char* StagedIndexBackup = "$KX_IDX.BAK";
constexpr const char* StagedDataBackup = "$KX_DAT.BAK";

// A rebuild: the old pair becomes the backups, then the new pair moves in. An old file
// that is a link stays where it is: a copy of its bytes becomes the backup, and the new
// file's bytes are written into the link's target. Gives the number of moves.
int Rebuild_Moves(const ExchangeRecord& r, Move* m) {
  bool index_linked = (r.Linked & 1) != 0, data_linked = (r.Linked & 2) != 0;
  m[0] = index_linked ? Move{4, StagedIndexBackup, "KX_IDX.BAK"} : Move{0, "KX_DIC.IDX", "KX_IDX.BAK"};
  m[1] = data_linked ? Move{5, StagedDataBackup, "KX_DAT.BAK"} : Move{1, "KX_DIC.DAT", "KX_DAT.BAK"};
  m[2] = Move{2, StagedIndexName, "KX_DIC.IDX", index_linked};
  m[3] = Move{3, StagedDataName, "KX_DIC.DAT", data_linked};
  return 4;
}
// The backups and the current pair exchanged: the current pair steps aside under the
// staged names, the backups move in, the current pair becomes the backups.
constexpr Move RestoreMoves[] = {
    {0, "KX_DIC.IDX", StagedIndexName}, {1, "KX_DIC.DAT", StagedDataName},
    {2, "KX_IDX.BAK", "KX_DIC.IDX"},    {3, "KX_DAT.BAK", "KX_DIC.DAT"},
    {0, StagedIndexName, "KX_IDX.BAK"}, {1, StagedDataName, "KX_DAT.BAK"},
};

// ---------------------------------------------------------------------------------
// The signals that end a process (Ctrl-C among them) wait while the files change
// places, so that a caught signal never ends a program half-way; one that came
// meanwhile takes effect when they are let through again (Hold_Ending_Signals and
// Release_Ending_Signals, in common/signals.h).

// ---------------------------------------------------------------------------------
// Files by name

Text Name_In(const Text& dir, const char* bare) { return dir + Text_Of(bare); }

// A host error of the calls made here as a DOS error number.
int Dos_Error_Of_Host(int e) {
  switch (e) {
    case 0: return DosOk;
    case ENOENT:
    case ENOTDIR: return DosPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EIO: return DosWriteFault;
    default: return DosAccessDenied;
  }
}

// The status of the directory entry dir + bare, not following a link. exists is false
// when there is no such entry (or no such directory).
int Look_Up(const Text& dir, const char* bare, bool& exists, HostStat& st) {
  exists = false;
  std::string host;
  int err = Dos_Resolve(Name_In(dir, bare), false, host);
  if (err == DosFileNotFound || err == DosPathNotFound) return DosOk;
  if (err != DosOk) return err;
  int e = Host->Lstat(host.c_str(), st);
  if (e == ENOENT) return DosOk;
  if (e != 0) return Dos_Error_Of_Host(e);
  exists = true;
  return DosOk;
}

bool Same_File(const HostStat& st, const FileId& id) { return st.Dev == id.Dev && st.Ino == id.Ino; }

// True when dir + bare is the file id.
int Is_At(const Text& dir, const char* bare, const FileId& id, bool& at) {
  HostStat st;
  bool exists = false;
  int err = Look_Up(dir, bare, exists, st);
  at = exists && Same_File(st, id);
  return err;
}

int Identify(const Text& dir, const char* bare, FileId& id) {
  HostStat st;
  bool exists = false;
  int err = Look_Up(dir, bare, exists, st);
  if (err != DosOk) return err;
  if (!exists) return DosFileNotFound;
  id.Dev = st.Dev;
  id.Ino = st.Ino;
  id.Size = st.Size;
  return DosOk;
}

// Creates the file host (named name), which must not exist, without following a link,
// and opens it through the host file layer.
int Create_New(DosFile& f, const Text& name, const std::string& host) {
  int fd = -1;
  int e = Host->Open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666, fd);
  if (e != 0) return Dos_Error_Of_Host(e);
  HostStat made;
  e = Host->Fstat(fd, made);
  Host->Close(fd);
  int err = e != 0 ? Dos_Error_Of_Host(e) : Dos_Open(f, name);
  if (err == DosOk) {
    // The file opened is the one just made, not a link put in its place meanwhile.
    HostStat now;
    if (Host->Fstat(f.Fd, now) != 0 || now.Dev != made.Dev || now.Ino != made.Ino) {
      Dos_Close(f);
      return DosAccessDenied;
    }
    return DosOk;
  }
  Host->Unlink(host.c_str());
  return err;
}

// Erases dir + bare when it is a regular file (a temporary left by a stopped run).
int Erase_Stale(const Text& dir, const char* bare) {
  HostStat st;
  bool exists = false;
  int err = Look_Up(dir, bare, exists, st);
  if (err != DosOk || !exists) return err;
  if (!S_ISREG(st.Mode)) return DosAccessDenied;
  return Dos_Erase(Name_In(dir, bare));
}

// Temporaries left by a stopped run (no record names them): the new pair and the copies
// of linked old files.
void Erase_Stale_Temporaries(const Text& dir) {
  for (const char* bare : {StagedIndexName, StagedDataName, StagedIndexBackup, StagedDataBackup}) {
    Erase_Stale(dir, bare);
  }
}

// ---------------------------------------------------------------------------------
// The record

void Put_64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t Get_64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

uint32_t Checksum(const uint8_t* p, uint32_t n) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < n; i++) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

void Encode_Record(const ExchangeRecord& r, uint8_t* b) {
  std::memset(b, 0, RecordSize);
  std::memcpy(b, RecordMagic, sizeof RecordMagic);
  b[8] = r.Kind;
  b[9] = r.Linked;
  for (int k = 0; k < RecordFiles; k++) {
    Put_64(b + 12 + 24 * k, r.Files[k].Dev);
    Put_64(b + 20 + 24 * k, r.Files[k].Ino);
    Put_64(b + 28 + 24 * k, r.Files[k].Size);
  }
  uint32_t sum = Checksum(b, ChecksumAt);
  for (int i = 0; i < 4; i++) b[ChecksumAt + i] = static_cast<uint8_t>(sum >> (8 * i));
}

bool Decode_Record(const uint8_t* b, uint32_t n, ExchangeRecord& r) {
  if (n != RecordSize || std::memcmp(b, RecordMagic, sizeof RecordMagic) != 0) return false;
  uint32_t sum = 0;
  for (int i = 0; i < 4; i++) sum |= static_cast<uint32_t>(b[ChecksumAt + i]) << (8 * i);
  if (sum != Checksum(b, ChecksumAt)) return false;
  r.Kind = b[8];
  r.Linked = b[9];
  if (r.Kind != KindRebuild && r.Kind != KindRestore) return false;
  for (int k = 0; k < RecordFiles; k++) {
    r.Files[k].Dev = Get_64(b + 12 + 24 * k);
    r.Files[k].Ino = Get_64(b + 20 + 24 * k);
    r.Files[k].Size = Get_64(b + 28 + 24 * k);
  }
  return true;
}

// Writes the record, synced, and syncs the directory: from then on the exchange is
// completed by the next start if this run does not complete it. A record there already
// (another exchange in progress) is error 5.
int Write_Record(const Text& dir, const ExchangeRecord& r) {
  Text name = Name_In(dir, ExchangeRecordName);
  std::string host;
  int err = Dos_Resolve(name, true, host);
  if (err != DosOk) return err;
  DosFile f;
  err = Create_New(f, name, host);
  if (err != DosOk) return err;
  uint8_t b[RecordSize];
  Encode_Record(r, b);
  err = Dos_Write(f, b, RecordSize);
  if (err == DosOk) err = Dos_Sync(f);
  int c = Dos_Close(f);
  if (err == DosOk) err = c;
  if (err == DosOk) err = Dos_Sync_Dir(name);
  return err;
}

// Reads the record: found tells whether there is one at all, valid whether it is whole.
int Read_Record(const Text& dir, bool& found, bool& valid, ExchangeRecord& r) {
  found = valid = false;
  HostStat st;
  int err = Look_Up(dir, ExchangeRecordName, found, st);
  if (err != DosOk || !found) return err;
  std::string host;
  err = Dos_Resolve(Name_In(dir, ExchangeRecordName), false, host);
  if (err != DosOk) return err;
  int fd = -1;
  int e = Host->Open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0, fd);
  if (e != 0) return Dos_Error_Of_Host(e);
  uint8_t b[RecordSize + 1];
  size_t got = 0;
  e = Host->Pread(fd, b, sizeof b, 0, got);
  Host->Close(fd);
  if (e != 0) return DosReadFault;
  valid = Decode_Record(b, static_cast<uint32_t>(got), r);
  return DosOk;
}

// Removes the record once the files are where it leads: the renames first made durable.
int Remove_Record(const Text& dir) {
  Text name = Name_In(dir, ExchangeRecordName);
  int err = Dos_Sync_Dir(name);
  if (err == DosOk) err = Dos_Erase(name);
  if (err == DosOk) err = Dos_Sync_Dir(name);
  return err;
}

// ---------------------------------------------------------------------------------
// Replaying the renames

// Makes each move whose file is still at its From name; the others were made already
// (or their file is gone). Stops at the first rename that fails.
int Replay(const Text& dir, const ExchangeRecord& r, const Move* moves, int n) {
  for (int i = 0; i < n; i++) {
    bool at = false;
    int err = Is_At(dir, moves[i].From, r.Files[moves[i].File], at);
    if (err != DosOk) return err;
    if (!at) continue;
    Text from = Name_In(dir, moves[i].From), to = Name_In(dir, moves[i].To);
    err = moves[i].InPlace ? Dos_Replace(from, to) : Dos_Rename(from, to);
    if (err != DosOk) return err;
  }
  return DosOk;
}

// The same moves undone, last first.
int Replay_Back(const Text& dir, const ExchangeRecord& r, const Move* moves, int n) {
  for (int i = n - 1; i >= 0; i--) {
    // Bytes written into a link's target in place are not taken back: a move in place
    // is complete once its file is gone, and is only made when the whole pair goes forward.
    if (moves[i].InPlace) continue;
    Move back = {moves[i].File, moves[i].To, moves[i].From};
    int err = Replay(dir, r, &back, 1);
    if (err != DosOk) return err;
  }
  return DosOk;
}

// True when file k of the record is under one of the names its moves pass through
// (with its size, when size counts).
int Is_Present(const Text& dir, const ExchangeRecord& r, int k, const Move* moves, int n,
               bool size_counts, bool& present) {
  present = false;
  for (int i = 0; i < n && !present; i++) {
    if (moves[i].File != k) continue;
    if (moves[i].InPlace) {
      // Still beside the link, whole; or gone: its bytes are in the link's target.
      HostStat st;
      bool exists = false;
      int err = Look_Up(dir, moves[i].From, exists, st);
      if (err != DosOk) return err;
      present = !exists || !Same_File(st, r.Files[k]) ||
                !size_counts || st.Size == r.Files[k].Size;
      continue;
    }
    for (const char* bare : {moves[i].From, moves[i].To}) {
      HostStat st;
      bool exists = false;
      int err = Look_Up(dir, bare, exists, st);
      if (err != DosOk) return err;
      if (exists && Same_File(st, r.Files[k]) && (!size_counts || st.Size == r.Files[k].Size)) {
        present = true;
      }
    }
  }
  return DosOk;
}

// A rebuild goes forward when the new pair is there, whole; an exchange of the backups
// when all four files are.
int Can_Go_Forward(const Text& dir, const ExchangeRecord& r, bool& forward) {
  bool rebuild = r.Kind == KindRebuild;
  Move rebuild_moves[4];
  const Move* moves = rebuild ? rebuild_moves : RestoreMoves;
  int n = rebuild ? Rebuild_Moves(r, rebuild_moves) : 6;
  forward = true;
  for (int k = rebuild ? 2 : 0; k < 4 && forward; k++) {
    int err = Is_Present(dir, r, k, moves, n, rebuild, forward);
    if (err != DosOk) return err;
  }
  return DosOk;
}

// A rebuild's backups of the time before: erased before the old pair takes their names.
int Erase_Older_Backups(const Text& dir, const ExchangeRecord& r) {
  Move moves[4];
  Rebuild_Moves(r, moves);
  for (int k = 0; k < 2; k++) {
    const char* bak = moves[k].To;
    HostStat st;
    bool exists = false;
    int err = Look_Up(dir, bak, exists, st);
    if (err != DosOk) return err;
    if (!exists || Same_File(st, r.Files[moves[k].File])) continue;
    err = Dos_Erase(Name_In(dir, bak));
    if (err != DosOk) return err;
  }
  return DosOk;
}

int Go_Forward(const Text& dir, const ExchangeRecord& r) {
  if (r.Kind == KindRestore) return Replay(dir, r, RestoreMoves, 6);
  Move moves[4];
  int n = Rebuild_Moves(r, moves);
  int err = Erase_Older_Backups(dir, r);
  if (err == DosOk) err = Replay(dir, r, moves, n);
  return err;
}

// Back to the pair as it was; a rebuild's new files, which never took the place of the
// old ones, are erased.
int Go_Back(const Text& dir, const ExchangeRecord& r) {
  if (r.Kind == KindRestore) return Replay_Back(dir, r, RestoreMoves, 6);
  Move moves[4];
  int n = Rebuild_Moves(r, moves);
  int err = Replay_Back(dir, r, moves, n);
  // The new files, and the copies made of linked old files, under their staged names.
  for (int i = 0; i < n && err == DosOk; i++) {
    if (moves[i].File < 2) continue;
    bool at = false;
    err = Is_At(dir, moves[i].From, r.Files[moves[i].File], at);
    if (err == DosOk && at) err = Dos_Erase(Name_In(dir, moves[i].From));
  }
  return err;
}

int Close_Handle(DosFile* f) {
  if (f == nullptr || f->Fd < 0) return DosOk;
  return Dos_Close(*f);
}

// The live rebuild exchange after the record is written; see Exchange_New_Pair.
int Rebuild_Steps(const Text& dir, const PairHandles& h, const ExchangeRecord& r) {
  Move moves[4];
  int n = Rebuild_Moves(r, moves);
  auto make = [&](const Move& m) {
    Text from = Name_In(dir, m.From), to = Name_In(dir, m.To);
    return m.InPlace ? Dos_Replace(from, to) : Dos_Rename(from, to);
  };
  // Until the old data file has become its backup, a failure puts the old pair back.
  int err = Close_Handle(h.OldIndex);
  if (err == DosOk) err = Close_Handle(h.OldData);
  for (const char* bak : {"KX_IDX.BAK", "KX_DAT.BAK"}) {
    if (err == DosOk && File_Exists(Name_In(dir, bak))) err = Dos_Erase(Name_In(dir, bak));
  }
  if (err == DosOk) err = make(moves[0]);
  if (err == DosOk) {
    err = make(moves[1]);
    if (err != DosOk) {
      // A read-only KX_DAT.BAK, which File_Exists does not report and the rename will
      // not replace: the index goes back to its name.
      if (Replay_Back(dir, r, moves, n) == DosOk) Remove_Record(dir);
      return err;
    }
  } else {
    Remove_Record(dir);
    return err;
  }
  // From here on the next start completes what a failure leaves.
  err = Close_Handle(h.NewIndex);
  if (err == DosOk) err = Close_Handle(h.NewData);
  if (err == DosOk) err = make(moves[2]);
  if (err == DosOk) err = make(moves[3]);
  if (err == DosOk) err = Remove_Record(dir);
  return err;
}

// The backup of an old file that is a link: a synced copy of its bytes, made beside it
// under a staged name before the record is written.
int Copy_Linked_File(const Text& dir, const char* bare, const char* staged) {
  DosFile in, out;
  int err = Dos_Open_Read(in, Name_In(dir, bare));
  if (err != DosOk) return err;
  // With the mode and owners of the file the link leads to.
  err = Dos_Create_Temp(out, Text_Of(staged), Name_In(dir, bare));
  static uint8_t buffer[64 * 1024];
  while (err == DosOk) {
    uint32_t got = 0;
    err = Dos_Read(in, buffer, sizeof buffer, got);
    if (err != DosOk || got == 0) break;
    err = Dos_Write(out, buffer, got);
  }
  if (err == DosOk) err = Dos_Sync(out);
  int c = out.Fd >= 0 ? Dos_Close(out) : DosOk;
  Dos_Close(in);
  return err != DosOk ? err : c;
}

}  // namespace

// ---------------------------------------------------------------------------------

int Create_Staged_File(DosFile& f, const Text& dir, const char* bare, const char* replaces,
                       bool* owner_lost) {
  return Dos_Create_Temp(f, Text_Of(bare), Name_In(dir, replaces), owner_lost);
}

int Exchange_New_Pair(const Text& dir, const PairHandles& h) {
  ExchangeRecord r;
  r.Kind = KindRebuild;
  const char* names[4] = {"KX_DIC.IDX", "KX_DIC.DAT", StagedIndexName, StagedDataName};
  for (int k = 0; k < 4; k++) {
    int err = Identify(dir, names[k], r.Files[k]);
    if (err != DosOk) return err;
  }
  // An old file the user made a link keeps being one: its backup is a copy.
  const char* staged_backups[2] = {StagedIndexBackup, StagedDataBackup};
  for (int k = 0; k < 2; k++) {
    if (!Dos_Is_Link(Name_In(dir, names[k]))) continue;
    r.Linked |= static_cast<uint8_t>(1 << k);
    int err = Copy_Linked_File(dir, names[k], staged_backups[k]);
    if (err == DosOk) err = Identify(dir, staged_backups[k], r.Files[4 + k]);
    if (err != DosOk) {
      Erase_Stale(dir, StagedIndexBackup);
      Erase_Stale(dir, StagedDataBackup);
      return err;
    }
  }
  Hold_Ending_Signals();
  int err = Write_Record(dir, r);
  if (err == DosOk) {
    err = Rebuild_Steps(dir, h, r);
  } else {
    // A record cut short or not synced: nothing was renamed, so it goes.
    Dos_Erase(Name_In(dir, ExchangeRecordName));
  }
  Release_Ending_Signals();
  return err;
}

int Exchange_Backup_Pair(const Text& dir) {
  ExchangeRecord r;
  r.Kind = KindRestore;
  const char* names[4] = {"KX_DIC.IDX", "KX_DIC.DAT", "KX_IDX.BAK", "KX_DAT.BAK"};
  for (int k = 0; k < 4; k++) {
    int err = Identify(dir, names[k], r.Files[k]);
    if (err != DosOk) return err;
    // Renaming would move a link the user made away from its name.
    if (Dos_Is_Link(Name_In(dir, names[k]))) return DosAccessDenied;
  }
  // The current pair steps aside under the staged names: a temporary left there goes.
  int err = Erase_Stale(dir, StagedIndexName);
  if (err == DosOk) err = Erase_Stale(dir, StagedDataName);
  if (err != DosOk) return err;
  Hold_Ending_Signals();
  err = Write_Record(dir, r);
  if (err != DosOk) {
    Dos_Erase(Name_In(dir, ExchangeRecordName));
  } else {
    err = Replay(dir, r, RestoreMoves, 6);
    if (err != DosOk) {
      if (Replay_Back(dir, r, RestoreMoves, 6) == DosOk) Remove_Record(dir);
    } else {
      err = Remove_Record(dir);
    }
  }
  Release_Ending_Signals();
  return err;
}

int Complete_Interrupted_Exchange(const Text& dir, ExchangeOutcome& outcome) {
  outcome = ExchangeNone;
  bool found = false, valid = false;
  ExchangeRecord r;
  int err = Read_Record(dir, found, valid, r);
  if (err != DosOk) return err;
  if (!found) {
    // Temporaries without a record were never part of an exchange.
    Erase_Stale_Temporaries(dir);
    return DosOk;
  }
  Hold_Ending_Signals();
  if (!valid) {
    // Written part-way: nothing had been renamed yet.
    err = Dos_Erase(Name_In(dir, ExchangeRecordName));
    if (err == DosOk) err = Dos_Sync_Dir(Name_In(dir, ExchangeRecordName));
    Release_Ending_Signals();
    if (err != DosOk) return err;
    Erase_Stale_Temporaries(dir);
    outcome = ExchangeNotBegun;
    return DosOk;
  }
  bool rebuild = r.Kind == KindRebuild;
  bool forward = false;
  err = Can_Go_Forward(dir, r, forward);
  if (err == DosOk && forward) {
    err = Go_Forward(dir, r);
    if (err != DosOk) forward = false;
  }
  if (!forward) {
    int back = Go_Back(dir, r);
    if (back != DosOk && err == DosOk) err = back;
    if (back == DosOk) err = DosOk;
  }
  if (err == DosOk) err = Remove_Record(dir);
  Release_Ending_Signals();
  if (err != DosOk) return err;
  if (rebuild) {
    outcome = forward ? ExchangeRebuildCompleted : ExchangeRebuildUndone;
  } else {
    outcome = forward ? ExchangeRestoreCompleted : ExchangeRestoreUndone;
  }
  return DosOk;
}

Text Exchange_Outcome_Line(ExchangeOutcome outcome) {
  switch (outcome) {
    case ExchangeNone: return Text{};
    case ExchangeRebuildCompleted:
      return Text_Of(" \xFE Interrupted rebuild completed: KX_DIC.IDX and KX_DIC.DAT are the new pair");
    case ExchangeRebuildUndone:
      return Text_Of(" \xFE Interrupted rebuild undone: KX_DIC.IDX and KX_DIC.DAT are as before it");
    case ExchangeRestoreCompleted:
      return Text_Of(" \xFE Interrupted restore completed: the backups are now the current pair");
    case ExchangeRestoreUndone:
      return Text_Of(" \xFE Interrupted restore undone: KX_DIC.IDX and KX_DIC.DAT are as before it");
    case ExchangeNotBegun:
      return Text_Of(" \xFE Unfinished exchange record removed: KX_DIC.IDX and KX_DIC.DAT unchanged");
  }
  return Text{};
}

void Complete_Exchange_At_Start() {
  ExchangeOutcome outcome = ExchangeNone;
  Check_IO(Complete_Interrupted_Exchange(DictionaryDir, outcome), "Complete_Exchange");
  Text line = Exchange_Outcome_Line(outcome);
  if (line.Len == 0) return;
  Out_Text(line);
  Out_Line_End();
}
