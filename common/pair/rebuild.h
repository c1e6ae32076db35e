// The rebuild of the dictionary pair: the one pass that reads an old pair and gives a
// new one, as LexOrder runs it, kxdict verify foresees it and kxdict merge makes it.
//
// The pass reads the old index slot by slot and the old data file through a window; it
// loads the unsorted area (every record from 256 + its offset to the end of the file),
// then for each prefix AAA to ZZZ gathers the records of the old bucket (Walk_Bucket) and
// the unsorted words of its key, in that order, sorts the live ones and gives them to its
// writer (common/pair/writer.h), with one index record per slot. The words without a
// bucket of their own are written last, in the order they were read, as the unsorted area.
//
// Its rules (a class the pass is a template over, as it is over its writer, so that no
// call per record is virtual) say what the limits of the tables do:
//   LimitsStop    the first overflow stops the pass with LexOrder's count: more than
//                 MaxExtra records loaded (the count 1501), more than MaxEntries records
//                 gathered from a bucket (3001), or more than MaxExtra in all once the
//                 unsorted words of the prefix are added (the count gathered then);
//   LimitsCount   every overflow is counted and the pass goes on (with a counting writer:
//                 no word is kept); the first is the one LexOrder stops at;
//   LimitsResult  nothing gathered is limited; each word is written once (words added
//                 to the pair, AddedRecords, are gathered with their slot's), and the
//                 pass stops when a bucket would keep more than MaxEntries words or the
//                 unsorted area more than MaxExtra (a merge that a rebuild could not take).
// and they are told what the pass does where a program shows it (LexOrder's progress)
// or keeps it (verify's walks): see QuietRules.
//
// Positions are 32-bit unsigned, as the run computes them: 256 + an offset wraps, and a
// position beyond the end of the file reads nothing. A record of length 0 is a killed
// record: the walks step over it and go on.
#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/dosfile.h"
#include "common/pair/coding.h"
#include "common/pair/limits.h"
#include "common/pair/record.h"
#include "common/pair/walk.h"

// How the pass ended.
enum RebuildStop : uint8_t {
  RebuildGoingOn = 0,   // not ended yet (after the last prefix: ready to finish)
  RebuildComplete,      // the new pair is written
  RebuildShortHeader,   // the data file is shorter than its header (error 100)
  RebuildLoadOverflow,  // more than MaxExtra records in the unsorted area
  RebuildShortIndex,    // the index ends before slot StopSlot (error 100)
  RebuildMaxEntries,    // slot StopSlot gathers more than MaxEntries from its bucket
  RebuildMaxExtra,      // slot StopSlot passes MaxExtra while unsorted words are added
  RebuildOverLimit,     // LimitsResult: more than the result may hold (StopSlot: its bucket)
  RebuildFailed,        // a file operation failed: Error, at the routine Where
};

enum RebuildLimits : uint8_t { LimitsStop, LimitsCount, LimitsResult };

// The rules of LexOrder with nothing shown, and the hooks every rules class has. A
// class of rules derives from it and hides what it does otherwise.
struct QuietRules {
  static constexpr RebuildLimits Limits = LimitsStop;
  // At every 1000th word written into a bucket: the key of the prefix and the share of
  // the old data file read so far, in percent.
  void Thousandth_Word(const Text&, double) {}
  // The records a walk took, from its first to the file position after its last (from
  // == to when it took none): the walk of slot's bucket, or with slot -1 the loading of
  // the unsorted area. Called once for every walk made.
  void Walk_Taken(int32_t, uint32_t, uint32_t) {}
  // Each record (or run of records of length 0) a walk takes, as the walk gives it
  // (common/pair/walk.h: file position, characters, killed, count): of slot's bucket, or
  // with slot -1 of the unsorted area while it is loaded. Not called by the way of an
  // ordered bucket, which only LexOrder's rules with a writer of words take.
  void Record_Taken(int32_t, uint32_t, const uint8_t*, uint32_t, bool, uint32_t) {}
};

// One word buffer of the tables: a length byte and up to 35 characters, laid out as the
// record it is written as. The characters after the word are 0.
struct WordBuffer {
  uint8_t Len;
  uint8_t Ch[MaxWordLength];
};
static_assert(sizeof(WordBuffer) == 36 && offsetof(WordBuffer, Ch) == 1);

// One entry of the sort: the first eight characters as a big-endian number (zeros after
// the end), so that most comparisons need no more, the word, and (LimitsResult) whether
// the pair held it before (then it comes first among equal words).
struct SortItem {
  uint64_t Head;
  const WordBuffer* Word;
  uint32_t Added;
};

