// Laying out a main dictionary pair from a set of words, exactly as a rebuild by
// LexOrder leaves it: every word in the sorted bucket of its three-letter prefix, the
// buckets back to back in slot order, the words whose prefix is not three capital
// letters after them in the unsorted area (in the order given), the unsorted offset in
// bytes 252..255. Used by kxdict init and kxdict merge.
//
// The records are grouped by slot first (one counting pass, then the records copied to
// their slot's place, by first letter and then by slot), then each bucket is sorted
// where it lies; no word is copied into a string of its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The largest bucket and the largest unsorted area a rebuild can take (LexOrder's
// MaxEntries and MaxExtra).
constexpr uint32_t PairMaxBucketWords = 3000;
constexpr uint32_t PairMaxUnsortedWords = 1500;

struct BuiltPair {
  std::string Index;  // KX_DIC.IDX, 70304 bytes
  std::string Data;   // KX_DIC.DAT
  uint32_t Buckets = 0;        // buckets holding words
  uint32_t BucketWords = 0;
  uint32_t UnsortedWords = 0;  // words kept in the unsorted area
  uint32_t Duplicates = 0;     // records dropped because an equal word came earlier
  uint32_t NewWords = 0;       // words kept that no record of the first known_bytes holds
};

// records: word records back to back (a length byte of 1 to 35 and the characters);
// equal words are kept once. The records are taken over (pass them with std::move) and
// their memory is given back once they are grouped, before the data file is laid out. header: the first 252 bytes of the data file. gathered
// (empty, or one flag per slot): a slot flagged whose bucket receives no word gets the
// offset at which the next bucket begins instead of -1, as LexOrder leaves a slot whose
// old bucket held only killed records. Returns "" or, when a rebuild could not take the
// result (a bucket above 3000 words, more than 1500 in the unsorted area), why; out is
// then not to be used. known_bytes: the records from the first byte up to there are the
// words a dictionary holds already (a merge's), the rest new ones; out.NewWords counts
// the words kept that are not among the known ones.
std::string Build_Pair(std::string records, const std::string& header,
                       const std::vector<bool>& gathered, BuiltPair& out, size_t known_bytes = 0);
