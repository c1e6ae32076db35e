// The exchange of the dictionary's pair of files, crash-safe: a rebuild's new pair takes
// the place of the old one (which becomes the backups), or the backups and the current
// pair change places. Before the first erase or rename a small synced record of the
// exchange, KX_DIC.XCH, is written in the dictionary directory; it is removed after the
// last rename. A start that finds it completes the exchange first, so that a kill or a
// power cut at any point leaves the pair whole under its names, old or new.
//
// The record names its four files by their size and the hash of their bytes, which a
// file system mounted again or a directory copied with `cp -a` keeps: a start proves
// which name holds which file by reading it. Forward when the new pair is found whole,
// back when the old pair is; otherwise nothing is changed, the record stays, and the
// start says so in one line ('kxdict recover' shows the files and finishes by hand).
//
// All names are bare DOS names in the dictionary directory dir (a DOS path ending in a
// backslash, as DictionaryDir). Routines return 0 or a DOS error number.
#pragma once
#include <cstdint>

#include "common/dosfile.h"
#include "common/pair/names.h"
#include "common/text.h"

// The record of an exchange in progress and the names the new pair is made under are
// those of common/pair/names.h.

// Creates dir + bare as a new, empty file open for read/write, exclusively and never
// through a symbolic link, with the mode (and, where the process may set them, the owner
// and group) of dir + replaces when that exists (Dos_Create_Temp). A regular file of that
// name left by a stopped run is erased first; a link or any other non-regular file there
// is error 5, and nothing is changed. owner_lost: set when owner or group was not kept.
int Create_Staged_File(DosFile& f, const Text& dir, const char* bare, const char* replaces,
                       bool* owner_lost = nullptr);

// The files a rebuild's exchange closes on its way: the old pair (KX_DIC.IDX, KX_DIC.DAT)
// and the new one ($KX_DIC.IDX, $KX_DIC.DAT, complete and synced). A null pointer, or a
// file closed already, is skipped.
struct PairHandles {
  DosFile* OldIndex = nullptr;
  DosFile* OldData = nullptr;
  DosFile* NewIndex = nullptr;
  DosFile* NewData = nullptr;
};

// Puts the staged pair $KX_DIC.IDX/$KX_DIC.DAT of dir in place, in the order of a
// rebuild's finish: record written; old pair closed; KX_IDX.BAK, KX_DAT.BAK deleted when
// they exist; KX_DIC.IDX renamed to KX_IDX.BAK, KX_DIC.DAT to KX_DAT.BAK; new pair
// closed; $KX_DIC.IDX renamed to KX_DIC.IDX, $KX_DIC.DAT to KX_DIC.DAT; directory synced;
// record removed. The signals that end a process wait meanwhile. On a failure before the
// new pair moves in, the old pair is put back under its names and the record removed;
// on a later one the record stays and the next start completes the exchange. Returns
// the error of the step that failed; record_left (when given) tells whether the record
// stays for the next start (false: the pair is as it was).
int Exchange_New_Pair(const Text& dir, const PairHandles& h, bool* record_left = nullptr);

// Exchanges the backups and the current pair: KX_IDX.BAK/KX_DAT.BAK become KX_DIC.IDX/
// KX_DIC.DAT and the current pair the backups (so a second call undoes the first),
// through $KX_DIC.IDX/$KX_DIC.DAT and the same record. None of the four files may be
// open. A missing file of either pair is error 2 with nothing changed; on a failure
// part-way the files are put back, or, when that fails too, the record stays for the
// next start.
int Exchange_Backup_Pair(const Text& dir);

// What a start found and did.
enum ExchangeOutcome : uint8_t {
  ExchangeNone,              // no record: nothing to do (stale temporaries removed)
  ExchangeRebuildCompleted,  // the new pair of an interrupted rebuild is in place
  ExchangeRebuildUndone,     // an interrupted rebuild rolled back: the old pair in place
  ExchangeRestoreCompleted,  // the backups and the current pair have changed places
  ExchangeRestoreUndone,     // an interrupted exchange of the backups rolled back
  ExchangeNotBegun,          // a record cut short (nothing had been renamed): removed
  // The ends below change nothing; the program says so in one line and stops.
  ExchangeRefused,           // the files could not be proved to be a whole pair
  ExchangeRecordInTheWay,    // KX_DIC.XCH is not a regular file
  ExchangeTemporariesKept,   // no record, the pair missing or not whole, temporaries there
};

// Completes an exchange that a record in dir says was interrupted: forward when the new
// pair is found whole under the names it passes through, back when the old pair is;
// otherwise (ExchangeRefused) nothing is changed and the record stays. Without a record,
// stale temporaries ($KX_DIC.IDX, $KX_DIC.DAT, $KX_IDX.BAK, $KX_DAT.BAK as regular
// files) are removed, but only when the current pair is whole (KX_DIC.IDX of 70304
// bytes, KX_DIC.DAT of 256 or more): else they may hold the only copy of the words, and
// the outcome is ExchangeTemporariesKept. Idempotent: a kill during it is completed by
// the next call. line (when given) receives the outcome's line (Exchange_Outcome_Line,
// or for the ends that change nothing the line naming the files). Returns 0 or the DOS
// error that stopped it (the record then stays).
int Complete_Interrupted_Exchange(const Text& dir, ExchangeOutcome& outcome, Text* line = nullptr);