inline uint64_t Head_Of(const WordBuffer& w) {
  if (w.Len == 0) return 0;
  uint64_t head;
  std::memcpy(&head, w.Ch, 8);
  if constexpr (std::endian::native == std::endian::little) head = __builtin_bswap64(head);
  if (w.Len < 8) head &= ~uint64_t{0} << (8 * (8 - w.Len));
  return head;
}

// Ascending by character codes as unsigned bytes; on a common beginning the shorter first.
// Equal heads mean equal first characters as far as the shorter word goes, up to eight.
inline int Compare_Items(const SortItem& x, const SortItem& y) {
  if (x.Head != y.Head) return x.Head < y.Head ? -1 : 1;
  const WordBuffer& a = *x.Word;
  const WordBuffer& b = *y.Word;
  const int n = std::min(a.Len, b.Len);
  for (int i = 8; i < n; i++) {
    if (a.Ch[i] != b.Ch[i]) return a.Ch[i] < b.Ch[i] ? -1 : 1;
  }
  return static_cast<int>(a.Len) - static_cast<int>(b.Len);
}
inline bool Item_Less(const SortItem& x, const SortItem& y) { return Compare_Items(x, y) < 0; }
// The same, the pair's own word before an added one when they are equal.
inline bool Item_Less_Known_First(const SortItem& x, const SortItem& y) {
  const int c = Compare_Items(x, y);
  return c != 0 ? c < 0 : x.Added < y.Added;
}

// Copies the n characters at w (cut to 35) into b, the rest of it cleared.
inline void Store_Word(WordBuffer& b, const uint8_t* w, uint32_t n) {
  b.Len = static_cast<uint8_t>(n < static_cast<uint32_t>(MaxWordLength) ? n : MaxWordLength);
  if (b.Len > 0) std::memcpy(b.Ch, w, b.Len);
  std::memset(b.Ch + b.Len, 0, sizeof b.Ch - b.Len);
}
// The same in one move when avail bytes (at least n) can be read at w: the bytes after
// the word come along (every byte of b is defined, and none after Len is ever used).
inline void Store_Word_Fast(WordBuffer& b, const uint8_t* w, uint32_t n, uint32_t avail) {
  if (avail < sizeof b.Ch) {
    Store_Word(b, w, n);
    return;
  }
  b.Len = static_cast<uint8_t>(n < static_cast<uint32_t>(MaxWordLength) ? n : MaxWordLength);
  std::memcpy(b.Ch, w, sizeof b.Ch);
}

// The routines whose work the file operations of the pass belong to, for the I/O-error
// stop's line.
inline constexpr const char* RebuildHeaderWhere = "Copy_Header";
inline constexpr const char* RebuildAllocateWhere = "Allocate_Tables";
inline constexpr const char* RebuildPointerWhere = "Read_Unsorted_Pointer";
inline constexpr const char* RebuildRecordWhere = "Read_Word_Record";
inline constexpr const char* RebuildSlotWhere = "Read_Slot";
inline constexpr const char* RebuildWriteWhere = "Write_Bucket";
inline constexpr const char* RebuildFinishWhere = "Finish_New_Files";

template <class Writer, class Rules>
struct RebuildPass {
  Writer& Out;
  Rules& Rule;
  RebuildPass(Writer& out, Rules& rules) : Out(out), Rule(rules) {}

  // The old pair.
  DataWindow Index;  // the slot records
  DataWindow Data;   // KX_DIC.DAT (its size taken when the pass begins)
  uint8_t Header[HeaderSize] = {};
  int32_t UnsortedOffset = 0;
  uint32_t Limit = 0;        // 256 + UnsortedOffset: where every bucket walk stops
  uint32_t ReadPos = 0;      // the old data file's read position (after the last record read)

  // The old unsorted area, numbered from 1 as the run counts it: the words (cut to 35),
  // the slot of each word's key (-1: none, or killed, or taken by its prefix), and for
  // each slot its words in ascending order (FirstExtra[slot], then NextExtra[i]; 0 ends).
  std::vector<WordBuffer> Extras;
  std::vector<int32_t> ExtraSlot;
  std::vector<uint32_t> FirstExtra;
  std::vector<uint32_t> NextExtra;
  uint32_t ExtraCount = 0;   // records loaded (killed ones included)

  // One prefix: the live words of its old bucket, and the sort.
  std::vector<WordBuffer> BucketWords;
  std::vector<WordBuffer> AddedWords;  // LimitsResult: the added words of the prefix
  std::vector<SortItem> Order;
  std::vector<SortItem> Merge;
  uint32_t EntryCount = 0;   // records gathered for the prefix (killed ones included)
  uint32_t LiveCount = 0;    // live words among them: Order[0..LiveCount-1]
  uint32_t LiveBucketCount = 0;

