// The crash-safe exchange of the dictionary's pair of files, and its completion at the
// next start.
//
// The record KX_DIC.XCH (80 bytes, little-endian), version 3:
//   0   8  "KXEXCH", 0x1A, 3 (the version)
//   8   1  kind: 1 a rebuild's new pair put in place, 2 the backups and the current pair
//          exchanged
//   9   1  a rebuild's links: bit 0 when KX_DIC.IDX is a symbolic link, bit 1 KX_DIC.DAT
//   10  2  zero
//   12 64  four files, 16 bytes each: the size and the hash of all their bytes
//          (common/filehash.h), 64-bit each. A rebuild: the old KX_DIC.IDX, the old
//          KX_DIC.DAT (the files their links lead to, for links), the new $KX_DIC.IDX,
//          the new $KX_DIC.DAT. An exchange of the backups: KX_DIC.IDX, KX_DIC.DAT,
//          KX_IDX.BAK, KX_DAT.BAK, as they were before it.
//   76  4  FNV-1a checksum of bytes 0..75
// Version 2 (160 bytes, written by earlier builds) held device, inode and size of six
// files (the four above, then the copies $KX_IDX.BAK and $KX_DAT.BAK of linked old
// files) and a checksum at 156; it is still read, and its files are found only where
// device and inode still match.
//
// The record is written, synced and the directory synced before anything else changes,
// so a record that is short or does not check out means that nothing was renamed yet.
//
// A completion first surveys: it looks at every name the exchange passes its files
// through and reads each file whose size is that of a file of the record, so it knows
// which name holds which file (two files of equal bytes stand for each other). Then it
// works out, without changing anything, the steps that lead from there to the new pair
// in place (the old pair the backups) or, when the new pair is not whole, back to the old
// pair: the renames of the exchange still to be made, in their order, by what the names
// hold. A step that would take the place of a file it cannot account for, or a pair that
// is whole nowhere, means no way: nothing is changed and the record stays. Every step
// leaves a state from which the same survey finds the same way, so a kill during a
// completion is completed by the next one.
//
// A dictionary file the user made a symbolic link is not renamed: a copy of its bytes
// becomes the backup, and the new file's bytes are written into the link's target in
// place (redone in full by a completion while the new file is still there, whole).
#include "common/pair/names.h"
#include "common/exchange.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/filehash.h"
#include "common/record_file.h"
#include "common/runstop.h"
#include "common/signals.h"

const char* const ExchangeNames[ExchangeNameCount] = {
    IndexName,  DataName,  IndexBackupName,  DataBackupName,
    StagedIndexName, StagedDataName, IndexCopyName, DataCopyName,
};

