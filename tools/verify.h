// kxdict verify's checks for the commands that check a pair before they change it
// (restore, recover, merge), and for tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "tools/pairbuild.h"

// Verify's checks on the pair of index_name and data_name (opened read-only, read through
// a window): false, with the reason in report, when one cannot be opened or read; else
// problems is their number and report holds verify's lines.
bool Kx_Verify_Named_Pair(const Text& index_name, const Text& data_name, std::string& report,
                          uint64_t& problems);
// The same checks on a pair given as its bytes. Returns the number of problems.
uint32_t Kx_Verify_Images(const std::vector<uint8_t>& index, const std::vector<uint8_t>& data,
                          std::string& report);
// The live words of that pair that no walk of the next rebuild reaches (a damaged index or
// header): lost of them, their records (cut to 35 characters) back to back in file order
// in records. False, with the reason in error, when a file cannot be opened or read.
bool Kx_Lost_Words(const Text& index_name, const Text& data_name, std::string& records, uint64_t& lost,
                   std::string& error);

// What 'kxdict merge' of the word records (back to back, as a word list gives them) would
// meet on the dictionary d of DictionaryDir: the words no walk reaches taken in as merge
// takes them, the same pass. False (why in error) when the pair cannot be read.
bool Merge_Overflows_Of_Records(KxDictionary& d, std::string records, ResultOverflows& o, std::string& error);

// The pair in figures, for kxdict stats. What the next rebuild and the editor meet of
// the limits of the format, as verify finds it: the records the rebuild's pass loads from
// the unsorted area; by slot, the records its walk of the bucket gathers and the unsorted
// records of its key; the words of each section A to Z as LEXIMEND's list takes them
// (counted past its 65535). And what a walk in file order finds: the live words of each
// area, killed records, records cut short by the end of the file, and by slot the live
// words of the bucket area whose key is the slot's.
struct PairLimitFigures {
  uint32_t UnsortedRecords = 0;
  std::vector<uint32_t> BucketCount;
  std::vector<uint32_t> UnsortedCount;
  uint64_t SectionWords[26] = {};
  uint64_t BucketWords = 0, UnsortedWords = 0, Killed = 0, Damaged = 0;
  std::vector<uint32_t> WordsOfSlot;
  // The data file was read once, by the pass alone (its walks took every record of the
  // file once, in file order, and none was cut short), not by the pass and the walk.
  bool ReadOnce = false;
};
struct KxDictionary;
// The figures of the open pair d: the rebuild's pass, with the walk in file order (and
// the editor's section walks along it) only where the pass's walks do not tile the file.
// False (message written for command) when a read fails.
bool Kx_Limit_Figures(const char* command, KxDictionary& d, PairLimitFigures& f);
// The same on a pair given as its bytes; with in_file_order, by the pass and the walk
// even where the pass alone would do (to check the one against the other).
void Kx_Limit_Figures_Of_Images(const std::vector<uint8_t>& index, const std::vector<uint8_t>& data,
                                PairLimitFigures& f, bool in_file_order);
