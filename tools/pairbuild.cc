// Laying out a dictionary pair as a rebuild leaves it.
#include "tools/pairbuild.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "common/dict.h"
#include "common/text.h"

namespace {

// The slot of a record's word, or SlotCount when its prefix is not three capital letters.
inline uint32_t Slot_Of_Record(const uint8_t* r) {
  uint8_t len = r[0];
  uint8_t k[3];
  for (int i = 0; i < 3; i++) k[i] = i < len ? r[1 + i] : 'A';
  for (uint8_t c : k) {
    if (c < 'A' || c > 'Z') return static_cast<uint32_t>(SlotCount);
  }
  return static_cast<uint32_t>(k[0] - 'A') * 676u + static_cast<uint32_t>(k[1] - 'A') * 26u +
         static_cast<uint32_t>(k[2] - 'A');
}

// Characters 4 to 11 of a word as a big-endian number, 0 for the missing ones. Words of
// one bucket share their first three characters (or are a beginning of them, and then
// they sort first), and no stored word holds the code 0, so a smaller number means the
// smaller word; equal numbers need the whole comparison.
inline uint64_t Sort_Key(const uint8_t* r) {
  uint8_t len = r[0];
  uint64_t k = 0;
  for (int i = 3; i < 11; i++) k = (k << 8) | (i < len ? r[1 + i] : 0u);
  return k;
}

struct Keyed {
  uint64_t Key;
  size_t At;  // position of the record
};

// Unsigned bytes over the shorter length, then the shorter first (as Compare_Text).
inline int Compare_Records(const uint8_t* a, const uint8_t* b) {
  size_t n = std::min(a[0], b[0]);
  int c = std::memcmp(a + 1, b + 1, n);
  if (c != 0) return c;
  return static_cast<int>(a[0]) - static_cast<int>(b[0]);
}

void Put_Long(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) out[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Append_Long(std::string& out, uint32_t v) {
  char b[4];
  for (int i = 0; i < 4; i++) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  out.append(b, 4);
}

}  // namespace

std::string Build_Pair(std::string records, const std::string& header,
                       const std::vector<bool>& gathered, BuiltPair& out, size_t known_bytes) {
  out = BuiltPair{};
  const size_t size = records.size();

  // Counting, then placing: the records are grouped slot by slot, each slot's records in
  // their order. A bucket's records are then side by side, so that sorting it reads a few
  // kilobytes instead of records spread over the whole list. The placing goes by the first
  // letter into a second buffer, then letter by letter by slot back into the first: each
  // pass writes to a few hundred places at a time, not to all 17576 at once.
  // The grouping keeps the order of the records within a slot, so each slot's known
  // records stand first in its place: known[s] bytes of them.
  std::vector<size_t> first(static_cast<size_t>(SlotCount) + 2, 0);
  std::vector<size_t> known(static_cast<size_t>(SlotCount) + 1, 0);
  {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(records.data());
    for (size_t p = 0; p < size; p += 1u + base[p]) {
      const uint32_t s = Slot_Of_Record(base + p);
      first[s + 1] += 1u + base[p];
      if (p < known_bytes) known[s] += 1u + base[p];
    }
  }
  for (size_t s = 1; s < first.size(); s++) first[s] += first[s - 1];
  constexpr uint32_t LetterSlots = 26 * 26;
  constexpr uint32_t Groups = 27;  // A to Z, then the words without a slot
  auto group_of = [](uint32_t slot) { return slot / LetterSlots; };
  auto group_start = [&first](uint32_t g) { return first[g * LetterSlots]; };
  std::string by_letter;
  by_letter.resize(size);
  {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(records.data());
    size_t next[Groups];
    for (uint32_t g = 0; g < Groups; g++) next[g] = group_start(g);
    char* to = by_letter.data();
    for (size_t p = 0; p < size;) {
      const size_t n = 1u + base[p];
      size_t& at = next[group_of(Slot_Of_Record(base + p))];
      std::memcpy(to + at, base + p, n);
      at += n;
      p += n;
    }
  }
  {
    const uint8_t* from = reinterpret_cast<const uint8_t*>(by_letter.data());
    char* to = records.data();
    std::vector<size_t> next(first.begin(), first.end() - 1);
    for (uint32_t g = 0; g + 1 < Groups; g++) {
      for (size_t p = group_start(g), end = group_start(g + 1); p < end;) {
        const size_t n = 1u + from[p];
        size_t& at = next[Slot_Of_Record(from + p)];
        std::memcpy(to + at, from + p, n);
        at += n;
        p += n;
      }
    }
    const size_t rest = group_start(Groups - 1);
    std::memcpy(to + rest, from + rest, size - rest);
  }
  std::string().swap(by_letter);
  const std::string& grouped_bytes = records;
  const uint8_t* grouped = reinterpret_cast<const uint8_t*>(grouped_bytes.data());

  // The words without a slot: once each, in their order, at most MaxExtra.
  std::vector<size_t> unsorted;
  {
    std::unordered_set<std::string_view> seen;
    for (size_t p = first[SlotCount]; p < first[SlotCount + 1]; p += 1u + grouped[p]) {
      const char* r = grouped_bytes.data() + p;
      if (!seen.insert(std::string_view(r + 1, static_cast<uint8_t>(r[0]))).second) {
        out.Duplicates++;
        continue;
      }
      if (p >= first[SlotCount] + known[SlotCount]) out.NewWords++;
      if (unsorted.size() == PairMaxUnsortedWords) {
        return "more than " + std::to_string(PairMaxUnsortedWords) +
               " words do not begin with three capital letters; a rebuild keeps at most " +
               std::to_string(PairMaxUnsortedWords) + " of them in the unsorted area";
      }
      unsorted.push_back(p);
    }
  }

  out.Index.reserve(IndexFileSize);
  out.Data.reserve(HeaderSize + size + sizeof MarkerPadRecord);
  out.Data.assign(header, 0, std::min<size_t>(header.size(), 252));
  out.Data.resize(HeaderSize, '\0');

  std::vector<Keyed> bucket;
  for (int32_t slot = 0; slot < SlotCount; slot++) {
    const size_t a = first[static_cast<size_t>(slot)], b = first[static_cast<size_t>(slot) + 1];
    const uint32_t here = static_cast<uint32_t>(out.Data.size() - HeaderSize);
    if (a == b) {
      bool took = !gathered.empty() && gathered[static_cast<size_t>(slot)];
      Append_Long(out.Index, took ? here : 0xFFFFFFFFu);
      continue;
    }
    bucket.clear();
    for (size_t p = a; p < b; p += 1u + grouped[p]) bucket.push_back({Sort_Key(grouped + p), p});
    // Equal words by their place, so that the first of them is a known one when there is
    // one (the bytes written are the same either way).
    std::sort(bucket.begin(), bucket.end(), [grouped](const Keyed& x, const Keyed& y) {
      if (x.Key != y.Key) return x.Key < y.Key;
      int c = Compare_Records(grouped + x.At, grouped + y.At);
      return c != 0 ? c < 0 : x.At < y.At;
    });
    uint32_t kept = 0;
    const uint8_t* last = nullptr;
    const size_t known_end = a + known[static_cast<size_t>(slot)];
    for (const Keyed& k : bucket) {
      const uint8_t* r = grouped + k.At;
      if (last != nullptr && Compare_Records(last, r) == 0) {
        out.Duplicates++;
        continue;
      }
      last = r;
      kept++;
      if (k.At >= known_end) out.NewWords++;
    }
    if (kept > PairMaxBucketWords) {
      std::string key(reinterpret_cast<const char*>(grouped + bucket[0].At + 1),
                      std::min<size_t>(3, grouped[bucket[0].At]));
      key = Text_Bytes(Prefix_Key(Text_Of(key)));
      return "the bucket " + key + " would hold " + std::to_string(kept) +
             " words; a rebuild takes at most " + std::to_string(PairMaxBucketWords);
    }
    Append_Long(out.Index, here);
    last = nullptr;
    for (const Keyed& k : bucket) {
      const uint8_t* r = grouped + k.At;
      if (last != nullptr && Compare_Records(last, r) == 0) continue;
      last = r;
      out.Data.append(reinterpret_cast<const char*>(r), 1u + r[0]);
    }
    out.Buckets++;
    out.BucketWords += kept;
  }
  // Offsets are signed 32-bit numbers.
  size_t unsorted_bytes = 0;
  for (size_t at : unsorted) unsorted_bytes += 1u + grouped[at];
  if (out.Data.size() + sizeof MarkerPadRecord + unsorted_bytes - HeaderSize > 0x7FFFFFF0u) {
    return "the data file would be larger than 2 GiB, beyond what its 32-bit offsets reach";
  }
  // As a rebuild does: an unsorted area that would begin at a marker value (which reads
  // back as 440061) is moved on by one killed record.
  if (Is_Marker_Offset(static_cast<int32_t>(out.Data.size() - HeaderSize))) {
    out.Data.append(reinterpret_cast<const char*>(MarkerPadRecord), sizeof MarkerPadRecord);
  }
  Put_Long(out.Data, 252, static_cast<uint32_t>(out.Data.size() - HeaderSize));
  for (size_t at : unsorted) out.Data.append(grouped_bytes.data() + at, 1u + grouped[at]);
  out.UnsortedWords = static_cast<uint32_t>(unsorted.size());
  return "";
}
