// A packed personal dictionary put in place of its file, whole at every moment, and the
// completion of a pack in place that a record says was interrupted.
//
// The record $$DICTMP.XCH (60 bytes, little-endian):
//   0   8  "KXPACK", 0x1A, 1 (the version)
//   8   1  length n of the personal file's name, 1 to 12
//   9  12  the name (a bare DOS name in the record's directory), zeros after it
//   21  3  zero
//   24 16  the file's old bytes: size, then hash (common/filehash.h), 64-bit each
//   40 16  the packed bytes, the same way
//   56  4  FNV-1a checksum of bytes 0..55
// It is written and synced, with its directory, after the packed copy $$DICTMP.$$$ beside
// the file is synced and before a byte of the file changes; it is removed once the file
// holds the packed bytes, synced.
#include "common/pack_exchange.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/config.h"
#include "common/filehash.h"
#include "common/hostfs.h"
#include "common/record_file.h"
#include "common/runstop.h"
#include "common/signals.h"

namespace {

constexpr uint8_t Magic[8] = {'K', 'X', 'P', 'A', 'C', 'K', 0x1A, 1};
constexpr uint32_t ChecksumAt = 56;
constexpr uint32_t RecordSize = 60;
constexpr int MaxName = 12;

struct PackRecord {
  Text Name;
  FileDigest Old, New;
};

void Encode(const PackRecord& r, uint8_t* b) {
  std::memset(b, 0, RecordSize);
  std::memcpy(b, Magic, sizeof Magic);
  b[8] = r.Name.Len;
  std::memcpy(b + 9, r.Name.Ch, r.Name.Len);
  Put_U64(b + 24, r.Old.Size);
  Put_U64(b + 32, r.Old.Hash);
  Put_U64(b + 40, r.New.Size);
  Put_U64(b + 48, r.New.Hash);
  Put_U32(b + ChecksumAt, Record_Checksum(b, ChecksumAt));
}

bool Decode(const uint8_t* b, uint32_t n, PackRecord& r) {
  if (n != RecordSize || std::memcmp(b, Magic, sizeof Magic) != 0) return false;
  if (Get_U32(b + ChecksumAt) != Record_Checksum(b, ChecksumAt)) return false;
  if (b[8] == 0 || b[8] > MaxName) return false;
  r.Name.Len = b[8];
  std::memcpy(r.Name.Ch, b + 9, r.Name.Len);
  // A bare name: no separator or drive may lead it elsewhere.
  for (int i = 0; i < r.Name.Len; i++) {
    uint8_t c = r.Name.Ch[i];
    if (c == '\\' || c == '/' || c == ':' || c < 32) return false;
  }
  r.Old.Size = Get_U64(b + 24);
  r.Old.Hash = Get_U64(b + 32);
  r.New.Size = Get_U64(b + 40);
  r.New.Hash = Get_U64(b + 48);
  return true;
}

// The digest of the file a DOS name leads to (links followed); found false when there is
// none (or it is not a regular file).
int Digest_Of(const Text& name, bool& found, FileDigest& d) {
  found = false;
  std::string host;
  int err = Dos_Resolve(name, false, host);
  if (err == DosFileNotFound || err == DosPathNotFound) return DosOk;
  if (err != DosOk) return err;
  int e = Digest_Host_File(host, d);
  if (e == ENOENT || e == ENOTSUP) return DosOk;
  if (e != 0) return DosReadFault;
  found = true;
  return DosOk;
}

// Erases the copy when it is a regular file.
void Erase_Copy(const Text& copy) {
  std::string host;
  HostStat st;
  if (Dos_Resolve(copy, false, host) == DosOk && Host->Lstat(host.c_str(), st) == 0 && S_ISREG(st.Mode)) {
    Dos_Erase(copy);
  }
}

// The copy written into the file in place, the record then removed, the copy last.
int Write_In_Place(const Text& copy, const Text& file, const Text& record) {
  int err = Dos_Copy_Over(copy, file);
  if (err == DosOk) err = Remove_Record_File(record);
  if (err == DosOk) Erase_Copy(copy);
  return err;
}

}  // namespace

bool Pack_Record_There(const Text& dir) {
  std::string host;
  HostStat st;
  return Dos_Resolve(dir + Text_Of(PackRecordName), false, host) == DosOk &&
         Host->Lstat(host.c_str(), st) == 0;
}

int Pack_Way_Of(const Text& path, PackWay& way) {
  way = PackByRename;
  std::string host;
  int err = Dos_Resolve(path, false, host);
  if (err != DosOk) return err;
  HostStat st;
  int e = Host->Lstat(host.c_str(), st);
  if (e != 0) return e == ENOENT ? DosFileNotFound : DosAccessDenied;
  bool link = S_ISLNK(st.Mode);
  if (link && Host->Stat(host.c_str(), st) != 0) return DosFileNotFound;
  if (!S_ISREG(st.Mode)) return DosAccessDenied;
  if (st.Nlink > 1) way = PackInPlace;
  else if (link) way = PackBesideTarget;
  return DosOk;
}

