// The model of the next rebuild, worked out on the bytes of the index and the data file.
#include "tools/rebuild_model.h"

#include "common/dict.h"
#include "sorter/lexorder.h"
#include "tools/dictread.h"

// The loading of the unsorted area: every record read until the end of the file. A
// record of length 0 is a killed record loaded like any other; killed words have no slot.
static void Model_Loading(const std::vector<uint8_t>& data, uint32_t limit, RebuildModel& m) {
  uint32_t pos = limit;
  for (;;) {
    if (pos >= data.size()) break;  // no length byte left
    KxRecord r = Kx_Record_At(data, pos);
    m.UnsortedRecords++;
    m.Taken[pos] = true;
    Text key = Prefix_Key(Cut_Text(r.Word, MaxWordLength));
    if (!Is_Killed(r.Word) && Key_Has_Slot(key)) m.UnsortedCount[Prefix_Slot(key)]++;
    uint64_t next = static_cast<uint64_t>(pos) + 1 + r.Got;
    if (next > data.size()) break;
    pos = static_cast<uint32_t>(next);
  }
}

// The walk of one slot's old bucket.
static void Model_Walk(const std::vector<uint8_t>& data, uint32_t limit, int32_t slot,
                       int32_t offset, RebuildModel& m) {
  Text key = Text_Of(Kx_Key_Of_Slot(slot));
  uint32_t pos = HeaderSize + static_cast<uint32_t>(offset);
  for (;;) {
    if (pos >= limit || pos >= data.size()) break;
    KxRecord r = Kx_Record_At(data, pos);
    bool killed = Is_Killed(r.Word);  // a record of length 0 too
    if (!killed && !(Prefix_Key(r.Word) == key)) break;
    m.BucketCount[slot]++;
    m.Taken[pos] = true;
    pos += 1 + r.Got;
  }
}

bool Model_Slot_Overflows(const RebuildModel& m, int32_t s, bool& max_entries) {
  uint32_t b = m.BucketCount[s];
  uint32_t u = m.UnsortedCount[s];
  max_entries = b > MaxEntries;
  if (max_entries) return true;
  return u > 0 && b + u > MaxExtra;
}

void Model_Rebuild(const std::vector<uint8_t>& index, const std::vector<uint8_t>& data,
                   RebuildModel& m) {
  m = RebuildModel{};
  m.BucketCount.assign(SlotCount, 0);
  m.UnsortedCount.assign(SlotCount, 0);
  m.Taken.assign(data.size(), false);
  m.SlotsPresent = Kx_Slots_Present(static_cast<uint32_t>(index.size()));
  if (data.size() < HeaderSize) {
    m.Stop = RebuildShortHeader;
    return;
  }
  m.UnsortedOffset = Kx_Unsorted_Offset(data.data() + 252);
  uint32_t limit = HeaderSize + static_cast<uint32_t>(m.UnsortedOffset);
  Model_Loading(data, limit, m);
  if (m.UnsortedRecords > MaxExtra) {
    m.Stop = RebuildLoadOverflow;
  }
  for (int32_t s = 0; s < m.SlotsPresent; s++) {
    int32_t offset = Kx_Slot_Of(index, s);
    if (offset != -1) Model_Walk(data, limit, s, offset, m);
    bool max_entries = false;
    if (m.Stop == RebuildComplete && Model_Slot_Overflows(m, s, max_entries)) {
      m.Stop = max_entries ? RebuildMaxEntries : RebuildMaxExtra;
      m.StopSlot = s;
    }
  }
  if (m.Stop == RebuildComplete && m.SlotsPresent < SlotCount) {
    m.Stop = RebuildShortIndex;
    m.StopSlot = m.SlotsPresent;
  }
}
