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
  uint32_t At;  // position of the record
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

std::string Build_Pair(const std::string& records, const std::string& header,
                       const std::vector<bool>& gathered, BuiltPair& out) {
  out = BuiltPair{};
  const uint8_t* base = reinterpret_cast<const uint8_t*>(records.data());
  const size_t size = records.size();

  // Counting, then placing: order holds the record positions grouped by slot, each group
  // in the order of the records.
  std::vector<uint32_t> first(static_cast<size_t>(SlotCount) + 2, 0);
  uint32_t count = 0;
  for (size_t p = 0; p < size; p += 1u + base[p]) {
    first[Slot_Of_Record(base + p) + 1]++;
    count++;
  }
  for (size_t s = 1; s < first.size(); s++) first[s] += first[s - 1];
  std::vector<uint32_t> order(count);
  {
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (size_t p = 0; p < size; p += 1u + base[p]) {
      order[next[Slot_Of_Record(base + p)]++] = static_cast<uint32_t>(p);
    }
  }

  // The words without a slot: once each, in their order, at most MaxExtra.
  std::vector<uint32_t> unsorted;
  {
    std::unordered_set<std::string_view> seen;
    for (uint32_t i = first[SlotCount]; i < first[SlotCount + 1]; i++) {
      const char* r = records.data() + order[i];
      if (!seen.insert(std::string_view(r + 1, static_cast<uint8_t>(r[0]))).second) {
        out.Duplicates++;
        continue;
      }
      if (unsorted.size() == PairMaxUnsortedWords) {
        return "more than " + std::to_string(PairMaxUnsortedWords) +
               " words do not begin with three capital letters; a rebuild keeps at most " +
               std::to_string(PairMaxUnsortedWords) + " of them in the unsorted area";
      }
      unsorted.push_back(order[i]);
    }
  }

  out.Index.reserve(IndexFileSize);
  out.Data.reserve(HeaderSize + size);
  out.Data.assign(header, 0, std::min<size_t>(header.size(), 252));
  out.Data.resize(HeaderSize, '\0');

  std::vector<Keyed> bucket;
  for (int32_t slot = 0; slot < SlotCount; slot++) {
    const uint32_t a = first[static_cast<size_t>(slot)], b = first[static_cast<size_t>(slot) + 1];
    const uint32_t here = static_cast<uint32_t>(out.Data.size() - HeaderSize);
    if (a == b) {
      bool took = !gathered.empty() && gathered[static_cast<size_t>(slot)];
      Append_Long(out.Index, took ? here : 0xFFFFFFFFu);
      continue;
    }
    bucket.clear();
    for (uint32_t i = a; i < b; i++) bucket.push_back({Sort_Key(base + order[i]), order[i]});
    std::sort(bucket.begin(), bucket.end(), [base](const Keyed& x, const Keyed& y) {
      if (x.Key != y.Key) return x.Key < y.Key;
      return Compare_Records(base + x.At, base + y.At) < 0;
    });
    uint32_t kept = 0;
    const uint8_t* last = nullptr;
    for (const Keyed& k : bucket) {
      const uint8_t* r = base + k.At;
      if (last != nullptr && Compare_Records(last, r) == 0) {
        out.Duplicates++;
        continue;
      }
      last = r;
      kept++;
    }
    if (kept > PairMaxBucketWords) {
      std::string key(reinterpret_cast<const char*>(base + bucket[0].At + 1),
                      std::min<size_t>(3, base[bucket[0].At]));
      key = Text_Bytes(Prefix_Key(Text_Of(key)));
      return "the bucket " + key + " would hold " + std::to_string(kept) +
             " words; a rebuild takes at most " + std::to_string(PairMaxBucketWords);
    }
    Append_Long(out.Index, here);
    last = nullptr;
    for (const Keyed& k : bucket) {
      const uint8_t* r = base + k.At;
      if (last != nullptr && Compare_Records(last, r) == 0) continue;
      last = r;
      out.Data.append(reinterpret_cast<const char*>(r), 1u + r[0]);
    }
    out.Buckets++;
    out.BucketWords += kept;
  }
  // Offsets are signed 32-bit numbers.
  size_t unsorted_bytes = 0;
  for (uint32_t at : unsorted) unsorted_bytes += 1u + base[at];
  if (out.Data.size() + sizeof MarkerPadRecord + unsorted_bytes - HeaderSize > 0x7FFFFFF0u) {
    return "the data file would be larger than 2 GiB, beyond what its 32-bit offsets reach";
  }
  // As a rebuild does: an unsorted area that would begin at a marker value (which reads
  // back as 440061) is moved on by one killed record.
  if (Is_Marker_Offset(static_cast<int32_t>(out.Data.size() - HeaderSize))) {
    out.Data.append(reinterpret_cast<const char*>(MarkerPadRecord), sizeof MarkerPadRecord);
  }
  Put_Long(out.Data, 252, static_cast<uint32_t>(out.Data.size() - HeaderSize));
  for (uint32_t at : unsorted) out.Data.append(records.data() + at, 1u + base[at]);
  out.UnsortedWords = static_cast<uint32_t>(unsorted.size());
  return "";
}
