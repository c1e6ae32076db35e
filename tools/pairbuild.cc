// The words of kxdict init and merge grouped by slot, and the rebuild that lays them out.
#include "tools/pairbuild.h"

#include <cstring>
#include <utility>

#include "common/config.h"
#include "common/pair/names.h"
#include "common/pair/record.h"
#include "tools/dictread.h"
#include "tools/kxdict.h"

// Groups word records by slot and feeds them to a rebuild pass over a pair, which either writes
// the new pair or only counts what would not fit. Grouping comes first, since the pass is handed
// bare pointers into the GroupedWords, which must therefore stay alive and unchanged while it
// runs. Run_Merge_Pass gives up at the first limit broken; Merge_Overflows then repeats the work
// with a writer that keeps nothing, and its counts become the message through Overflow_Text.
void Group_Words(std::string records, GroupedWords& g, size_t known_bytes) {
  const size_t size = records.size();
  // Counting, then placing: the records are grouped slot by slot, each slot's records in
  // their order, so that a bucket's records are side by side.
  auto slot_of = [](const uint8_t* r) {
    // A negative slot means the prefix is not three capital letters; such words share the extra
    // group numbered SlotCount.
    const int32_t s = Slot_Of_Chars(r + 1, r[0]);
    return s < 0 ? static_cast<uint32_t>(SlotCount) : static_cast<uint32_t>(s);
  };
  std::vector<size_t>& first = g.First;
  // One entry for each slot, one for the words without a slot, and one for the end of the last
  // group.
  first.assign(static_cast<size_t>(SlotCount) + 2, 0);
  g.Known.assign(static_cast<size_t>(SlotCount) + 1, 0);
  {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(records.data());
    for (size_t p = 0; p < size; p += 1u + base[p]) {
      const uint32_t s = slot_of(base + p);
      // Bytes are counted one place up, so that the running sum below leaves the start of group s
      // in first[s]: groups of 4, 0 and 6 bytes give 0, 4, 4, 10, and an empty group starts where
      // it ends.
      first[s + 1] += 1u + base[p];
      // Known records come first in the input and both placing passes keep the input order, so
      // they end up at the front of their group and a byte count is enough to tell them apart.
      // known_bytes has to fall between two records.
      if (p < known_bytes) g.Known[s] += 1u + base[p];
    }
  }
  for (size_t s = 1; s < first.size(); s++) first[s] += first[s - 1];
  constexpr uint32_t LetterSlots = 26 * 26;
  constexpr uint32_t Groups = 27;  // A to Z, then the words without a slot
  auto group_start = [&first](uint32_t k) { return first[k * LetterSlots]; };
  std::string by_letter;
  by_letter.resize(size);
  {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(records.data());
    size_t next[Groups];
    for (uint32_t k = 0; k < Groups; k++) next[k] = group_start(k);
    char* to = by_letter.data();
    for (size_t p = 0; p < size;) {
      const size_t n = 1u + base[p];
      // Dividing by 676 leaves the first letter, 0 to 25; the extra group, 17576, gives 26.
      size_t& at = next[slot_of(base + p) / LetterSlots];
      std::memcpy(to + at, base + p, n);
      at += n;
      p += n;
    }
  }
  {
    const uint8_t* from = reinterpret_cast<const uint8_t*>(by_letter.data());
    char* to = records.data();
    // A copy, because the starts in First must survive the placing; the end entry needs no cursor.
    std::vector<size_t> next(first.begin(), first.end() - 1);
    // Stops before the last group: group_start(27) would lie beyond the end of first.
    for (uint32_t k = 0; k + 1 < Groups; k++) {
      for (size_t p = group_start(k), end = group_start(k + 1); p < end;) {
        const size_t n = 1u + from[p];
        size_t& at = next[slot_of(from + p)];
        std::memcpy(to + at, from + p, n);
        at += n;
        p += n;
      }
    }
    // The words without a slot form a single group, already in order and at its final offset, so
    // they are copied back in one block.
    const size_t rest = group_start(Groups - 1);
    std::memcpy(to + rest, from + rest, size - rest);
  }
  g.Records = std::move(records);
}

std::string Run_Merge_Pass(MergePass& p, const GroupedWords& words) {
  p.AddedRecords = reinterpret_cast<const uint8_t*>(words.Records.data());
  p.AddedFirst = words.First.data();
  p.AddedKnown = words.Known.data();
  Rebuild_Whole(p);
  if (p.Stop == RebuildComplete) {
    // Offsets are signed 32-bit numbers.
    if (p.Out.Out.DataSize - HeaderSize > 0x7FFFFFF0u) {
      // The pass itself ended complete, so Stop is changed to agree with the refusal returned
      // here.
      p.Stop = RebuildOverLimit;
      return "the data file would be larger than 2 GiB, beyond what its 32-bit offsets reach";
    }
    return "";
  }
  // StopSlot tells the two limits apart: a slot number means a full bucket, a negative value the
  // unsorted area.
  if (p.Stop == RebuildOverLimit && p.StopSlot >= 0) {
    return "the bucket " + Text_Bytes(Key_Of_Slot(p.StopSlot)) + " would hold " + std::to_string(p.StopCount) +
           " words; a rebuild takes at most " + std::to_string(MaxEntries);
  }
  if (p.Stop == RebuildOverLimit) {
    return "more than " + std::to_string(MaxExtra) +
           " words do not begin with three capital letters; a rebuild keeps at most " +
           std::to_string(MaxExtra) + " of them in the unsorted area";
  }
  // Kx_Merge words this case itself from p.Error and p.Where; here the text only has to be
  // non-empty.
  if (p.Stop == RebuildFailed) return "error " + std::to_string(p.Error);
  return "the pair cannot be read (error 100)";
}