  // Words added to the pair (LimitsResult): records back to back (a length byte of 1 to
  // 35, the characters), grouped by slot: those of slot s in [AddedFirst[s],
  // AddedFirst[s + 1]), the words without a bucket in [AddedFirst[SlotCount],
  // AddedFirst[SlotCount + 1]).
  // AddedKnown (when given): the bytes at the start of each group that are words the
  // pair holds already (its own, not counted in NewWords).
  const uint8_t* AddedRecords = nullptr;
  const size_t* AddedFirst = nullptr;
  const size_t* AddedKnown = nullptr;

  // Figures.
  int32_t WordsProcessed = 0;  // records written (32-bit, as the run counts them)
  uint32_t Buckets = 0;        // buckets that received words
  uint32_t BucketWordCount = 0;
  uint32_t UnsortedWordCount = 0;
  uint32_t PairWords = 0;      // live records of the old pair gathered (buckets and unsorted area)
  uint32_t Duplicates = 0;     // LimitsResult: words dropped because an equal one came first
  uint32_t NewWords = 0;       // LimitsResult: words written that the pair did not hold
  // LimitsCount: by slot, the records its walk gathers and its unsorted records.
  std::vector<uint32_t> BucketCount;
  std::vector<uint32_t> UnsortedCount;

  // How it ended: the first stop met (LimitsCount goes on after it).
  RebuildStop Stop = RebuildGoingOn;
  int32_t StopSlot = -1;
  uint32_t StopCount = 0;  // the count that went over the limit
  uint16_t StopLimit = 0;
  int Error = DosOk;
  const char* Where = nullptr;
  bool Ended = false;  // the pass cannot go on (a stop of LimitsStop, an error, the index's end)
};

// ---------------------------------------------------------------------------------
// The steps, in the order of a run. Each returns false once the pass has ended
// (p.Stop tells how).

template <class W, class R>
bool Rebuild_Fail(RebuildPass<W, R>& p, int error, const char* where) {
  p.Ended = true;
  p.Stop = RebuildFailed;
  p.Error = error;
  p.Where = where;
  return false;
}

// A stop of the tables. LimitsCount notes the first and goes on.
template <class W, class R>
bool Rebuild_Overflow(RebuildPass<W, R>& p, RebuildStop stop, int32_t slot, uint32_t count,
                      uint16_t limit) {
  if (p.Stop == RebuildGoingOn) {
    p.Stop = stop;
    p.StopSlot = slot;
    p.StopCount = count;
    p.StopLimit = limit;
  }
  if (R::Limits != LimitsCount) p.Ended = true;
  return R::Limits == LimitsCount;
}

// Sets the pass up on the open old pair: the data file's first data_size bytes.
template <class W, class R>
void Rebuild_Start(RebuildPass<W, R>& p, DosFile& index, uint32_t index_size, DosFile& data,
                   uint32_t data_size) {
  Window_Of_File(p.Index, index, index_size);
  Window_Of_File(p.Data, data, data_size);
}
// The same on images of the two files.
template <class W, class R>
void Rebuild_Start_On_Images(RebuildPass<W, R>& p, const uint8_t* index, size_t index_size,
                             const uint8_t* data, size_t data_size) {
  Window_Of_Image(p.Index, index, index_size);
  Window_Of_Image(p.Data, data, data_size);
}

// The first 256 bytes of the old data file become those of the new one.
template <class W, class R>
bool Rebuild_Copy_Header(RebuildPass<W, R>& p) {
  uint32_t got = 0;
  const uint8_t* h = Window_Bytes(p.Data, 0, HeaderSize, got);
  if (p.Data.Error != DosOk) return Rebuild_Fail(p, p.Data.Error, RebuildHeaderWhere);
  if (got != HeaderSize) {
    Rebuild_Fail(p, DosReadFault, RebuildHeaderWhere);
    p.Stop = RebuildShortHeader;
    return false;
  }
  std::memcpy(p.Header, h, HeaderSize);
  p.ReadPos = HeaderSize;
  int e = p.Out.Header(p.Header);
  if (e != DosOk) return Rebuild_Fail(p, e, RebuildHeaderWhere);
  return true;
}

// The tables, once, before the rounds: nothing is allocated inside them (but for
// LimitsResult, whose tables grow with what it is given).
template <class W, class R>
bool Rebuild_Allocate(RebuildPass<W, R>& p) {
  try {
    p.FirstExtra.assign(SlotCount, 0);
    if constexpr (R::Limits == LimitsCount) {
      p.BucketCount.assign(SlotCount, 0);
      p.UnsortedCount.assign(SlotCount, 0);
    }
    if constexpr (W::WantsWords) {
      p.Extras.reserve(MaxExtra + 1u);
      p.ExtraSlot.reserve(MaxExtra + 1u);
      p.NextExtra.reserve(MaxExtra + 1u);
      p.BucketWords.resize(MaxEntries + 1u);
      p.Order.resize(MaxEntries + 1u);
      p.Merge.resize(MaxEntries + 1u);
    }
    p.Extras.resize(1);  // element 0 is not used
    p.ExtraSlot.resize(1);
    p.NextExtra.resize(1);
  } catch (const std::bad_alloc&) {
    return Rebuild_Fail(p, DosHeapExhausted, RebuildAllocateWhere);
  }
  return true;
}