// The one line (code page 437, without line end) telling what a start did; empty for
// ExchangeNone. (The ends that change nothing have lines that name their files: see
// Complete_Interrupted_Exchange.)
Text Exchange_Outcome_Line(ExchangeOutcome outcome);

// For the start of LexOrder and LEXIMEND, right after the lock: completes an interrupted
// exchange in DictionaryDir and writes its line to the console. An end that changes
// nothing (ExchangeRefused, ...) writes its line and ends the program with exit code 1;
// an error that stopped the completion is the I/O-error stop at Complete_Exchange.
void Complete_Exchange_At_Start();

// ---------------------------------------------------------------------------------
// What an interrupted exchange left, as `kxdict recover` and the readers need to see it.

// The names an exchange passes its files through, and their number in a survey.
enum ExchangeName : uint8_t {
  NameIndex, NameData,              // KX_DIC.IDX, KX_DIC.DAT
  NameIndexBackup, NameDataBackup,  // KX_IDX.BAK, KX_DAT.BAK
  NameStagedIndex, NameStagedData,  // $KX_DIC.IDX, $KX_DIC.DAT
  NameIndexCopy, NameDataCopy,      // $KX_IDX.BAK, $KX_DAT.BAK: copies of old files that are links
  ExchangeNameCount
};
extern const char* const ExchangeNames[ExchangeNameCount];

// One name as a survey found it. Held: bit k when it holds the bytes of file k of the
// record (a rebuild: 0 the old index, 1 the old data file, 2 the new index, 3 the new
// data file; an exchange of the backups: 0 and 1 the current pair, 2 and 3 the backups,
// as they were before it). Two files of equal bytes set both bits.
struct ExchangeFile {
  bool Exists = false;
  bool Regular = false;  // a regular file (for a linked KX_DIC file: the file it leads to)
  bool Link = false;     // a symbolic link
  uint64_t Size = 0;
  uint8_t Held = 0;
};

// One step of a completion.
enum ExchangeStepOp : uint8_t {
  StepErase,      // From is erased (an older backup)
  StepRename,     // From is renamed to To, which is not there
  StepReplace,    // From replaces To, a second copy of bytes that stay elsewhere
  StepWriteInto,  // From's bytes are written into the file the link To leads to; From goes
  StepCopyInto,   // the same, From stays
};
struct ExchangeStep {
  ExchangeStepOp Op;
  uint8_t From;
  uint8_t To;
};

constexpr int MaxExchangeSteps = 16;

// Everything a survey found, and what a completion would do.
struct ExchangeSurvey {
  bool Record = false;         // a KX_DIC.XCH is there (of any kind)
  bool RecordRegular = false;  // ... and it is a regular file
  bool Valid = false;          // ... whole, of a version this program knows
  int Version = 0;             // 2: files known by device and inode; 3: by size and hash
  uint8_t Kind = 0;            // 1 a rebuild, 2 an exchange of the backups
  uint8_t Linked = 0;          // a rebuild: bit 0 KX_DIC.IDX a link, bit 1 KX_DIC.DAT
  uint64_t RecordSize[4] = {}; // the sizes the record gives its four files
  ExchangeFile Files[ExchangeNameCount];
  bool PairWhole = false;      // KX_DIC.IDX 70304 bytes and KX_DIC.DAT 256 or more
  bool Forward = false;        // the new pair (or the backups) found whole
  bool Back = false;           // the old pair (or the current one) found whole
  int Direction = 0;           // the completion's way: 1 forward, -1 back, 0 none
  ExchangeStep Steps[MaxExchangeSteps];
  int StepCount = 0;
  Text Problem;                // why there is no way (Direction 0), for the line
  // The whole pair a reader may read while the exchange waits (Direction != 0).
  uint8_t ReadIndex = NameIndex;
  uint8_t ReadData = NameData;
};

// Looks at the record and every name of the exchange in dir, reads the files that may be
// those of the record, and works out the completion; changes nothing.
int Survey_Exchange(const Text& dir, ExchangeSurvey& s);
// Whether there is anything named KX_DIC.XCH in dir (a look, nothing read).
bool Exchange_Record_There(const Text& dir);
// With no record: true when the current pair is missing or not whole and a staged name
// holds a file that may hold words (more than an empty index or a bare header): a start
// keeps it; line is then the one line saying so.
bool Exchange_Temporaries_At_Risk(const Text& dir, Text& line);
// True when a backup name (KX_IDX.BAK, KX_DAT.BAK) holds what an exchange cannot put
// aside: a FIFO, a directory, a device or a socket (a regular file or a symbolic link is
// replaced); line is then the one line naming it (" ■ C:\DICT\KX_IDX.BAK is in the way:
// it is a FIFO, not a backup of the dictionary; remove it (nothing was changed)"). Asked
// before a rebuild or a restore begins, so that it stops with nothing changed.
bool Exchange_Backups_In_The_Way(const Text& dir, Text& line);
// Makes one step of a completion (kxdict recover makes them one by one).
int Run_Exchange_Step(const Text& dir, const ExchangeStep& step);
// Removes the record, the renames before it first made durable.
int Remove_Exchange_Record(const Text& dir);
// What file k of a record of this kind is ("the old index", "the backup data file", ...).
const char* Exchange_File_Role(uint8_t kind, int k);