namespace {

enum ExchangeKind : uint8_t { KindRebuild = 1, KindRestore = 2 };

constexpr uint32_t IndexBytes = 70304;  // KX_DIC.IDX: 17576 records of 4 bytes
constexpr uint32_t HeaderBytes = 256;   // KX_DIC.DAT's header

// Version 3.
constexpr int RecordFiles = 4;
constexpr uint32_t ChecksumAt = 12 + 16 * RecordFiles;
constexpr uint32_t RecordSize = ChecksumAt + 4;
constexpr uint8_t RecordMagic[8] = {'K', 'X', 'E', 'X', 'C', 'H', 0x1A, 3};
// Version 2.
constexpr int OldRecordFiles = 6;
constexpr uint32_t OldChecksumAt = 12 + 24 * OldRecordFiles;
constexpr uint32_t OldRecordSize = OldChecksumAt + 4;

// The device and inode of a file, which only a version 2 record holds.
struct OldFileId {
  uint64_t Dev = 0, Ino = 0, Size = 0;
};

struct ExchangeRecord {
  int Version = 3;
  uint8_t Kind = 0;
  uint8_t Linked = 0;
  FileDigest Files[RecordFiles];
  OldFileId Old[OldRecordFiles];  // version 2
};

// The names of one file of the pair (i: 0 the index, 1 the data file).
struct PairNames {
  int Current, Backup, Staged, Copy;
};
PairNames Names_Of(int i) {
  return {NameIndex + i, NameIndexBackup + i, NameStagedIndex + i, NameIndexCopy + i};
}

// ---------------------------------------------------------------------------------
// Files by name

Text Name_In(const Text& dir, const char* bare) { return dir + Text_Of(bare); }
Text Name_In(const Text& dir, int name) { return Name_In(dir, ExchangeNames[name]); }

// The host path of dir + bare, as the host file layer resolves it: the name as written,
// else the first entry of the directory (by bytes) that matches it ignoring the case of
// ASCII letters. found is false when there is no such entry (or no such directory).
int Host_Path_Of(const Text& dir, const char* bare, std::string& host, bool& found) {
  found = false;
  int err = Dos_Resolve(Name_In(dir, bare), false, host);
  if (err == DosFileNotFound || err == DosPathNotFound) return DosOk;
  if (err != DosOk) return err;
  found = true;
  return DosOk;
}

// The status of the directory entry dir + bare, not following a link.
int Look_Up(const Text& dir, const char* bare, bool& exists, HostStat& st) {
  exists = false;
  std::string host;
  bool found = false;
  int err = Host_Path_Of(dir, bare, host, found);
  if (err != DosOk || !found) return err;
  return Dos_Host_Status(host, false, exists, st);
}

// Whether dir + bare is a symbolic link: an error when that cannot be told (a link taken
// for a file would be renamed away from its name).
int Link_Of(const Text& dir, const char* bare, bool& link) {
  bool exists = false;
  HostStat st;
  int err = Look_Up(dir, bare, exists, st);
  link = err == DosOk && exists && S_ISLNK(st.Mode);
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

// The staged names: the new pair and the copies of linked old files.
constexpr int StagedNames[4] = {NameStagedIndex, NameStagedData, NameIndexCopy, NameDataCopy};

// Whether the current pair is whole as far as its sizes tell (links followed), and the
// words saying what is wrong with it when it is not.
bool Pair_Whole(const Text& dir, Text& why) {
  for (int i = 0; i < 2; i++) {
    const char* bare = ExchangeNames[NameIndex + i];
    std::string host;
    bool found = false;
    HostStat st;
    int err = Host_Path_Of(dir, bare, host, found);
    if (err == DosOk && found) err = Dos_Host_Status(host, true, found, st);
    if (err != DosOk || !found || !S_ISREG(st.Mode)) {
      why = Text_Of(bare) + Text_Of(" is missing");
      return false;
    }
    if (i == 0 && st.Size != IndexBytes) {
      why = Text_Of(bare) + Text_Of(" is ") + Long_To_Text(static_cast<int32_t>(st.Size > 0x7FFFFFFF ? 0x7FFFFFFF : st.Size)) +
            Text_Of(" bytes, not 70304");
      return false;
    }
    if (i == 1 && st.Size < HeaderBytes) {
      why = Text_Of(bare) + Text_Of(" is shorter than its 256-byte header");
      return false;
    }
  }
  return true;
}

// Temporaries left by a stopped run that no record names: removed when the pair is whole.
void Erase_Stale_Temporaries(const Text& dir) {
  for (int n : StagedNames) Erase_Stale(dir, ExchangeNames[n]);
}

// The regular files among the staged names that hold more than a run's first steps
// write (an empty index, a data file of its header alone), "$KX_DIC.IDX and
// $KX_DIC.DAT": they may hold words.
Text Staged_Files_There(const Text& dir, int& count) {
  Text names;
  count = 0;
  int found[4];
  for (int n : StagedNames) {
    HostStat st;
    bool exists = false;
    uint64_t empty = n == NameStagedData ? HeaderBytes : 0;
    if (Look_Up(dir, ExchangeNames[n], exists, st) == DosOk && exists && S_ISREG(st.Mode) &&
        st.Size > empty) {
      found[count++] = n;
    }
  }
  for (int k = 0; k < count; k++) {
    if (k > 0) names = names + Text_Of(k + 1 == count ? " and " : ", ");
    names = names + Text_Of(ExchangeNames[found[k]]);
  }
  return names;
}

// ---------------------------------------------------------------------------------
// The record

void Encode_Record(const ExchangeRecord& r, uint8_t* b) {
  std::memset(b, 0, RecordSize);
  std::memcpy(b, RecordMagic, sizeof RecordMagic);
  b[8] = r.Kind;
  b[9] = r.Linked;
  for (int k = 0; k < RecordFiles; k++) {
    Put_U64(b + 12 + 16 * k, r.Files[k].Size);
    Put_U64(b + 20 + 16 * k, r.Files[k].Hash);
  }
  Put_U32(b + ChecksumAt, Record_Checksum(b, ChecksumAt));
}

bool Decode_Record(const uint8_t* b, uint32_t n, ExchangeRecord& r) {
  if (n < 8 || std::memcmp(b, RecordMagic, 7) != 0) return false;
  if (b[7] == 3) {
    if (n != RecordSize || Get_U32(b + ChecksumAt) != Record_Checksum(b, ChecksumAt)) return false;
    r.Version = 3;
    for (int k = 0; k < RecordFiles; k++) {
      r.Files[k].Size = Get_U64(b + 12 + 16 * k);
      r.Files[k].Hash = Get_U64(b + 20 + 16 * k);
    }
  } else if (b[7] == 2) {
    if (n != OldRecordSize || Get_U32(b + OldChecksumAt) != Record_Checksum(b, OldChecksumAt)) return false;
    r.Version = 2;
    for (int k = 0; k < OldRecordFiles; k++) {
      r.Old[k].Dev = Get_U64(b + 12 + 24 * k);
      r.Old[k].Ino = Get_U64(b + 20 + 24 * k);
      r.Old[k].Size = Get_U64(b + 28 + 24 * k);
    }
    for (int k = 0; k < RecordFiles; k++) r.Files[k].Size = r.Old[k].Size;
  } else {
    return false;
  }
  r.Kind = b[8];
  r.Linked = r.Kind == KindRebuild ? static_cast<uint8_t>(b[9] & 3) : 0;
  return r.Kind == KindRebuild || r.Kind == KindRestore;
}

// Writes the record, synced, and syncs the directory: from then on the exchange is
// completed by the next start if this run does not complete it. A record there already
// (another exchange in progress) is error 5.
int Write_Record(const Text& dir, const ExchangeRecord& r) {
  uint8_t b[RecordSize];
  Encode_Record(r, b);
  return Write_Record_File(Name_In(dir, ExchangeRecordName), b, RecordSize);
}

// Reads the record: found tells whether there is one at all, regular whether it is a
// regular file (mode: what it is), valid whether it is whole.
int Read_Record(const Text& dir, bool& found, bool& regular, uint32_t& mode, bool& valid,
                ExchangeRecord& r) {
  valid = false;
  uint8_t b[OldRecordSize + 1];
  uint32_t got = 0;
  int err = Read_Record_File(Name_In(dir, ExchangeRecordName), found, regular, mode, b, sizeof b, got);
  if (err == DosOk && regular) valid = Decode_Record(b, got, r);
  return err;
}

// ---------------------------------------------------------------------------------
// The survey: what each name holds

// Bit k for every file of the record whose bytes are those of file j.
uint8_t Class_Of(const ExchangeRecord& r, int j) {
  uint8_t bits = 0;
  for (int k = 0; k < RecordFiles; k++) {
    if (r.Files[k] == r.Files[j]) bits = static_cast<uint8_t>(bits | (1u << k));
  }
  return bits;
}

// Looks at one name: its entry (a link followed when follow), and, when read, what it
// holds of the record's files.
int Look_At(const Text& dir, const ExchangeRecord& r, int name, bool follow, bool read,
            ExchangeFile& f) {
  f = ExchangeFile{};
  std::string host;
  bool found = false;
  int err = Host_Path_Of(dir, ExchangeNames[name], host, found);
  if (err != DosOk || !found) return err;
  HostStat st;
  bool exists = false;
  err = Dos_Host_Status(host, false, exists, st);
  if (err != DosOk || !exists) return err;
  f.Exists = true;
  f.Link = S_ISLNK(st.Mode);
  if (f.Link && follow) {
    // A link the user made: what counts is the file it leads to.
    bool leads = false;
    if (Dos_Host_Status(host, true, leads, st) != DosOk || !leads) return DosOk;  // leads nowhere
  } else if (f.Link) {
    return DosOk;
  }
  f.Regular = S_ISREG(st.Mode);
  f.Size = st.Size;
  if (!f.Regular || !read) return DosOk;
  if (r.Version == 2) {
    // By device and inode as they were, and the size.
    for (int k = 0; k < OldRecordFiles; k++) {
      int bit = k < RecordFiles ? k : k - RecordFiles;  // the copies hold the old files
      bool copy_here = k >= RecordFiles && name == NameIndexCopy + bit;
      if (k >= RecordFiles && !copy_here) continue;
      if (k < RecordFiles && (name == NameIndexCopy || name == NameDataCopy)) continue;
      const OldFileId& id = r.Old[k];
      if (st.Dev == id.Dev && st.Ino == id.Ino && st.Size == id.Size && id.Ino != 0) {
        f.Held = static_cast<uint8_t>(f.Held | (1u << bit));
      }
    }
    return DosOk;
  }
  // By the bytes: read only when the size is that of a file of the record.
  bool may_be = false;
  for (int k = 0; k < RecordFiles; k++) may_be = may_be || r.Files[k].Size == st.Size;
  if (!may_be) return DosOk;
  FileDigest d;
  int e = Digest_Host_File(host, d);
  if (e == ENOTSUP) {
    f.Regular = false;  // replaced by something else meanwhile
    return DosOk;
  }
  if (e != 0) return Dos_Error_Of_Host_Call(e, host);
  for (int k = 0; k < RecordFiles; k++) {
    if (d == r.Files[k]) f.Held = static_cast<uint8_t>(f.Held | (1u << k));
  }
  return DosOk;
}

// The names whose links count as the files they lead to: a rebuild's linked KX_DIC files.
bool Follows(const ExchangeRecord& r, int name) {
  return r.Kind == KindRebuild && name <= NameData && ((r.Linked >> name) & 1) != 0;
}

// ---------------------------------------------------------------------------------
// The plan: the steps from what the names hold to the pair in place, worked out on a
// copy of the survey, each step applied to it as it is chosen.

struct Plan {
  ExchangeFile F[ExchangeNameCount];
  ExchangeStep Steps[MaxExchangeSteps];
  int Count = 0;
  bool Blocked = false;
  Text Why;
};

bool Holds(const ExchangeFile* F, int name, int k) {
  return F[name].Exists && ((F[name].Held >> k) & 1) != 0;
}
bool Holds(const Plan& p, int name, int k) { return Holds(p.F, name, k); }

void Apply(ExchangeFile* F, const ExchangeStep& s) {
  switch (s.Op) {
    case StepErase: F[s.From] = ExchangeFile{}; break;
    case StepRename:
    case StepReplace:
      F[s.To] = F[s.From];
      F[s.From] = ExchangeFile{};
      break;
    case StepWriteInto:
    case StepCopyInto:
      F[s.To].Held = F[s.From].Held;
      F[s.To].Size = F[s.From].Size;
      if (s.Op == StepWriteInto) F[s.From] = ExchangeFile{};
      break;
  }
}

void Block(Plan& p, int name, const char* why) {
  if (p.Blocked) return;
  p.Blocked = true;
  p.Why = Text_Of(ExchangeNames[name]) + Text_Of(" ") + Text_Of(why);
}

void Emit(Plan& p, ExchangeStepOp op, int from, int to) {
  if (p.Blocked) return;
  if (p.Count == MaxExchangeSteps) {
    Block(p, from, "needs more steps than a completion makes");
    return;
  }
  ExchangeStep s{op, static_cast<uint8_t>(from), static_cast<uint8_t>(to)};
  p.Steps[p.Count++] = s;
  Apply(p.F, s);
}

// A second copy whose bytes stay elsewhere may give way to a rename; nothing else may.
bool May_Replace(const Plan& p, int name) { return p.F[name].Regular && !p.F[name].Link; }

const char* const InTheWay = "is in the way (a file the exchange cannot account for)";

// A rebuild, forward: the older backups erased, the old pair (or, for a link, its copy)
// renamed to the backups, then the new pair moved in (for a link, written into the file
// it leads to). As the rebuild's finish makes them, phase by phase, index first.
void Plan_Rebuild_Forward(Plan& p, uint8_t linked) {
  for (int phase = 1; phase <= 3; phase++) {
    for (int i = 0; i < 2; i++) {
      const PairNames m = Names_Of(i);
      const int o = i, n = 2 + i;
      const bool link = ((linked >> i) & 1) != 0;
      const int old_at = link ? m.Copy : m.Current;
      bool to_backup = !Holds(p, m.Backup, o) && Holds(p, old_at, o) && (link || Holds(p, m.Staged, n));
      if (phase == 1 && to_backup && p.F[m.Backup].Exists) {
        // An older backup: a regular file, or a link the user made, is replaced as the
        // rebuild's finish replaces it; anything else is in the way.
        if (!p.F[m.Backup].Regular && !p.F[m.Backup].Link) Block(p, m.Backup, InTheWay);
        Emit(p, StepErase, m.Backup, m.Backup);
      }
      if (phase == 2 && to_backup) {
        if (p.F[m.Backup].Exists) Block(p, m.Backup, InTheWay);
        Emit(p, StepRename, old_at, m.Backup);
      }
      if (phase == 3 && !Holds(p, m.Current, n) && Holds(p, m.Staged, n)) {
        if (link) {
          if (!p.F[m.Current].Link || !p.F[m.Current].Regular) {
            Block(p, m.Current, "is no longer a link to a regular file");
          } else if (Holds(p, m.Current, o) && !Holds(p, m.Backup, o) && !Holds(p, m.Copy, o)) {
            Block(p, m.Current, "leads to the only copy of the old file");
          }
          Emit(p, StepWriteInto, m.Staged, m.Current);
        } else if (!p.F[m.Current].Exists) {
          Emit(p, StepRename, m.Staged, m.Current);
        } else if (May_Replace(p, m.Current) && Holds(p, m.Current, o) && Holds(p, m.Backup, o)) {
          Emit(p, StepReplace, m.Staged, m.Current);
        } else {
          Block(p, m.Current, InTheWay);
        }
      }
    }
  }
  for (int i = 0; i < 2; i++) {
    if (!Holds(p, Names_Of(i).Current, 2 + i)) Block(p, Names_Of(i).Current, "cannot receive the new file");
  }
}

// A rebuild, back: the new files moved out of the way, the old pair back under its names
// (for a link, its copy written back into the file it leads to).
void Plan_Rebuild_Back(Plan& p, uint8_t linked) {
  for (int phase = 1; phase <= 2; phase++) {
    for (int i = 0; i < 2; i++) {
      const PairNames m = Names_Of(i);
      const int o = i, n = 2 + i;
      if (Holds(p, m.Current, o)) continue;
      if (((linked >> i) & 1) != 0) {
        if (phase != 2) continue;
        int from = Holds(p, m.Copy, o) ? m.Copy : Holds(p, m.Backup, o) ? m.Backup : -1;
        if (from < 0) Block(p, m.Current, "has no whole copy of the old file to go back to");
        else if (!p.F[m.Current].Link || !p.F[m.Current].Regular) Block(p, m.Current, "is no longer a link to a regular file");
        else Emit(p, StepCopyInto, from, m.Current);
        continue;
      }
      if (phase == 1 && Holds(p, m.Current, n) && !p.F[m.Staged].Exists) {
        Emit(p, StepRename, m.Current, m.Staged);
      }
      if (phase == 2) {
        if (!Holds(p, m.Backup, o)) Block(p, m.Backup, "is not the old file");
        else if (!p.F[m.Current].Exists) Emit(p, StepRename, m.Backup, m.Current);
        else if (May_Replace(p, m.Current) && Holds(p, m.Current, n) && Holds(p, m.Staged, n))
          Emit(p, StepReplace, m.Backup, m.Current);
        else Block(p, m.Current, InTheWay);
      }
    }
  }
}

// An exchange of the backups, forward: the current pair steps aside under the staged
// names, the backups move in, the current pair becomes the backups. a: file i, the
// current file as it was; b: file 2 + i, the backup as it was.
void Plan_Restore_Forward(Plan& p) {
  for (int phase = 1; phase <= 3; phase++) {
    for (int i = 0; i < 2; i++) {
      const PairNames m = Names_Of(i);
      const int a = i, b = 2 + i;
      if (phase == 1 && Holds(p, m.Current, a) && !Holds(p, m.Current, b)) {
        if (!p.F[m.Staged].Exists) Emit(p, StepRename, m.Current, m.Staged);
        else if (!Holds(p, m.Staged, a)) Block(p, m.Staged, InTheWay);
      }
      if (phase == 2 && !Holds(p, m.Current, b)) {
        if (!Holds(p, m.Backup, b)) Block(p, m.Backup, "is not the backup file");
        else if (!p.F[m.Current].Exists) Emit(p, StepRename, m.Backup, m.Current);
        else if (May_Replace(p, m.Current) && Holds(p, m.Current, a) && Holds(p, m.Staged, a))
          Emit(p, StepReplace, m.Backup, m.Current);
        else Block(p, m.Current, InTheWay);
      }
      if (phase == 3 && !Holds(p, m.Backup, a) && Holds(p, m.Staged, a)) {
        if (!p.F[m.Backup].Exists) Emit(p, StepRename, m.Staged, m.Backup);
        else if (May_Replace(p, m.Backup) && Holds(p, m.Backup, b) && Holds(p, m.Current, b))
          Emit(p, StepReplace, m.Staged, m.Backup);
        else Block(p, m.Backup, InTheWay);
      }
    }
  }
  for (int i = 0; i < 2; i++) {
    const PairNames m = Names_Of(i);
    if (!Holds(p, m.Current, 2 + i)) Block(p, m.Current, "cannot receive the backup");
    if (!Holds(p, m.Backup, i)) Block(p, m.Backup, "cannot receive the current file");
  }
}

// The same undone, last step first.
void Plan_Restore_Back(Plan& p) {
  for (int phase = 1; phase <= 3; phase++) {
    for (int i = 0; i < 2; i++) {
      const PairNames m = Names_Of(i);
      const int a = i, b = 2 + i;
      if (phase == 1 && Holds(p, m.Backup, a) && !Holds(p, m.Backup, b)) {
        if (!p.F[m.Staged].Exists) Emit(p, StepRename, m.Backup, m.Staged);
        else if (!Holds(p, m.Staged, a)) Block(p, m.Staged, InTheWay);
      }
      if (phase == 2 && !Holds(p, m.Backup, b) && Holds(p, m.Current, b) && !Holds(p, m.Current, a)) {
        if (!p.F[m.Backup].Exists) Emit(p, StepRename, m.Current, m.Backup);
        else if (May_Replace(p, m.Backup) && Holds(p, m.Backup, a) && Holds(p, m.Staged, a))
          Emit(p, StepReplace, m.Current, m.Backup);
        else Block(p, m.Backup, InTheWay);
      }
      if (phase == 3 && !Holds(p, m.Current, a)) {
        if (!Holds(p, m.Staged, a)) Block(p, m.Current, "has no whole copy of the file to go back to");
        else if (!p.F[m.Current].Exists) Emit(p, StepRename, m.Staged, m.Current);
        else if (May_Replace(p, m.Current) && Holds(p, m.Current, b) && Holds(p, m.Backup, b))
          Emit(p, StepReplace, m.Staged, m.Current);
        else Block(p, m.Current, InTheWay);
      }
    }
  }
}

void Make_Plan(Plan& p, uint8_t kind, uint8_t linked, int direction) {
  if (kind == KindRebuild) {
    if (direction > 0) Plan_Rebuild_Forward(p, linked);
    else Plan_Rebuild_Back(p, linked);
  } else {
    if (direction > 0) Plan_Restore_Forward(p);
    else Plan_Restore_Back(p);
  }
}

// Whether file k of the record is whole under one of the names it may be at.
bool Whole_Somewhere(const ExchangeFile* F, uint8_t kind, int k) {
  const PairNames m = Names_Of(k % 2);
  bool found = Holds(F, m.Current, k) || Holds(F, m.Backup, k) || Holds(F, m.Staged, k);
  if (kind == KindRebuild && k < 2) found = found || Holds(F, m.Copy, k);
  if (kind == KindRebuild && k >= 2) found = Holds(F, m.Current, k) || Holds(F, m.Staged, k);
  return found;
}

// The first name (in the order given) that holds file k.
uint8_t Where(const ExchangeFile* F, int k, std::initializer_list<int> names) {
  for (int n : names)
    if (Holds(F, n, k)) return static_cast<uint8_t>(n);
  return NameIndex + k % 2;
}

// Why neither pair is whole: the names that should hold a file of the record and do not.
Text Describe_No_Pair(const ExchangeSurvey& s) {
  Text list;
  int count = 0;
  for (int n = 0; n < ExchangeNameCount; n++) {
    const ExchangeFile& f = s.Files[n];
    bool copy = n == NameIndexCopy || n == NameDataCopy;
    if (copy && (s.Kind != KindRebuild || ((s.Linked >> (n - NameIndexCopy)) & 1) == 0)) continue;
    const char* what = nullptr;
    if (!f.Exists && n <= NameData) what = " missing";
    else if (f.Exists && f.Link && !f.Regular) what = " a symbolic link";
    else if (f.Exists && !f.Regular) what = " not a regular file";
    else if (f.Exists && f.Held == 0) what = " unidentified";
    if (what == nullptr) continue;
    if (count++ > 0) list = list + Text_Of(", ");
    list = list + Text_Of(ExchangeNames[n]) + Text_Of(what);
  }
  Text why = Text_Of("neither pair is whole");
  if (count > 0) why = why + Text_Of(" (") + list + Text_Of(")");
  return why;
}

void Work_Out(ExchangeSurvey& s) {
  s.Forward = s.Back = true;
  for (int i = 0; i < 2; i++) {
    if (s.Kind == KindRebuild) {
      s.Forward = s.Forward && Whole_Somewhere(s.Files, s.Kind, 2 + i);
      s.Back = s.Back && Whole_Somewhere(s.Files, s.Kind, i);
    } else {
      s.Forward = s.Forward && Whole_Somewhere(s.Files, s.Kind, i) && Whole_Somewhere(s.Files, s.Kind, 2 + i);
      s.Back = s.Back && Whole_Somewhere(s.Files, s.Kind, i);
    }
  }
  // The pair a reader may read meanwhile.
  for (int i = 0; i < 2; i++) {
    const PairNames m = Names_Of(i);
    uint8_t at = NameIndex;
    if (s.Kind == KindRebuild && s.Forward) at = Where(s.Files, 2 + i, {m.Current, m.Staged});
    else if (s.Kind == KindRebuild && s.Back) at = Where(s.Files, i, {m.Current, m.Backup, m.Copy});
    else if (s.Forward) at = Where(s.Files, 2 + i, {m.Current, m.Backup});
    else if (s.Back) at = Where(s.Files, i, {m.Current, m.Staged, m.Backup});
    (i == 0 ? s.ReadIndex : s.ReadData) = at;
  }
  s.Direction = 0;
  s.StepCount = 0;
  if (!s.Forward && !s.Back) {
    s.Problem = Describe_No_Pair(s);
    return;
  }
  // Forward when the new pair is whole; back only when it is not.
  int direction = s.Forward ? 1 : -1;
  Plan p;
  for (int n = 0; n < ExchangeNameCount; n++) p.F[n] = s.Files[n];
  Make_Plan(p, s.Kind, s.Linked, direction);
  if (p.Blocked) {
    s.Problem = p.Why;
    return;
  }
  s.Direction = direction;
  s.StepCount = p.Count;
  for (int k = 0; k < p.Count; k++) s.Steps[k] = p.Steps[k];
}

int Survey_With(const Text& dir, const ExchangeRecord& r, ExchangeSurvey& s) {
  s.Valid = true;
  s.Version = r.Version;
  s.Kind = r.Kind;
  s.Linked = r.Linked;
  for (int k = 0; k < RecordFiles; k++) s.RecordSize[k] = r.Files[k].Size;
  for (int n = 0; n < ExchangeNameCount; n++) {
    bool follow = Follows(r, n);
    // A version 2 record knows a linked file by the link's own inode, which says nothing
    // of the bytes it leads to.
    bool read = !(follow && r.Version == 2);
    int err = Look_At(dir, r, n, follow, read, s.Files[n]);
    if (err != DosOk) return err;
  }
  Text why;
  s.PairWhole = Pair_Whole(dir, why);
  Work_Out(s);
  return DosOk;
}

// ---------------------------------------------------------------------------------
// Making the steps

int Run_Step(const Text& dir, const ExchangeStep& s) {
  Text from = Name_In(dir, s.From), to = Name_In(dir, s.To);
  switch (s.Op) {
    case StepErase: return Dos_Erase(from);
    case StepRename: return Dos_Rename(from, to);
    case StepReplace: return Dos_Replace(from, to);
    case StepWriteInto: return Dos_Replace(from, to);  // through the link, then From goes
    case StepCopyInto: return Dos_Copy_Over(from, to);
  }
  return DosAccessDenied;
}

// Whether a step puts a file in place of the current pair's (a new file moved in, or an
// old one moved back).
bool Moves_In(const ExchangeStep& s) { return s.To <= NameData && s.Op != StepErase; }

int Remove_Record(const Text& dir) { return Remove_Record_File(Name_In(dir, ExchangeRecordName)); }

int Close_Handle(DosFile* f) {
  if (f == nullptr || f->Fd < 0) return DosOk;
  return Dos_Close(*f);
}

// The state right after the record is written, known without reading anything again:
// each name's entry from a look, and what it holds from the record.
int Known_State(const Text& dir, const ExchangeRecord& r, ExchangeFile* F) {
  ExchangeRecord none;  // no identities: nothing is read
  none.Version = 3;
  for (int n = 0; n < ExchangeNameCount; n++) {
    int err = Look_At(dir, none, n, Follows(r, n), false, F[n]);
    if (err != DosOk) return err;
  }
  for (int i = 0; i < 2; i++) {
    const PairNames m = Names_Of(i);
    F[m.Current].Held = Class_Of(r, i);
    if (r.Kind == KindRebuild) {
      F[m.Staged].Held = Class_Of(r, 2 + i);
      if (((r.Linked >> i) & 1) != 0) F[m.Copy].Held = Class_Of(r, i);
    } else {
      F[m.Backup].Held = Class_Of(r, 2 + i);
    }
  }
  return DosOk;
}

// Makes the exchange a record was just written for, from the known state: the old
// handles closed first and the new ones before the first new file moves in. A failure
// before that puts the pair back and removes the record; a later one leaves the record
// for the next start (record_left).
int Run_Exchange(const Text& dir, const ExchangeRecord& r, const PairHandles& h, bool& record_left) {
  record_left = true;
  Plan p;
  int err = Known_State(dir, r, p.F);
  ExchangeFile start[ExchangeNameCount];
  for (int n = 0; n < ExchangeNameCount; n++) start[n] = p.F[n];
  if (err == DosOk) err = Close_Handle(h.OldIndex);
  if (err == DosOk) err = Close_Handle(h.OldData);
  if (err == DosOk) {
    Make_Plan(p, r.Kind, r.Linked, 1);
    if (p.Blocked) err = DosAccessDenied;
  }
  int made = 0;
  bool moved_in = false;
  for (; err == DosOk && made < p.Count; made++) {
    const ExchangeStep& s = p.Steps[made];
    if (Moves_In(s) && !moved_in) {
      moved_in = true;
      err = Close_Handle(h.NewIndex);
      if (err == DosOk) err = Close_Handle(h.NewData);
      if (err != DosOk) break;
    }
    err = Run_Step(dir, s);
    if (err != DosOk) break;
  }
  if (err == DosOk) {
    err = Remove_Record(dir);
    if (err != DosOk) return err;
    record_left = false;
    // A staged file left is a second copy of bytes in place (a new file equal to the
    // old one, which a link then need not be rewritten with).
    Erase_Stale_Temporaries(dir);
    return DosOk;
  }
  if (moved_in) return err;  // the next start completes it
  // Nothing of the new pair has moved in: back to the pair as it was.
  Plan back;
  for (int n = 0; n < ExchangeNameCount; n++) back.F[n] = start[n];
  for (int k = 0; k < made; k++) Apply(back.F, p.Steps[k]);
  back.Count = 0;
  Make_Plan(back, r.Kind, r.Linked, -1);
  int undo = back.Blocked ? DosAccessDenied : DosOk;
  for (int k = 0; undo == DosOk && k < back.Count; k++) undo = Run_Step(dir, back.Steps[k]);
  if (undo == DosOk && Remove_Record(dir) == DosOk) record_left = false;
  return err;
}

// The digest of dir + bare (a link followed).
int Digest_Of(const Text& dir, const char* bare, FileDigest& d) {
  std::string host;
  bool found = false;
  int err = Host_Path_Of(dir, bare, host, found);
  if (err != DosOk) return err;
  if (!found) return DosFileNotFound;
  int e = Digest_Host_File(host, d);
  if (e == ENOENT) return DosFileNotFound;
  return Dos_Error_Of_Host_Call(e, host);
}

// The backup of an old file that is a link: a synced copy of its bytes, made beside it
// under a staged name before the record is written.
int Copy_Linked_File(const Text& dir, int name, int staged) {
  // With the mode and owners of the file the link leads to.
  return Dos_Copy_To_Temp(Name_In(dir, name), Text_Of(ExchangeNames[staged]), Name_In(dir, name));
}

// Writes the record and makes the exchange, with the signals that end a process held.
int Exchange_With_Record(const Text& dir, const ExchangeRecord& r, const PairHandles& h,
                         bool& record_left) {
  record_left = false;
  Hold_Ending_Signals();
  // A record that could not be written whole is erased again: nothing was renamed.
  int err = Write_Record(dir, r);
  if (err == DosOk) err = Run_Exchange(dir, r, h, record_left);
  Release_Ending_Signals();
  return err;
}

// The line of an end that changes nothing.
Text Refusal_Line(const ExchangeSurvey& s) {
  const char* what = s.Kind == KindRestore ? "restore" : "rebuild";
  return Text_Of(" \xFE Interrupted ") + Text_Of(what) + Text_Of(" not completed, every file kept: ") +
         s.Problem + Text_Of("; see kxdict recover");
}

// Whether the pair a completion led to is there and whole: surveyed again.
bool Confirmed(const Text& dir, const ExchangeRecord& r, int direction, const ExchangeSurvey& before) {
  ExchangeSurvey now;
  if (Survey_With(dir, r, now) != DosOk) return false;
  for (int i = 0; i < 2; i++) {
    const PairNames m = Names_Of(i);
    // Forward: the new file (a rebuild) or the backup (a restore), file 2 + i; back: file i.
    int want = direction > 0 ? 2 + i : i;
    if (Holds(now.Files, m.Current, want)) continue;
    // A version 2 record cannot tell the bytes a link leads to: a link written into by
    // this completion holds what it was given.
    bool written = false;
    for (int k = 0; k < before.StepCount; k++) {
      const ExchangeStep& st = before.Steps[k];
      written = written || ((st.Op == StepWriteInto || st.Op == StepCopyInto) && st.To == m.Current);
    }
    if (!(r.Version == 2 && Follows(r, m.Current) && written)) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------

const char* Exchange_File_Role(uint8_t kind, int k) {
  static const char* const Rebuild[4] = {"the old index", "the old data file", "the new index",
                                         "the new data file"};
  static const char* const Restore[4] = {"the index before the restore", "the data file before the restore",
                                         "the backup index", "the backup data file"};
  if (k < 0 || k > 3) return "";
  return kind == KindRestore ? Restore[k] : Rebuild[k];
}

int Create_Staged_File(DosFile& f, const Text& dir, const char* bare, const char* replaces,
                       bool* owner_lost) {
  return Dos_Create_Temp(f, Text_Of(bare), Name_In(dir, replaces), owner_lost);
}

int Exchange_New_Pair(const Text& dir, const PairHandles& h, bool* record_left) {
  if (record_left != nullptr) *record_left = false;
  ExchangeRecord r;
  r.Kind = KindRebuild;
  const int names[4] = {NameIndex, NameData, NameStagedIndex, NameStagedData};
  // One pass over each file (from the page cache: the rebuild has just read the old pair
  // and written the new one).
  for (int k = 0; k < 4; k++) {
    int err = Digest_Of(dir, ExchangeNames[names[k]], r.Files[k]);
    if (err != DosOk) return err;
  }
  // An old file the user made a link keeps being one: its backup is a copy.
  for (int i = 0; i < 2; i++) {
    bool link = false;
    int err = Link_Of(dir, ExchangeNames[NameIndex + i], link);
    if (err == DosOk && !link) continue;
    r.Linked = static_cast<uint8_t>(r.Linked | (1u << i));
    if (err == DosOk) err = Copy_Linked_File(dir, NameIndex + i, NameIndexCopy + i);
    if (err != DosOk) {
      Erase_Stale(dir, ExchangeNames[NameIndexCopy]);
      Erase_Stale(dir, ExchangeNames[NameDataCopy]);
      return err;
    }
  }
  bool left = false;
  int err = Exchange_With_Record(dir, r, h, left);
  if (record_left != nullptr) *record_left = left;
  return err;
}

int Exchange_Backup_Pair(const Text& dir) {
  ExchangeRecord r;
  r.Kind = KindRestore;
  const int names[4] = {NameIndex, NameData, NameIndexBackup, NameDataBackup};
  for (int k = 0; k < 4; k++) {
    // Renaming would move a link the user made away from its name.
    bool link = false;
    int err = Link_Of(dir, ExchangeNames[names[k]], link);
    if (err != DosOk) return err;
    if (link) return DosAccessDenied;
    err = Digest_Of(dir, ExchangeNames[names[k]], r.Files[k]);
    if (err != DosOk) return err;
  }
  // The current pair steps aside under the staged names: a temporary left there goes.
  int err = Erase_Stale(dir, StagedIndexName);
  if (err == DosOk) err = Erase_Stale(dir, StagedDataName);
  if (err != DosOk) return err;
  bool left = false;
  return Exchange_With_Record(dir, r, PairHandles{}, left);
}

int Survey_Exchange(const Text& dir, ExchangeSurvey& s) {
  s = ExchangeSurvey{};
  ExchangeRecord r;
  uint32_t mode = 0;
  int err = Read_Record(dir, s.Record, s.RecordRegular, mode, s.Valid, r);
  if (err != DosOk) return err;
  if (s.Record && s.RecordRegular && s.Valid) return Survey_With(dir, r, s);
  // No record to go by: the names as they are.
  s.Valid = false;
  ExchangeRecord none;
  none.Version = 3;
  for (int n = 0; n < ExchangeNameCount; n++) {
    err = Look_At(dir, none, n, n <= NameData, false, s.Files[n]);
    if (err != DosOk) return err;
  }
  Text why;
  s.PairWhole = Pair_Whole(dir, why);
  if (!s.PairWhole) s.Problem = why;
  return DosOk;
}

int Run_Exchange_Step(const Text& dir, const ExchangeStep& step) { return Run_Step(dir, step); }

bool Exchange_Record_There(const Text& dir) {
  bool exists = false;
  HostStat st;
  return Look_Up(dir, ExchangeRecordName, exists, st) == DosOk && exists;
}

bool Exchange_Temporaries_At_Risk(const Text& dir, Text& line) {
  line = Text{};
  int count = 0;
  Text temporaries = Staged_Files_There(dir, count);
  Text why;
  if (count == 0 || Pair_Whole(dir, why)) return false;
  line = Text_Of(" \xFE ") + temporaries + Text_Of(" kept: ") + why + Text_Of(", and ") +
         Text_Of(count == 1 ? "it" : "they") + Text_Of(" may hold the only copy of the words; see kxdict recover");
  return true;
}

bool Exchange_Backups_In_The_Way(const Text& dir, Text& line) {
  line = Text{};
  for (int n : {NameIndexBackup, NameDataBackup}) {
    HostStat st;
    bool exists = false;
    if (Look_Up(dir, ExchangeNames[n], exists, st) != DosOk || !exists) continue;
    if (S_ISREG(st.Mode) || S_ISLNK(st.Mode)) continue;
    line = In_The_Way_Line(Name_In(dir, n), st.Mode, "a backup of the dictionary");
    return true;
  }
  return false;
}

int Remove_Exchange_Record(const Text& dir) { return Remove_Record(dir); }

int Complete_Interrupted_Exchange(const Text& dir, ExchangeOutcome& outcome, Text* line) {
  outcome = ExchangeNone;
  if (line != nullptr) *line = Text{};
  bool found = false, regular = false, valid = false;
  uint32_t mode = 0;
  ExchangeRecord r;
  int err = Read_Record(dir, found, regular, mode, valid, r);
  if (err != DosOk) return err;
  if (found && !regular) {
    outcome = ExchangeRecordInTheWay;
    if (line != nullptr) *line = In_The_Way_Line(Name_In(dir, ExchangeRecordName), mode, "a record of an exchange");
    return DosOk;
  }
  Text why;
  if (!found || !valid) {
    // No record, or one written part-way (nothing had been renamed yet). Temporaries are
    // a stopped run's, and go, but only beside a whole pair: they may be its only copy.
    int count = 0;
    Staged_Files_There(dir, count);
    if (!Pair_Whole(dir, why) && (count > 0 || found)) {
      if (!found) {
        outcome = ExchangeTemporariesKept;
        Text kept;
        Exchange_Temporaries_At_Risk(dir, kept);
        if (line != nullptr) *line = kept;
      } else {
        outcome = ExchangeRefused;
        if (line != nullptr) {
          *line = Text_Of(" \xFE Interrupted exchange not completed, every file kept: KX_DIC.XCH cannot be read and ") +
                  why + Text_Of("; see kxdict recover");
        }
      }
      return DosOk;
    }
    if (found) {
      Hold_Ending_Signals();
      err = Dos_Erase(Name_In(dir, ExchangeRecordName));
      if (err == DosOk) err = Dos_Sync_Dir(Name_In(dir, ExchangeRecordName));
      Release_Ending_Signals();
      if (err != DosOk) return err;
      outcome = ExchangeNotBegun;
    }
    Erase_Stale_Temporaries(dir);
    if (line != nullptr) *line = Exchange_Outcome_Line(outcome);
    return DosOk;
  }
  ExchangeSurvey s;
  err = Survey_With(dir, r, s);
  if (err != DosOk) return err;
  if (s.Direction == 0) {
    outcome = ExchangeRefused;
    if (line != nullptr) *line = Refusal_Line(s);
    return DosOk;
  }
  Hold_Ending_Signals();
  for (int k = 0; err == DosOk && k < s.StepCount; k++) err = Run_Step(dir, s.Steps[k]);
  if (err == DosOk && !Confirmed(dir, r, s.Direction, s)) {
    Release_Ending_Signals();
    outcome = ExchangeRefused;
    s.Problem = Text_Of("the pair it led to could not be confirmed whole");
    if (line != nullptr) *line = Refusal_Line(s);
    return DosOk;
  }
  if (err == DosOk) err = Remove_Record(dir);
  Release_Ending_Signals();
  if (err != DosOk) return err;
  // The pair is whole in place: what is left under the staged names is a second copy,
  // or the new files of a rebuild that was undone.
  Erase_Stale_Temporaries(dir);
  if (r.Kind == KindRebuild) {
    outcome = s.Direction > 0 ? ExchangeRebuildCompleted : ExchangeRebuildUndone;
  } else {
    outcome = s.Direction > 0 ? ExchangeRestoreCompleted : ExchangeRestoreUndone;
  }
  if (line != nullptr) *line = Exchange_Outcome_Line(outcome);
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
    case ExchangeRefused:
      return Text_Of(" \xFE Interrupted exchange not completed, every file kept; see kxdict recover");
    case ExchangeRecordInTheWay:
      return Text_Of(" \xFE KX_DIC.XCH is in the way: it is not a regular file; remove it (nothing was changed)");
    case ExchangeTemporariesKept:
      return Text_Of(" \xFE The rebuild's temporaries kept: the pair is not whole; see kxdict recover");
  }
  return Text{};
}

void Complete_Exchange_At_Start() {
  ExchangeOutcome outcome = ExchangeNone;
  Text line;
  Check_IO(Complete_Interrupted_Exchange(DictionaryDir, outcome, &line), "Complete_Exchange");
  if (line.Len == 0) return;
  Out_Text(line);
  Out_Line_End();
  if (outcome == ExchangeRefused || outcome == ExchangeRecordInTheWay ||
      outcome == ExchangeTemporariesKept) {
    Stop_Program(1);
  }
}
