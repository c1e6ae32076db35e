// A reference rebuild for the tests and the fuzz targets: what a LexOrder run does with a
// pair, worked out the plain way on the whole bytes of its two files, from the format's
// rules alone. It shares no code with the programs (no window, no walk of theirs, no
// table of theirs), so that a test that holds the programs against it checks them, not
// itself. It is slow where they are fast: every walk is made on its own, byte by byte.
//
// The rules it follows: the unsorted area is loaded from 256 + its offset (the marker
// values 0, 16777216 and 436866419 give 440061; 32-bit positions wrap) to the end of the
// file, every record taken; then for each slot AAA to ZZZ whose index record is not -1,
// the walk from 256 + its offset takes every record while its position is below 256 +
// the unsorted offset, until the end of the file or the first record that is neither
// killed nor of the slot's key. A record reads as its length byte and as many of its
// characters as the file holds; it is killed when those (cut to 35 for the loading)
// are all 0xFF, none included. The run stops at the first of: a data file shorter than
// its header, more than 1500 records loaded, an index too short for the slot, more than
// 3000 records gathered from a bucket, more than 1500 in all once the unsorted words of
// the prefix are added.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace pairref {

enum Stop { Complete, ShortHeader, LoadOverflow, ShortIndex, BucketOverflow, PrefixOverflow };

struct Outcome {
  Stop Ended = Complete;   // the first stop met
  int32_t StopSlot = -1;
  uint32_t UnsortedRecords = 0;
  std::vector<uint32_t> BucketCount = std::vector<uint32_t>(17576, 0);
  std::vector<uint32_t> UnsortedCount = std::vector<uint32_t>(17576, 0);
  std::vector<uint32_t> TakenLive;  // file positions of the live records taken, ascending
  std::vector<std::string> Words;   // what a complete run writes, sorted
};

inline uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

inline bool Killed(const std::string& w) {
  for (char c : w) {
    if (static_cast<uint8_t>(c) != 0xFF) return false;
  }
  return true;
}

// The slot of a word's key (its first three characters, "A" added to a shorter one), -1
// when that key is not three capital letters.
inline int32_t Slot_Of(const std::string& w) {
  std::string k = w.substr(0, 3);
  while (k.size() < 3) k += 'A';
  int32_t s = 0;
  for (char c : k) {
    if (c < 'A' || c > 'Z') return -1;
    s = s * 26 + (c - 'A');
  }
  return s;
}

// The record at pos: its characters as the file holds them.
inline std::string Chars_At(const std::string& dat, uint32_t pos) {
  const uint32_t n = static_cast<uint8_t>(dat[pos]);
  const uint32_t left = static_cast<uint32_t>(dat.size()) - pos - 1;
  return dat.substr(pos + 1, std::min(n, left));
}

inline Outcome Rebuild(const std::string& idx, const std::string& dat) {
  Outcome o;
  auto stop = [&o](Stop s, int32_t slot) {
    if (o.Ended == Complete) {
      o.Ended = s;
      o.StopSlot = slot;
    }
  };
  if (dat.size() < 256) {
    o.Ended = ShortHeader;
    return o;
  }
  const uint32_t size = static_cast<uint32_t>(dat.size());
  uint32_t offset = Le32(dat, 252);
  if (offset == 0 || offset == 16777216 || offset == 436866419) offset = 440061;
  const uint32_t limit = 256 + offset;
  std::vector<bool> taken(dat.size(), false);

  // The unsorted area: each word with its slot (-1: none, or killed).
  struct Extra {
    std::string Word;
    int32_t Slot;
  };
  std::vector<Extra> extras;
  for (uint32_t pos = limit; pos < size;) {
    const std::string chars = Chars_At(dat, pos);
    const std::string word = chars.substr(0, 35);
    o.UnsortedRecords++;
    taken[pos] = true;
    const bool live = !Killed(word);
    const int32_t slot = live ? Slot_Of(word) : -1;
    if (slot >= 0) o.UnsortedCount[static_cast<size_t>(slot)]++;
    if (live) extras.push_back({word, slot});
    pos += 1 + static_cast<uint32_t>(chars.size());
  }
  if (o.UnsortedRecords > 1500) stop(LoadOverflow, -1);

  for (int32_t s = 0; s < 17576; s++) {
    if (4 * static_cast<size_t>(s) + 4 > idx.size()) {
      stop(ShortIndex, s);
      break;
    }
    const uint32_t value = Le32(idx, 4 * static_cast<size_t>(s));
    if (value != 0xFFFFFFFFu) {
      for (uint32_t pos = 256 + value; pos < limit && pos < size;) {
        const std::string chars = Chars_At(dat, pos);
        const bool killed = Killed(chars);
        if (!killed && Slot_Of(chars) != s) break;
        o.BucketCount[static_cast<size_t>(s)]++;
        if (!killed) {
          taken[pos] = true;
          o.Words.push_back(chars.substr(0, 35));
        }
        pos += 1 + static_cast<uint32_t>(chars.size());
      }
    }
    const uint32_t b = o.BucketCount[static_cast<size_t>(s)];
    const uint32_t u = o.UnsortedCount[static_cast<size_t>(s)];
    if (b > 3000) {
      stop(BucketOverflow, s);
    } else if (u > 0 && b + u > 1500) {
      stop(PrefixOverflow, s);
    }
  }
  for (const Extra& e : extras) o.Words.push_back(e.Word);
  std::sort(o.Words.begin(), o.Words.end());
  for (uint32_t pos = 0; pos < size; pos++) {
    if (taken[pos] && !Killed(Chars_At(dat, pos))) o.TakenLive.push_back(pos);
  }
  return o;
}

}  // namespace pairref
