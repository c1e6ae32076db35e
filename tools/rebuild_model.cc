// The model of the next rebuild, worked out along one walk of the data file in file order.
#include "tools/rebuild_model.h"

#include <algorithm>

#include "common/dict.h"
#include "sorter/lexorder.h"

// The slot of a record's key, -1 when its key has none: a walk takes the live records
// whose key is its slot's.
static int32_t Slot_Of_Word(const Text& word) {
  Text key = Prefix_Key(word);
  return Key_Has_Slot(key) ? Prefix_Slot(key) : -1;
}

static void Note_Taken(RebuildModel& m, uint32_t pos) {
  if (m.TakenLive != nullptr) m.TakenLive->push_back(pos);
}

// One unsorted record the loading reads at its own position: every record until the end
// of the file. A record of length 0 is a killed record loaded like any other; killed
// words have no slot. False when the loading is over.
static bool Load_Record(RebuildModel& m, KxData& d, ModelReader& l) {
  if (l.Pos >= m.Size) return false;  // no length byte left
  KxRecord r = Kx_Record_At(d, l.Pos);
  m.UnsortedRecords++;
  if (!Is_Killed(r.Word)) {
    Note_Taken(m, l.Pos);
    Text key = Prefix_Key(Cut_Text(r.Word, MaxWordLength));
    if (Key_Has_Slot(key)) m.UnsortedCount[Prefix_Slot(key)]++;
  }
  uint64_t next = static_cast<uint64_t>(l.Pos) + 1 + r.Got;
  if (next > m.Size) return false;
  l.Pos = static_cast<uint32_t>(next);
  return true;
}

// One record a bucket walk takes at its own position. False when the walk stops there.
static bool Walk_Record(RebuildModel& m, KxData& d, ModelReader& w) {
  if (w.Pos >= m.Limit || w.Pos >= m.Size) return false;
  KxRecord r = Kx_Record_At(d, w.Pos);
  bool killed = Is_Killed(r.Word);  // a record of length 0 too
  if (!killed && Slot_Of_Word(r.Word) != w.Slot) return false;
  m.BucketCount[w.Slot]++;
  if (!killed) Note_Taken(m, w.Pos);
  w.Pos += 1 + r.Got;
  return true;
}

// Reads a reader's records at its own positions up to bound. False when it stops first.
static bool Read_Up_To(RebuildModel& m, KxData& d, ModelReader& rd, uint64_t bound) {
  while (rd.Pos < bound) {
    bool on = rd.Slot < 0 ? Load_Record(m, d, rd) : Walk_Record(m, d, rd);
    if (!on) return false;
  }
  return true;
}

// A walk that follows the file-order walk stops: the records it met on the way count.
static void End_Joined_Walk(RebuildModel& m, const ModelReader& w) {
  m.BucketCount[w.Slot] += static_cast<uint32_t>(m.Records - w.JoinedAt);
}

// A reader that has read the header's records: it meets the file-order walk at its first
// record, or goes on from inside it.
static void Place_After_Header(RebuildModel& m, ModelReader rd) {
  if (rd.Pos == HeaderSize) {
    rd.JoinedAt = 0;
    m.Joined.push_back(rd);
  } else {
    m.Ahead.push_back(rd);
  }
}

void Model_Start(RebuildModel& m, const std::vector<uint8_t>& index, KxData& d) {
  std::vector<uint32_t>* taken = m.TakenLive;
  m = RebuildModel{};
  m.TakenLive = taken;
  m.BucketCount.assign(SlotCount, 0);
  m.UnsortedCount.assign(SlotCount, 0);
  m.SlotsPresent = Kx_Slots_Present(index.size());
  m.Size = d.Size;
  if (d.Size < HeaderSize) {
    m.Stop = RebuildShortHeader;
    return;
  }
  KxAreas a = Kx_Areas_Of(d);
  m.UnsortedOffset = a.UnsortedOffset;
  m.Limit = HeaderSize + static_cast<uint32_t>(m.UnsortedOffset);
  if (a.UnsortedValid) {
    // The loading reads exactly the unsorted area of the file-order walk.
    m.LoadAtUnsorted = true;
  } else if (m.Limit < HeaderSize) {
    // An offset between -256 and -1: the loading starts inside the header.
    ModelReader l;
    l.Pos = m.Limit;
    bool on = true;
    while (on && l.Pos < HeaderSize) on = Load_Record(m, d, l);
    if (on) Place_After_Header(m, l);
  }
  // Otherwise the loading starts at or beyond the end: it reads nothing.
  for (int32_t s = 0; s < m.SlotsPresent; s++) {
    int32_t offset = Kx_Slot_Of(index, s);
    if (offset == -1) continue;
    ModelReader w;
    w.Slot = s;
    w.Pos = HeaderSize + static_cast<uint32_t>(offset);
    if (w.Pos < HeaderSize) {
      bool on = true;
      while (on && w.Pos < HeaderSize) on = Walk_Record(m, d, w);
      if (on) Place_After_Header(m, w);
    } else if (w.Pos < m.Limit && w.Pos < m.Size) {
      m.Waiting.push_back(w);
    }
  }
  // The walk starting first is taken from the back.
  std::sort(m.Waiting.begin(), m.Waiting.end(),
            [](const ModelReader& x, const ModelReader& y) { return x.Pos > y.Pos; });
}

