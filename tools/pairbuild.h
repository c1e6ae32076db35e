// The words a new dictionary is made of (kxdict init) or a dictionary gains (kxdict
// merge), grouped by slot, and the rebuild that lays them out: the pass of
// common/pair/rebuild.h with its rules for a result (each word once, the limits on what
// a rebuilt pair holds), over the old pair, or over an empty one for a new dictionary,
// so that the pair is the one LexOrder makes of the same words.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/pair/rebuild.h"
#include "common/pair/writer.h"

// Word records back to back (a length byte of 1 to 35 and the characters), grouped by
// slot: those of slot s in [First[s], First[s + 1]), each group in the order given, and
// the words whose prefix is not three capital letters last, in [First[SlotCount],
// First[SlotCount + 1]).
// Known[s]: the bytes at the start of group s that came from the first known_bytes of
// the records given (words the pair holds already, which no walk reaches: kept as its
// own, not counted as added).
struct GroupedWords {
  std::string Records;
  std::vector<size_t> First;
  std::vector<size_t> Known;
};
// Groups the records (taken over: pass them with std::move). The grouping goes by the
// first letter into a second buffer, then letter by letter by slot back into the first:
// each pass writes to a few hundred places at a time, not to all 17576 at once.
void Group_Words(std::string records, GroupedWords& g, size_t known_bytes = 0);

struct MergeRules : QuietRules {
  static constexpr RebuildLimits Limits = LimitsResult;
};
using MergePass = RebuildPass<FilePairWriter, MergeRules>;

// Runs the pass p (started on the old pair) with the grouped words added. Returns "" when
// the new pair is written, else why not: the result would not fit a rebuild (a bucket
// above MaxEntries words, more than MaxExtra words without a bucket, a data file beyond
// what 32-bit offsets reach), or (p.Stop RebuildFailed) the DOS error of p.Error.
std::string Run_Merge_Pass(MergePass& p, const GroupedWords& words);

// The pass that counts past every limit a result breaks writes to a DiscardingPairWriter
// (common/pair/writer.h): it takes the words and keeps nothing.
using CountingMergePass = RebuildPass<DiscardingPairWriter, MergeRules>;

// Every limit of the format that a result breaks, as the pass of Run_Merge_Pass meets
// them: it is run to the end, each overflow noted and the pass taken on from the next
// prefix, so that nothing is said that a rebuild would not meet.
struct ResultOverflows {
  uint32_t UnsortedWords = 0;  // the words without a bucket, each once
  std::vector<std::pair<int32_t, uint32_t>> Buckets;  // (slot, words it would keep), slot order
  uint64_t DataSize = 0;       // the data file's bytes (of the buckets that fit, at least)
  bool Failed = false;         // a file operation failed (Error), nothing counted after it
  int Error = DosOk;
};
// Runs p (started on the old pair, or on an empty one) with the grouped words added.
void Count_Result_Overflows(CountingMergePass& p, const GroupedWords& words, ResultOverflows& o);
// The number of limits o says are broken (0: the result fits a rebuild).
int Limits_Broken(const ResultOverflows& o);
// What o says, in one line without a final full stop: each limit broken and the numbers.
// Buckets are named by key with their counts, the first NamedBuckets of them, then "and N
// more".
constexpr size_t NamedBuckets = 10;
std::string Overflow_Text(const ResultOverflows& o);

// The same on the open pair d (read through a window of the pass's own), with the grouped
// words added. False when the pass could not be set up.
// Merge loads the old unsorted area whole (its records, killed ones too, a word buffer
// each): the commands that would advise it ask the pass of a pair with more unsorted
// records than this, and name merge, only where they are fewer.
constexpr uint64_t MaxRecordsMergeLoads = uint64_t{1} << 20;
struct KxDictionary;
bool Merge_Overflows(KxDictionary& d, const GroupedWords& words, ResultOverflows& o);

// The data file of an empty pair: the header of 256 bytes whose first 252 are header
// (the rest 0), for Rebuild_Start_On_Images with an index of empty slots.
std::string Empty_Data_Image(const std::string& header);
std::string Empty_Index_Image();
