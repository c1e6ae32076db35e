// The exchange of the dictionary's pair of files, crash-safe: a rebuild's new pair takes
// the place of the old one (which becomes the backups), or the backups and the current
// pair change places. Before the first erase or rename a small synced record of the
// exchange, KX_DIC.XCH, is written in the dictionary directory; it is removed after the
// last rename. A start that finds it completes the exchange first, so that a kill or a
// power cut at any point leaves the pair whole under its names, old or new.
//
// All names are bare DOS names in the dictionary directory dir (a DOS path ending in a
// backslash, as DictionaryDir). Routines return 0 or a DOS error number.
#pragma once
#include <cstdint>

#include "common/dosfile.h"
#include "common/text.h"

// The record of an exchange in progress, and the names the new pair is made under.
inline constexpr const char* ExchangeRecordName = "KX_DIC.XCH";
inline constexpr const char* StagedIndexName = "$KX_DIC.IDX";
inline constexpr const char* StagedDataName = "$KX_DIC.DAT";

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
// the error of the step that failed.
int Exchange_New_Pair(const Text& dir, const PairHandles& h);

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
};

// Completes an exchange that a record in dir says was interrupted: forward when the
// files the record names are all there (the new pair was complete and synced before
// the record was written), else back to the pair as it was. Without a record, stale
// temporaries ($KX_DIC.IDX, $KX_DIC.DAT as regular files) are removed. Idempotent: a
// kill during it is completed by the next call. Returns 0 or the DOS error that stopped
// both directions (the record then stays).
int Complete_Interrupted_Exchange(const Text& dir, ExchangeOutcome& outcome);

// The one line (code page 437, without line end) telling what a start did; empty for
// ExchangeNone.
Text Exchange_Outcome_Line(ExchangeOutcome outcome);

// For the start of LexOrder and LEXIMEND, right after Locate_Config: completes an
// interrupted exchange in DictionaryDir and writes its line to the console; an error
// that stopped it is the I/O-error stop at Complete_Exchange.
void Complete_Exchange_At_Start();
