// The walks of the data file, each written once for every program that walks so:
// - the rebuild's walk of one bucket, and its loading of the unsorted area (what LexOrder,
//   kxdict verify, merge and add count and take);
// - the editor's duplicate check in a word's bucket, which ends at the first killed record
//   (LEXIMEND's Add_Word, kxdict add and user promote);
// - the walk in file order, the bucket area and then the unsorted area, that the readers
//   make (kxdict export, stats, check, verify, the spell checker).
//
// Positions are file positions, 32-bit unsigned: 256 + a data offset wraps as 32-bit
// arithmetic does, and a position at or beyond the end of the file reads nothing. A read
// that fails ends the walk with the error in the window (DataWindow::Error).
#pragma once
#include <cstdint>

#include "common/pair/record.h"

// ---------------------------------------------------------------------------------
// The rebuild's walks

// What a walk of the rebuild gives for each record it takes: its file position, its
// characters (chars of them at w, after the length byte at w[-1]; avail bytes can be
// read from w, at least chars and at most 255) and whether it is killed. A run of records of
// length 0 comes as one call with its count (w null, chars 0); every other call has count
// 1. take returns false to end the walk there.

// The walk of the bucket of key (its three characters): from pos (256 + the slot's
// offset) while pos is below limit (256 + the unsorted offset), every record until the
// first live record of another key, which is read but not taken, or the end of the file.
// Killed records and records of length 0 belong to the bucket. read_end receives the
// file position after the last record read, as the rebuild's read position stands.
template <class Take>
inline void Walk_Bucket(DataWindow& d, uint32_t pos, uint32_t limit, const uint8_t* key,
                        uint32_t& read_end, Take&& take) {
  read_end = pos;
  while (pos < limit) {
    uint32_t got = 0;
    const uint8_t* b = Window_Bytes(d, pos, 256, got);
    if (got == 0) break;  // the end of the file, or a read that failed
    // The records that lie whole in the bytes at hand are taken without asking the
    // window again: up to 256 bytes before the end of what it holds, or up to the end of
    // the file when it holds that.
    const uint8_t* base = b - pos;
    const uint64_t held = d.Image != nullptr ? d.Size : static_cast<uint64_t>(d.Start) + d.Have;
    const uint64_t safe = held >= d.Size ? d.Size : held - 255;
    do {
      const uint8_t* r = base + pos;
      const uint32_t n = r[0];
      const uint32_t left = d.Size - pos - 1;  // bytes of the file after the length byte
      if (n == 0) {
        const uint32_t run = Zero_Run(d, pos, limit < d.Size ? limit : d.Size);
        if (d.Error != DosOk) return;
        read_end = pos + run;
        if (!take(pos, static_cast<const uint8_t*>(nullptr), 0u, 0u, true, run)) return;
        pos += run;
        break;  // the window may have moved
      }
      const uint32_t chars = n < left ? n : left;
      const uint8_t* w = r + 1;
      read_end = pos + 1 + chars;
      // A live record of the bucket begins with the key's letters, so it is not killed; a
      // record of which nothing is left is.
      bool killed = chars == 0;
      if (!killed && !Chars_Have_Key(w, chars, key)) {
        killed = Chars_Killed(w, chars);  // nothing obtained reads as killed too
        if (!killed) return;              // the next bucket begins
      }
      const uint32_t avail = static_cast<uint32_t>(held - pos - 1) < 255 ? static_cast<uint32_t>(held - pos - 1) : 255;
      if (!take(pos, w, chars, avail, killed, 1u)) return;
      pos += 1 + chars;
    } while (pos < limit && pos < safe);
  }
}

// The loading of the unsorted area: every record from pos (256 + the unsorted offset)
// to the end of the file, killed ones and those of length 0 included. read_end as for
// Walk_Bucket.
template <class Take>
inline void Walk_Unsorted_Area(DataWindow& d, uint32_t pos, uint32_t& read_end, Take&& take) {
  read_end = pos;
  for (;;) {
    uint32_t got = 0;
    const uint8_t* b = Window_Bytes(d, pos, 256, got);
    if (got == 0) break;  // no length byte left
    const uint32_t n = b[0];
    if (n == 0) {
      const uint32_t run = Zero_Run(d, pos, d.Size);
      if (d.Error != DosOk) break;
      read_end = pos + run;
      if (!take(pos, nullptr, 0u, 0u, true, run)) break;
      pos += run;
      continue;
    }
    const uint32_t chars = n < got - 1 ? n : got - 1;
    const uint8_t* w = b + 1;
    read_end = pos + 1 + chars;
    if (!take(pos, w, chars, got - 1, Chars_Killed(w, chars), 1u)) break;
    pos += 1 + chars;
  }
}

// ---------------------------------------------------------------------------------
// The editor's duplicate check in a bucket

// From pos, while a record may start there (a data offset up to MaxRecordOffset), every
// record up to the first that gives no character (the end of the file, a record of length
// 0), or whose prefix key is not key (a killed record's key is three 0xFF): each record
// met, as read, is given to meet, which returns true to end the walk (the word sought).
// Returns true when meet ended it.
template <class Meet>
inline bool Walk_Bucket_To_Killed(DataWindow& d, uint32_t pos, const Text& key, Meet&& meet) {
  PairRecord r;
  while (pos < HeaderSize || pos - HeaderSize <= MaxRecordOffset) {
    Read_Record_At(d, pos, r);
    if (r.Got == 0) break;
    if (meet(r.Word)) return true;
    if (!(Prefix_Key(r.Word) == key)) break;
    pos += 1 + r.Got;
  }
  return false;
}

// ---------------------------------------------------------------------------------
// The walk in file order

// Start with File_Walk_Start; each File_Walk_Next gives the next record (or run of
// records of length 0, inside one area) and whether it lies in the unsorted area, false at
// the end or when a read fails. A record cut short by the end of the file is the last one.
// A last bucket record that runs over the start of the unsorted area is read whole; the
// unsorted area is read from where the header says it starts.
struct FileWalk {
  PairAreas Areas;
  uint32_t Pos = 0;
  bool InUnsorted = false;
  bool OnlyUnsorted = false;
};
void File_Walk_Start(FileWalk& w, DataWindow& d, bool only_unsorted);
bool File_Walk_Next(FileWalk& w, DataWindow& d, PairRecord& r);