// Loads the old unsorted area: every record from 256 + its offset to the end of the file.
template <class W, class R>
bool Rebuild_Load_Unsorted(RebuildPass<W, R>& p) {
  uint32_t got = 0;
  const uint8_t* b = Window_Bytes(p.Data, UnsortedPointerAt, 4, got);
  if (p.Data.Error != DosOk) return Rebuild_Fail(p, p.Data.Error, RebuildPointerWhere);
  if (got != 4) return Rebuild_Fail(p, DosReadFault, RebuildPointerWhere);
  p.UnsortedOffset = Unsorted_Offset_Of(b);
  p.Limit = HeaderSize + static_cast<uint32_t>(p.UnsortedOffset);
  const uint32_t start = p.Limit;
  uint32_t taken_end = start;
  bool stopped = false;
  Walk_Unsorted_Area(p.Data, start, p.ReadPos,
                     [&](uint32_t pos, const uint8_t* w, uint32_t chars, uint32_t, bool killed,
                         uint32_t count) {
    if constexpr (R::Limits == LimitsStop) {
      if (p.ExtraCount + count > MaxExtra) {
        Rebuild_Overflow(p, RebuildLoadOverflow, -1, MaxExtra + 1u, MaxExtra);
        stopped = true;
        return false;
      }
    } else if constexpr (R::Limits == LimitsCount) {
      if (p.ExtraCount <= MaxExtra && p.ExtraCount + count > MaxExtra) {
        Rebuild_Overflow(p, RebuildLoadOverflow, -1, MaxExtra + 1u, MaxExtra);
      }
    }
    taken_end = w == nullptr ? pos + count : pos + 1 + chars;
    p.ExtraCount += count;
    p.Rule.Record_Taken(-1, pos, w, chars, killed, count);
    if (w == nullptr) {
      // Records of length 0: killed, of no prefix. Only counted where no word is kept.
      if constexpr (W::WantsWords) {
        WordBuffer empty{};
        p.Extras.insert(p.Extras.end(), count, empty);
        p.ExtraSlot.insert(p.ExtraSlot.end(), count, -1);
      }
      return true;
    }
    // A killed word belongs to no prefix; a word is cut to 35 as it is loaded, and one
    // whose first 35 characters are 0xFF is killed from then on.
    const uint32_t kept = chars < static_cast<uint32_t>(MaxWordLength) ? chars : MaxWordLength;
    const bool dead = killed || Chars_Killed(w, kept);
    const int32_t slot = dead ? -1 : Slot_Of_Chars(w, kept);
    if constexpr (R::Limits == LimitsCount) {
      if (slot >= 0) p.UnsortedCount[static_cast<size_t>(slot)]++;
    }
    if (!dead) p.PairWords++;
    if constexpr (W::WantsWords) {
      WordBuffer& x = p.Extras.emplace_back();
      Store_Word(x, w, chars);
      p.ExtraSlot.push_back(slot);
    }
    return true;
  });
  if (p.Data.Error != DosOk) return Rebuild_Fail(p, p.Data.Error, RebuildRecordWhere);
  p.Rule.Walk_Taken(-1, start, taken_end);
  if (stopped) return false;
  // Chains built from the last word back, so each runs in ascending order.
  if constexpr (W::WantsWords) {
    const uint32_t stored = static_cast<uint32_t>(p.Extras.size() - 1);
    p.NextExtra.assign(stored + 1, 0);
    for (uint32_t i = stored; i >= 1; i--) {
      const int32_t slot = p.ExtraSlot[i];
      if (slot < 0) continue;
      p.NextExtra[i] = p.FirstExtra[static_cast<size_t>(slot)];
      p.FirstExtra[static_cast<size_t>(slot)] = i;
    }
  }
  return true;
}

