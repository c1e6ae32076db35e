// What the next LexOrder run will do with a dictionary, worked out from the bytes of its
// two files without writing anything: which records the loading of the unsorted area and
// the bucket walks take, how many records each prefix gathers, and where the run stops.
//
// The model follows the run step by step: positions are 32-bit unsigned (256 + an
// offset wraps), the loading reads from 256 + the unsorted offset until the end of the
// file, and the walk of a slot stops at 256 + the unsorted offset, at the end of the
// file, or at the first record that is neither killed nor of the slot's key. A record of
// length 0 is killed: both step over it.
#pragma once
#include <cstdint>
#include <vector>

// How the run ends.
enum : int {
  RebuildComplete = 0,
  RebuildShortHeader,   // the data file is shorter than its header: error 100
  RebuildLoadOverflow,  // more than MaxExtra records in the unsorted area
  RebuildShortIndex,    // the index ends before the slot StopSlot: error 100
  RebuildMaxEntries,    // slot StopSlot gathers more than MaxEntries from its bucket
  RebuildMaxExtra,      // slot StopSlot passes MaxExtra while unsorted words are added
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
  // By file position of the length byte: a record the run takes from a bucket walk or
  // loads from the unsorted area starts here.
  std::vector<bool> Taken;
  // The first stop the run meets, in the order in which it meets them.
  int Stop = RebuildComplete;
  int32_t StopSlot = -1;
};

// Works the model out. index and data are the whole files.
void Model_Rebuild(const std::vector<uint8_t>& index, const std::vector<uint8_t>& data,
                   RebuildModel& m);
// True when slot s would stop the run with an overflow (either limit); the
// counts are those of the model.
bool Model_Slot_Overflows(const RebuildModel& m, int32_t s, bool& max_entries);