bool Model_Step(RebuildModel& m, KxData& d, const KxRecord& r, bool in_unsorted) {
  const uint32_t p = r.Pos;
  const uint64_t end = std::min<uint64_t>(Kx_Record_End(r), m.Size);
  if (in_unsorted) {
    // Every bucket walk stops where the unsorted area begins.
    for (const ModelReader& w : m.Joined) {
      if (w.Slot >= 0) End_Joined_Walk(m, w);
    }
    std::erase_if(m.Joined, [](const ModelReader& w) { return w.Slot >= 0; });
    std::erase_if(m.Ahead, [](const ModelReader& w) { return w.Slot >= 0; });
    m.Waiting.clear();
  }
  while (!m.Waiting.empty() && m.Waiting.back().Pos < end) {
    m.Ahead.push_back(m.Waiting.back());
    m.Waiting.pop_back();
  }
  // Readers inside this record: one at its start (or anywhere in a run of records of
  // length 0) meets the walk here; the others read their own records up to its end.
  for (size_t i = 0; i < m.Ahead.size();) {
    ModelReader& rd = m.Ahead[i];
    bool meets = rd.Pos == p || (r.Len == 0 && rd.Pos >= p && rd.Pos < end);
    bool stays = true;
    if (meets) {
      rd.JoinedAt = m.Records + (rd.Pos - p);
      m.Joined.push_back(rd);
      stays = false;
    } else if (rd.Pos < end) {
      stays = Read_Up_To(m, d, rd, end);
    }
    if (stays) {
      i++;
    } else {
      m.Ahead[i] = m.Ahead.back();
      m.Ahead.pop_back();
    }
  }
  // The readers that follow the walk.
  bool taken = false;
  bool live = Kx_Is_Live(r);
  bool loading = m.LoadAtUnsorted && in_unsorted;
  uint64_t loaded_from = m.Records;  // the loading met the walk here or earlier
  if (live) {
    int32_t slot = Slot_Of_Word(r.Word);
    for (size_t i = 0; i < m.Joined.size();) {
      const ModelReader& w = m.Joined[i];
      if (w.Slot < 0) {
        loading = true;
        loaded_from = std::max(loaded_from, w.JoinedAt);
        i++;
      } else if (w.Slot == slot) {
        taken = true;
        i++;
      } else {
        End_Joined_Walk(m, w);
        m.Joined[i] = m.Joined.back();
        m.Joined.pop_back();
      }
    }
  } else {
    // A killed record: every walk takes it and goes on.
    taken = !m.Joined.empty();
    for (const ModelReader& w : m.Joined) {
      if (w.Slot < 0) {
        loading = true;
        loaded_from = std::max(loaded_from, w.JoinedAt);
      }
    }
  }
  if (loading) {
    // Inside a run of records of length 0, from where the loading met the walk.
    m.UnsortedRecords += static_cast<uint32_t>(m.Records + r.Count - loaded_from);
    taken = true;
    if (live) {
      Text key = Prefix_Key(Cut_Text(r.Word, MaxWordLength));
      if (Key_Has_Slot(key)) m.UnsortedCount[Prefix_Slot(key)]++;
    }
  }
  m.Records += r.Count;
  if (taken && live) Note_Taken(m, p);
  return taken;
}

bool Model_Slot_Overflows(const RebuildModel& m, int32_t s, bool& max_entries) {
  uint32_t b = m.BucketCount[s];
  uint32_t u = m.UnsortedCount[s];
  max_entries = b > MaxEntries;
  if (max_entries) return true;
  return u > 0 && b + u > MaxExtra;
}

void Model_Finish(RebuildModel& m) {
  for (const ModelReader& w : m.Joined) {
    if (w.Slot >= 0) End_Joined_Walk(m, w);
  }
  m.Joined.clear();
  m.Ahead.clear();
  m.Waiting.clear();
  if (m.Stop == RebuildShortHeader) return;
  if (m.UnsortedRecords > MaxExtra) {
    m.Stop = RebuildLoadOverflow;
  }
  for (int32_t s = 0; s < m.SlotsPresent; s++) {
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

bool Model_Rebuild(const std::vector<uint8_t>& index, KxData& d, RebuildModel& m) {
  Model_Start(m, index, d);
  if (m.Stop != RebuildShortHeader) {
    KxWalk w;
    Kx_Walk_Start(w, d, false);
    KxRecord r;
    while (Kx_Walk_Next(w, d, r)) Model_Step(m, d, r, w.InUnsorted);
  }
  Model_Finish(m);
  return d.Error == DosOk;
}

void Model_Rebuild(const std::vector<uint8_t>& index, const std::vector<uint8_t>& data,
                   RebuildModel& m) {
  KxData d;
  Kx_Data_Of_Image(d, data);
  Model_Rebuild(index, d, m);
  if (m.TakenLive != nullptr) {
    std::sort(m.TakenLive->begin(), m.TakenLive->end());
    m.TakenLive->erase(std::unique(m.TakenLive->begin(), m.TakenLive->end()), m.TakenLive->end());
  }
}