// Puts the live entries gathered in Order[0..LiveCount-1] in order. An old bucket is
// normally sorted already: then only the other words are sorted and merged into it.
template <class W, class R>
void Rebuild_Sort(RebuildPass<W, R>& p) {
  auto less = [](const SortItem& x, const SortItem& y) {
    if constexpr (R::Limits == LimitsResult) return Item_Less_Known_First(x, y);
    return Item_Less(x, y);
  };
  SortItem* o = p.Order.data();
  const uint32_t live = p.LiveCount, m = p.LiveBucketCount;
  bool bucket_sorted = true;
  for (uint32_t i = 1; i < m && bucket_sorted; i++) bucket_sorted = !less(o[i], o[i - 1]);
  if (!bucket_sorted) {
    std::sort(o, o + live, less);
    return;
  }
  if (m == live) return;
  std::sort(o + m, o + live, less);
  SortItem* out = p.Merge.data();
  uint32_t a = 0, b = m, k = 0;
  while (a < m && b < live) out[k++] = less(o[b], o[a]) ? o[b++] : o[a++];
  while (a < m) out[k++] = o[a++];
  while (b < live) out[k++] = o[b++];
  std::copy(out, out + live, o);
}

template <class W, class R>
inline void Rebuild_Add_Item(RebuildPass<W, R>& p, const WordBuffer& w, uint32_t added) {
  if constexpr (R::Limits == LimitsResult) {
    if (p.LiveCount == p.Order.size()) {
      p.Order.resize(p.Order.size() * 2 + 16);
      p.Merge.resize(p.Order.size());
    }
  }
  p.Order[p.LiveCount++] = SortItem{Head_Of(w), &w, added};
}