int Create_Pack_Copy(DosFile& copy, const Text& path, PackWay way) {
  if (way == PackBesideTarget) return Dos_Create_Temp_Beside_Target(copy, Text_Of(PackTempName), path);
  return Dos_Create_Temp(copy, Text_Of(PackTempName), path);
}

int Commit_Pack_Copy(DosFile& copy, const Text& dir, const Text& bare, PackWay way) {
  const Text path = dir + bare;
  if (way == PackByRename) return Dos_Commit_Temp(copy, path);
  if (way == PackBesideTarget) return Dos_Commit_Temp_Beside_Target(copy, path);
  // In place: the copy synced and closed, its bytes and the file's recorded, then written.
  const Text copy_name = copy.Name;
  int err = Dos_Sync(copy);
  int c = Dos_Close(copy);
  if (err == DosOk) err = c;
  PackRecord r;
  r.Name = bare;
  bool found = false;
  if (err == DosOk && bare.Len > MaxName) err = DosPathNotFound;
  if (err == DosOk) err = Digest_Of(path, found, r.Old);
  if (err == DosOk && !found) err = DosFileNotFound;
  if (err == DosOk) err = Digest_Of(copy_name, found, r.New);
  if (err == DosOk && !found) err = DosFileNotFound;
  const Text record = dir + Text_Of(PackRecordName);
  uint8_t b[RecordSize];
  Encode(r, b);
  Hold_Ending_Signals();
  if (err == DosOk) err = Write_Record_File(record, b, RecordSize);
  if (err != DosOk) {
    // Nothing of the file changed: the copy goes.
    Erase_Copy(copy_name);
    Release_Ending_Signals();
    return err;
  }
  err = Write_In_Place(copy_name, path, record);
  Release_Ending_Signals();
  return err;
}

int Complete_Interrupted_Pack(const Text& dir, PackOutcome& outcome, Text* line) {
  outcome = PackNone;
  if (line != nullptr) *line = Text{};
  const Text record = dir + Text_Of(PackRecordName);
  const Text copy = dir + Text_Of(PackTempName);
  bool found = false, regular = false;
  uint32_t mode = 0, got = 0;
  uint8_t b[RecordSize + 1];
  int err = Read_Record_File(record, found, regular, mode, b, sizeof b, got);
  if (err != DosOk || !found) return err;
  if (!regular) {
    outcome = PackRecordInTheWay;
    if (line != nullptr) *line = In_The_Way_Line(record, mode, "a record of a pack");
    return DosOk;
  }
  PackRecord r;
  if (!Decode(b, got, r)) {
    // Written part-way: nothing of the personal file had changed yet.
    err = Remove_Record_File(record);
    if (err != DosOk) return err;
    outcome = PackNotBegun;
    if (line != nullptr) *line = Text_Of(" \xFE Unfinished pack record removed: the personal dictionary unchanged");
    return DosOk;
  }
  const Text file = dir + r.Name;
  FileDigest now, held;
  bool file_found = false, copy_found = false;
  err = Digest_Of(file, file_found, now);
  if (err == DosOk) err = Digest_Of(copy, copy_found, held);
  if (err != DosOk) return err;
  Hold_Ending_Signals();
  if (file_found && now == r.New) {
    err = Remove_Record_File(record);
    if (err == DosOk) Erase_Copy(copy);
    outcome = PackCompleted;
  } else if (file_found && copy_found && held == r.New) {
    // Stopped part-way through the write (or before it): written again, whole.
    err = Write_In_Place(copy, file, record);
    outcome = PackCompleted;
  } else if (file_found && now == r.Old) {
    err = Remove_Record_File(record);
    outcome = PackUndone;
  } else {
    outcome = PackRefused;
  }
  Release_Ending_Signals();
  if (err != DosOk) {
    outcome = PackNone;
    return err;
  }
  if (line == nullptr) return DosOk;
  switch (outcome) {
    case PackCompleted:
      *line = Text_Of(" \xFE Interrupted pack completed: ") + r.Name + Text_Of(" is the packed personal dictionary");
      break;
    case PackUndone:
      *line = Text_Of(" \xFE Interrupted pack undone: ") + r.Name + Text_Of(" is as before it");
      break;
    default:
      *line = Text_Of(" \xFE Interrupted pack not completed, every file kept: ") + r.Name +
              Text_Of(file_found ? " is neither the old nor the packed dictionary" : " is missing") +
              Text_Of(" and ") + Text_Of(PackTempName) +
              Text_Of(copy_found ? " is not the packed copy" : " is missing") +
              Text_Of("; see the README (an interrupted pack)");
      break;
  }
  return DosOk;
}

void Complete_Pack_At_Start() {
  PackOutcome outcome = PackNone;
  Text line;
  Check_IO(Complete_Interrupted_Pack(DictionaryDir, outcome, &line), "Complete_Pack");
  if (line.Len == 0) return;
  Out_Text(line);
  Out_Line_End();
  if (Pack_Outcome_Stops(outcome)) Stop_Program(1);
}
