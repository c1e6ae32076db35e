// What the next LexOrder run will do with a dictionary, worked out from the bytes of its
// two files without writing anything: which records the loading of the unsorted area and
// the bucket walks take, how many records each prefix gathers, and where the run stops.
//
// The model follows the run step by step: positions are 32-bit unsigned (256 + an
// offset wraps), the loading reads from 256 + the unsorted offset until the end of the
// file, and the walk of a slot stops at 256 + the unsorted offset, at the end of the
// file, or at the first record that is neither killed nor of the slot's key. A record of
// length 0 is killed: both step over it.
//
// It is worked out along one walk of the data file in file order (the walk of
// Kx_Walk_Next), so that its memory does not grow with the file. A run's walk that starts
// where the file-order walk has a record follows it from there; one that starts inside a
// record (a misplaced offset) reads its own records until it meets the file-order walk at
// a record boundary, which is never more than a record ahead of it.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/dictread.h"

// How the run ends.
enum : int {
  RebuildComplete = 0,
  RebuildShortHeader,   // the data file is shorter than its header: error 100
  RebuildLoadOverflow,  // more than MaxExtra records in the unsorted area
  RebuildShortIndex,    // the index ends before the slot StopSlot: error 100
  RebuildMaxEntries,    // slot StopSlot gathers more than MaxEntries from its bucket
  RebuildMaxExtra,      // slot StopSlot passes MaxExtra while unsorted words are added
};

// One of the run's readers while the model is worked out: the walk of a slot's bucket,
// or the loading of the unsorted area (slot -1).
struct ModelReader {
  int32_t Slot = -1;
  uint32_t Pos = 0;      // before it meets the file-order walk: its next record
  uint64_t JoinedAt = 0; // after: the file-order records counted when it met the walk
};

struct RebuildModel {
  int32_t UnsortedOffset = 0;
  int32_t SlotsPresent = 0;       // complete slot records in the index
  uint32_t UnsortedRecords = 0;   // records the loading reads, killed ones included
  // Per slot: records its bucket walk takes (killed ones included) and unsorted records
  // of its key. They are counted in full, past the limits, so that every prefix that
  // would overflow can be named.
  std::vector<uint32_t> BucketCount;
  std::vector<uint32_t> UnsortedCount;
  // The first stop the run meets, in the order in which it meets them.
  int Stop = RebuildComplete;
  int32_t StopSlot = -1;
  // When set: the file position of every live record the run takes is added (tests).
  std::vector<uint32_t>* TakenLive = nullptr;

  // The working state, while the walk goes on.
  uint32_t Limit = 0;             // 256 + the unsorted offset, wrapped as the run wraps it
  uint32_t Size = 0;              // the bytes of the data file read
  bool LoadAtUnsorted = false;    // the loading is the file-order walk's unsorted area
  std::vector<ModelReader> Waiting;  // bucket walks not started, by descending start
  std::vector<ModelReader> Ahead;    // readers inside a file-order record
  std::vector<ModelReader> Joined;   // readers following the file-order walk
  uint64_t Records = 0;           // file-order records met so far
};

// Sets the model up for the index image and the data file d (of at least 256 bytes; a
// shorter one only sets Stop to RebuildShortHeader). Records that the run reads inside
// the header (an unsorted offset between -256 and -1) are read here.
void Model_Start(RebuildModel& m, const std::vector<uint8_t>& index, KxData& d);
// The next record r of the file-order walk (in_unsorted as the walk says). The result
// is true when the run takes it (the loading or a bucket walk reads it as a record).
bool Model_Step(RebuildModel& m, KxData& d, const KxRecord& r, bool in_unsorted);
// After the walk's last record: the counts complete and the stop worked out.
void Model_Finish(RebuildModel& m);

// The three above with a walk of its own: the whole model of a dictionary. False when a
// read of d fails.
bool Model_Rebuild(const std::vector<uint8_t>& index, KxData& d, RebuildModel& m);
// The same on whole images of the two files.
void Model_Rebuild(const std::vector<uint8_t>& index, const std::vector<uint8_t>& data,
                   RebuildModel& m);
// True when slot s would stop the run with an overflow (either limit); the
// counts are those of the model.
bool Model_Slot_Overflows(const RebuildModel& m, int32_t s, bool& max_entries);