// Unsigned bytes over the shorter length, then the shorter first: two records of at
// most 35 characters, each with 40 bytes that may be read after its length byte.
inline int Compare_Records(const uint8_t* a, const uint8_t* b) {
  const uint32_t n = a[0] < b[0] ? a[0] : b[0];
  for (uint32_t i = 0; i < n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + 1 + i, 8);
    std::memcpy(&y, b + 1 + i, 8);
    if constexpr (std::endian::native == std::endian::little) {
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
    }
    if (n - i < 8) {
      const uint64_t keep = ~uint64_t{0} << (8 * (8 - (n - i)));
      x &= keep;
      y &= keep;
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return static_cast<int>(a[0]) - static_cast<int>(b[0]);
}

// The rounds' usual case, a prefix with no unsorted word whose old bucket is in order:
// its live records go straight from the old data file into the writer's room, as they
// are (cut to 35 characters), with no table between; they are what the sort would
// write. Returns 1 when the bucket was written so, 0 when it is not in order (nothing
// written: the prefix takes the general way), -1 when the pass ended.
template <class W, class R>
int Rebuild_Ordered_Bucket(RebuildPass<W, R>& p, int32_t slot, const Text& key, uint32_t start) {
  int e = DosOk;
  // Room for every record as a word buffer, and for reading 40 bytes after the last.
  uint8_t* room = p.Out.Room(MaxEntries * static_cast<uint32_t>(sizeof(WordBuffer)) + 8, e);
  if (room == nullptr) {
    Rebuild_Fail(p, e, RebuildWriteWhere);
    return -1;
  }
  // Kept in locals while the walk goes on (the room's bytes may stand for anything).
  uint32_t used = 0, records = 0, taken_end = start, entries = 0;
  uint64_t prev_head = 0;
  const uint8_t* prev = nullptr;
  bool stopped = false, ordered = true;
  Walk_Bucket(p.Data, start, p.Limit, key.Ch, p.ReadPos,
              [&](uint32_t pos, const uint8_t* w, uint32_t chars, uint32_t avail, bool killed,
                  uint32_t count) __attribute__((always_inline)) {
    entries += count;
    taken_end = w == nullptr ? pos + count : pos + 1 + chars;
    if (entries > MaxEntries) {
      stopped = true;
      return false;
    }
    if (killed) return true;
    const uint32_t n = chars < static_cast<uint32_t>(MaxWordLength) ? chars : MaxWordLength;
    uint8_t* r = room + used;
    if (avail >= static_cast<uint32_t>(MaxWordLength)) {
      std::memcpy(r + 1, w, MaxWordLength);
    } else {
      std::memset(r + 1, 0, MaxWordLength);
      std::memcpy(r + 1, w, n);
    }
    r[0] = static_cast<uint8_t>(n);
    // In order: its first eight characters, then (when they agree) the rest.
    uint64_t head;
    std::memcpy(&head, r + 1, 8);
    if constexpr (std::endian::native == std::endian::little) head = __builtin_bswap64(head);
    if (n < 8) head &= ~uint64_t{0} << (8 * (8 - n));
    if (prev != nullptr && (head < prev_head || (head == prev_head && Compare_Records(prev, r) > 0))) {
      ordered = false;
      return false;
    }
    prev = r;
    prev_head = head;
    used += 1 + n;
    records++;
    return true;
  });
  p.EntryCount = entries;
  if (p.Data.Error != DosOk) {
    Rebuild_Fail(p, p.Data.Error, RebuildRecordWhere);
    return -1;
  }
  if (stopped) {
    Rebuild_Overflow(p, RebuildMaxEntries, slot, MaxEntries + 1u, MaxEntries);
    p.Rule.Walk_Taken(slot, start, taken_end);
    return -1;
  }
  if (!ordered) {
    p.EntryCount = 0;
    return 0;
  }
  p.Rule.Walk_Taken(slot, start, taken_end);
  p.Out.Slot(slot, p.EntryCount > 0);
  p.Out.Wrote(used, records);
  const uint32_t before = static_cast<uint32_t>(p.WordsProcessed);
  p.WordsProcessed = static_cast<int32_t>(before + records);
  // Every 1000th word shows the same text, the read position being where it is.
  if (before / 1000 != static_cast<uint32_t>(p.WordsProcessed) / 1000) {
    const double pct = static_cast<double>(p.ReadPos) * 100 / static_cast<double>(p.Data.Size);
    p.Rule.Thousandth_Word(key, pct);
  }
  p.PairWords += records;
  if (records > 0) {
    p.Buckets++;
    p.BucketWordCount += records;
  }
  return 1;
}

// One prefix: its old bucket and unsorted words gathered, sorted and written, with its
// index record. key: the prefix's three letters (Key_Of_Slot(slot)).
template <class W, class R>
bool Rebuild_Prefix(RebuildPass<W, R>& p, int32_t slot, const Text& key) {
  const uint32_t at = 4 * static_cast<uint32_t>(slot);
  uint32_t got = 0;
  const uint8_t* rec = Window_Bytes(p.Index, at, 4, got);
  if (p.Index.Error != DosOk) return Rebuild_Fail(p, p.Index.Error, RebuildSlotWhere);
  if (got != 4) {
    // LexOrder reads the slot record, and the short read is its I/O-error stop.
    if (p.Stop == RebuildGoingOn || R::Limits != LimitsCount) {
      p.Stop = RebuildShortIndex;
      p.StopSlot = slot;
    }
    p.Error = DosReadFault;
    p.Where = RebuildSlotWhere;
    p.Ended = true;
    return false;
  }
  const int32_t offset = Get_I32(rec);
  p.EntryCount = 0;
  p.LiveCount = 0;
  if constexpr (R::Limits == LimitsStop && W::WantsWords) {
    if (offset != -1 && p.FirstExtra[static_cast<size_t>(slot)] == 0) {
      const int done = Rebuild_Ordered_Bucket(p, slot, key, HeaderSize + static_cast<uint32_t>(offset));
      if (done != 0) return done > 0;
    }
  }
  uint32_t bucket_words = 0;
  bool stopped = false;
  if (offset != -1) {
    const uint32_t start = HeaderSize + static_cast<uint32_t>(offset);
    uint32_t taken_end = start;
    Walk_Bucket(p.Data, start, p.Limit, key.Ch, p.ReadPos,
                [&](uint32_t pos, const uint8_t* w, uint32_t chars, uint32_t avail, bool killed,
                    uint32_t count) {
      p.EntryCount += count;
      taken_end = w == nullptr ? pos + count : pos + 1 + chars;
      if constexpr (R::Limits == LimitsStop) {
        if (p.EntryCount > MaxEntries) {
          Rebuild_Overflow(p, RebuildMaxEntries, slot, MaxEntries + 1u, MaxEntries);
          stopped = true;
          return false;
        }
      }
      p.Rule.Record_Taken(slot, pos, w, chars, killed, count);
      if constexpr (W::WantsWords) {
        if (!killed) {
          if constexpr (R::Limits == LimitsResult) {
            if (bucket_words == p.BucketWords.size()) p.BucketWords.resize(p.BucketWords.size() * 2 + 16);
          }
          Store_Word_Fast(p.BucketWords[bucket_words++], w, chars, avail);
        }
      }
      return true;
    });
    if (p.Data.Error != DosOk) return Rebuild_Fail(p, p.Data.Error, RebuildRecordWhere);
    p.Rule.Walk_Taken(slot, start, taken_end);
    if (stopped) return false;
  }
  // The live words of the bucket take part in the sort; killed ones are never written.
  p.PairWords += bucket_words;
  if constexpr (W::WantsWords) {
    for (uint32_t i = 0; i < bucket_words; i++) Rebuild_Add_Item(p, p.BucketWords[i], 0);
  }
  p.LiveBucketCount = p.LiveCount;
  if constexpr (R::Limits == LimitsCount) {
    // Past the limits the counts go on; the stops are those the run would meet.
    const uint32_t b = p.EntryCount, u = p.UnsortedCount[static_cast<size_t>(slot)];
    p.BucketCount[static_cast<size_t>(slot)] = b;
    if (b > MaxEntries) {
      Rebuild_Overflow(p, RebuildMaxEntries, slot, MaxEntries + 1u, MaxEntries);
    } else if (u > 0 && b + u > MaxExtra) {
      Rebuild_Overflow(p, RebuildMaxExtra, slot, std::max<uint32_t>(b + 1, MaxExtra + 1u), MaxExtra);
    }
    p.EntryCount = b + u;
  }
  // The unsorted words of the key, in the order they were read.
  if constexpr (W::WantsWords) {
    for (uint32_t i = p.FirstExtra[static_cast<size_t>(slot)]; i != 0; i = p.NextExtra[i]) {
      p.EntryCount++;
      if constexpr (R::Limits == LimitsStop) {
        // The limit counts the whole prefix, the old bucket's words included.
        if (p.EntryCount > MaxExtra) {
          Rebuild_Overflow(p, RebuildMaxExtra, slot, p.EntryCount, MaxExtra);
          return false;
        }
      }
      Rebuild_Add_Item(p, p.Extras[i], 0);
      p.ExtraSlot[i] = -1;  // taken: no later prefix takes it, and it is not written again
    }
  }
  // The words added to the pair (LimitsResult).
  if constexpr (R::Limits == LimitsResult && W::WantsWords) {
    if (p.AddedRecords != nullptr) {
      const size_t from = p.AddedFirst[slot], to = p.AddedFirst[slot + 1];
      size_t n = 0;
      for (size_t q = from; q < to; q += 1u + p.AddedRecords[q]) n++;
      if (p.AddedWords.size() < n) p.AddedWords.resize(n);
      n = 0;
      const size_t known_end = from + (p.AddedKnown != nullptr ? p.AddedKnown[slot] : 0);
      for (size_t q = from; q < to; q += 1u + p.AddedRecords[q]) {
        WordBuffer& w = p.AddedWords[n++];
        Store_Word(w, p.AddedRecords + q + 1, p.AddedRecords[q]);
        p.EntryCount++;
        Rebuild_Add_Item(p, w, q < known_end ? 0u : 1u);
      }
    }
  }
  if constexpr (W::WantsWords) {
    if (p.LiveCount > 1) Rebuild_Sort(p);
    p.Out.Slot(slot, p.EntryCount > 0);
    // The records go into the writer's room a word buffer at a time: a buffer is laid out
    // as its record, and the bytes after the word are overwritten by the next one.
    constexpr uint32_t Chunk = 4096;
    const WordBuffer* last = nullptr;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < p.LiveCount;) {
      const uint32_t n = std::min(p.LiveCount - i, Chunk);
      int e = DosOk;
      uint8_t* room = p.Out.Room(n * sizeof(WordBuffer), e);
      if (room == nullptr) return Rebuild_Fail(p, e, RebuildWriteWhere);
      uint32_t used = 0, records = 0;
      for (const uint32_t end = i + n; i < end; i++) {
        const SortItem& item = p.Order[i];
        const WordBuffer& w = *item.Word;
        if constexpr (R::Limits == LimitsResult) {
          // Each word once: the first of equal words (the pair's own, when it held it).
          if (last != nullptr && last->Len == w.Len && std::memcmp(last->Ch, w.Ch, w.Len) == 0) {
            p.Duplicates++;
            continue;
          }
          last = &w;
          if (++kept > MaxEntries) {
            uint32_t more = 0;  // the words the bucket would keep in all
            for (uint32_t j = i + 1; j < p.LiveCount; j++) {
              const WordBuffer& v = *p.Order[j].Word;
              const WordBuffer& u = *p.Order[j - 1].Word;
              if (!(u.Len == v.Len && std::memcmp(u.Ch, v.Ch, v.Len) == 0)) more++;
            }
            p.Stop = RebuildOverLimit;
            p.StopSlot = slot;
            p.StopCount = kept + more;
            p.StopLimit = MaxEntries;
            p.Ended = true;
            return false;
          }
          if (item.Added != 0) p.NewWords++;
        }
        std::memcpy(room + used, &w, sizeof w);
        used += 1u + w.Len;
        records++;
        p.WordsProcessed = static_cast<int32_t>(static_cast<uint32_t>(p.WordsProcessed) + 1u);
        if (p.WordsProcessed % 1000 == 0) {
          const double pct = static_cast<double>(p.ReadPos) * 100 / static_cast<double>(p.Data.Size);
          p.Rule.Thousandth_Word(key, pct);
        }
      }
      p.Out.Wrote(used, records);
    }
    if (p.LiveCount > 0 && (R::Limits != LimitsResult || kept > 0)) {
      p.Buckets++;
      p.BucketWordCount += R::Limits == LimitsResult ? kept : p.LiveCount;
    }
  }
  return true;
}

