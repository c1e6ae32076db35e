// kxdict verify's checks for the commands that check a pair before they change it
// (restore, recover, merge), and for tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"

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

// What the next rebuild and the editor meet of the limits of the format, as verify finds
// it: the records the rebuild's pass loads from the unsorted area; by slot, the records
// its walk of the bucket gathers and the unsorted records of its key; the words of each
// section A to Z as LEXIMEND's list takes them (counted past its 65535).
struct PairLimitFigures {
  uint32_t UnsortedRecords = 0;
  std::vector<uint32_t> BucketCount;
  std::vector<uint32_t> UnsortedCount;
  uint64_t SectionWords[26] = {};
};
struct KxDictionary;
// Runs verify's pass and walks on the open pair d. False (message written for command)
// when a read fails.
bool Kx_Limit_Figures(const char* command, KxDictionary& d, PairLimitFigures& f);