// Calls the steps of the rebuild one by one instead of Rebuild_Whole, so that it can carry on
// after a bucket that is too full.
void Count_Result_Overflows(CountingMergePass& p, const GroupedWords& words, ResultOverflows& o) {
  p.AddedRecords = reinterpret_cast<const uint8_t*>(words.Records.data());
  p.AddedFirst = words.First.data();
  p.AddedKnown = words.Known.data();
  o = ResultOverflows();
  auto failed = [&] {
    o.Failed = true;
    // A failure that left no DOS error is reported as a read fault.
    o.Error = p.Error != DosOk ? p.Error : DosReadFault;
  };
  if (!Rebuild_Copy_Header(p) || !Rebuild_Allocate(p)) return failed();
  Rebuild_Load_Unsorted(p);  // the result's rules take any number of records here
  if (p.Ended) return failed();
  // The words the new unsorted area would hold, counted by the walk that writes them.
  const uint32_t duplicates = p.Duplicates;
  Rebuild_Unsorted_Words(p, [&](const WordBuffer&, bool) {
    o.UnsortedWords++;
    return true;
  });
  // Put back as it was before the walk, since the same walk runs once more at the end for the
  // sizes.
  p.Duplicates = duplicates;
  for (int32_t slot = 0; slot < SlotCount; slot++) {
    if (Rebuild_Prefix(p, slot, Key_Of_Slot(slot))) continue;
    // Only a broken limit can be passed over; after any other stop the counts would be incomplete.
    if (p.Stop != RebuildOverLimit) return failed();
    o.Buckets.push_back({slot, p.StopCount});
    // The pass goes on from the next prefix.
    p.Stop = RebuildGoingOn;
    p.StopSlot = -1;
    p.Ended = false;
  }
  o.DataSize = p.Out.Out.DataSize;
  // The new unsorted area's records (their bytes are what the data file grows by).
  Rebuild_Unsorted_Words(p, [&](const WordBuffer& w, bool) {
    // The length byte counts too: a word of 5 characters adds 6 bytes.
    o.DataSize += 1u + w.Len;
    return true;
  });
}

// To be asked only of a result that has not failed: DataSize is still 0 then, and the unsigned
// subtraction would wrap round to a huge size.
static bool Data_Too_Large(const ResultOverflows& o) { return o.DataSize - HeaderSize > 0x7FFFFFF0u; }

// Counts kinds of limit, not buckets: three buckets too full and 1501 unsorted words make 2.
int Limits_Broken(const ResultOverflows& o) {
  return (o.UnsortedWords > MaxExtra ? 1 : 0) + (o.Buckets.empty() ? 0 : 1) + (Data_Too_Large(o) ? 1 : 0);
}

std::string Overflow_Text(const ResultOverflows& o) {
  std::vector<std::string> parts;
  if (o.UnsortedWords > MaxExtra) {
    parts.push_back(std::to_string(o.UnsortedWords) +
                    " words do not begin with three capital letters; a rebuild keeps at most " +
                    std::to_string(MaxExtra) + " of them in the unsorted area");
  }
  if (o.Buckets.size() == 1) {
    parts.push_back("the bucket " + Text_Bytes(Key_Of_Slot(o.Buckets[0].first)) + " would hold " +
                    std::to_string(o.Buckets[0].second) + " words; a rebuild takes at most " +
                    std::to_string(MaxEntries));
  } else if (!o.Buckets.empty()) {
    std::string s = std::to_string(o.Buckets.size()) + " buckets would hold more than the " +
                    std::to_string(MaxEntries) + " words a rebuild takes in one: ";
    // With 12 such buckets the first 10 are named, followed by "and 2 more".
    for (size_t i = 0; i < o.Buckets.size() && i < NamedBuckets; i++) {
      if (i > 0) s += ", ";
      s += Text_Bytes(Key_Of_Slot(o.Buckets[i].first)) + " " + std::to_string(o.Buckets[i].second);
    }
    if (o.Buckets.size() > NamedBuckets) s += " and " + std::to_string(o.Buckets.size() - NamedBuckets) + " more";
    parts.push_back(s);
  }
  if (Data_Too_Large(o)) {
    parts.push_back("the data file would be larger than 2 GiB, beyond what its 32-bit offsets reach");
  }
  std::string s;
  for (size_t i = 0; i < parts.size(); i++) s += (i == 0 ? "" : "; and ") + parts[i];
  return s;
}

// Needs a pass of its own on the open pair, as the one that wrote stopped at its first limit. A
// failed read shows in o.Failed, which has to be checked before the counts are used.
bool Merge_Overflows(KxDictionary& d, const GroupedWords& words, ResultOverflows& o) {
  DiscardingPairWriter nothing;
  MergeRules rules;
  CountingMergePass p(nothing, rules);
  Rebuild_Start(p, d.Index, d.IndexSize, d.Data, d.DataSize);
  Count_Result_Overflows(p, words, o);
  return true;
}

std::string Empty_Index_Image() { return std::string(IndexFileSize, '\xFF'); }

std::string Empty_Data_Image(const std::string& header) {
  // A header shorter than UnsortedPointerAt is accepted; the resize fills whatever is missing with
  // zeros, the unsorted pointer included.
  std::string d = header.substr(0, UnsortedPointerAt);
  d.resize(HeaderSize, '\0');
  return d;
}