// The words without a bucket of their own, in the order they are written as the new
// unsorted area: the old unsorted area's that no prefix took (killed ones left out); for
// LimitsResult each word once, the pair's own first, then the added ones. visit(w, added)
// returns false to end the walk. Returns false when visit did.
template <class W, class R, class Visit>
bool Rebuild_Unsorted_Words(RebuildPass<W, R>& p, Visit&& visit) {
  std::unordered_set<std::string_view> seen;
  auto once = [&](const uint8_t* ch, uint8_t len) {
    if constexpr (R::Limits != LimitsResult) return true;
    if (seen.insert(std::string_view(reinterpret_cast<const char*>(ch), len)).second) return true;
    p.Duplicates++;
    return false;
  };
  for (size_t i = 1; i < p.Extras.size(); i++) {
    const WordBuffer& w = p.Extras[i];
    // Taken by a prefix, killed, or (cut to 35) all 0xFF: not written. One of a slot not
    // yet taken (before the rounds) is its prefix's: it is not among these words either.
    if (p.ExtraSlot[i] >= 0) continue;
    if (Chars_Killed(w.Ch, w.Len) || Slot_Of_Chars(w.Ch, w.Len) >= 0) continue;
    if (once(w.Ch, w.Len) && !visit(w, false)) return false;
  }
  if (R::Limits == LimitsResult && p.AddedRecords != nullptr) {
    WordBuffer w;
    const size_t from = p.AddedFirst[SlotCount];
    const size_t known_end = from + (p.AddedKnown != nullptr ? p.AddedKnown[SlotCount] : 0);
    for (size_t q = from; q < p.AddedFirst[SlotCount + 1]; q += 1u + p.AddedRecords[q]) {
      if (!once(p.AddedRecords + q + 1, p.AddedRecords[q])) continue;
      Store_Word(w, p.AddedRecords + q + 1, p.AddedRecords[q]);
      if (!visit(w, q >= known_end)) return false;
    }
  }
  return true;
}

// LimitsResult, before the rounds: more words without a bucket than the unsorted area of
// a rebuilt pair may hold (MaxExtra) end the pass at once.
template <class W, class R>
bool Rebuild_Check_Unsorted_Words(RebuildPass<W, R>& p) {
  uint32_t n = 0;
  const uint32_t duplicates = p.Duplicates;
  bool fits = Rebuild_Unsorted_Words(p, [&](const WordBuffer&, bool) { return ++n <= MaxExtra; });
  p.Duplicates = duplicates;
  if (fits) return true;
  p.Stop = RebuildOverLimit;
  p.StopSlot = -1;
  p.StopCount = n;
  p.StopLimit = MaxExtra;
  p.Ended = true;
  return false;
}

// The words without a bucket of their own become the new unsorted area, which the new
// unsorted-area offset then names; the writer completes the pair.
template <class W, class R>
bool Rebuild_Finish(RebuildPass<W, R>& p) {
  int e = p.Out.Unsorted_Start();
  if (e != DosOk) return Rebuild_Fail(p, e, RebuildFinishWhere);
  if constexpr (W::WantsWords) {
    Rebuild_Unsorted_Words(p, [&](const WordBuffer& w, bool added) {
      e = p.Out.Record(w.Ch, w.Len);
      if (e != DosOk) return false;
      p.WordsProcessed = static_cast<int32_t>(static_cast<uint32_t>(p.WordsProcessed) + 1u);
      p.UnsortedWordCount++;
      if (added) p.NewWords++;
      return true;
    });
    if (e != DosOk) return Rebuild_Fail(p, e, RebuildFinishWhere);
  }
  e = p.Out.Finish();
  if (e != DosOk) return Rebuild_Fail(p, e, RebuildFinishWhere);
  p.Stop = RebuildComplete;
  return true;
}

// The whole pass without a program's console: the steps in turn, each prefix AAA to ZZZ.
// LimitsCount goes on past an overflow to the end of the index. Returns p.Stop.
template <class W, class R>
RebuildStop Rebuild_Whole(RebuildPass<W, R>& p) {
  if (!Rebuild_Copy_Header(p) || !Rebuild_Allocate(p)) return p.Stop;
  Rebuild_Load_Unsorted(p);
  if (R::Limits == LimitsResult && !p.Ended) Rebuild_Check_Unsorted_Words(p);
  // One key, stepped on to the next prefix each round (a Text made per slot would cost more
  // than a small pass's rounds).
  Text key = Key_Of_Slot(0);
  for (int32_t slot = 0; slot < SlotCount && !p.Ended; slot++) {
    if (slot > 0) Next_Slot_Key(key);
    Rebuild_Prefix(p, slot, key);
  }
  if (!p.Ended && p.Stop == RebuildGoingOn) Rebuild_Finish(p);
  return p.Stop;
}
