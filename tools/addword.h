// Adding words to the unsorted area of the main dictionary as the editor's Add_Word
// does (kxdict add, kxdict user promote): the same duplicate check, in the word's
// bucket (a walk that ends at the first record of another key or at a killed record)
// and in the unsorted area, and the same record appended at the end of KX_DIC.DAT.
//
// Before anything is written, the words are checked against what the next LexOrder run
// can take: at most MaxExtra (1500) records in the unsorted area, and for each prefix of
// a new word at most MaxEntries (3000) records from its bucket and at most MaxExtra in
// all once unsorted words are added to it; and no record may start beyond the data
// offsets of the format (MaxRecordOffset), where no reader finds it. Only the slot of
// each word, its bucket and the unsorted area are read, each in pieces as check reads
// them, so that memory stays the same whatever the files hold.
#pragma once
#include <string>
#include <unordered_set>
#include <vector>

#include "common/text.h"
#include "tools/dictread.h"

enum : int { AddedNew, AddedExists };

// What the walk of one bucket found: the records LexOrder's walk takes (killed ones and
// records of length 0 stepped over, up to the unsorted area), which of the words Wanted
// (when given) Add_Word's walk meets (it compares up to the first killed record), and
// the file positions of the live records equal to the word sought. The walk reads the
// bucket in pieces and keeps no word of it: its memory does not grow with the bucket.
struct BucketScan {
  uint32_t Taken = 0;
  const std::unordered_set<std::string>* Wanted = nullptr;
  std::unordered_set<std::string> Seen;  // those of Wanted that Add_Word's walk meets
  std::vector<uint32_t> Matches;
};
// Walks the bucket of key from file position pos while pos is below limit (records read
// whole, up to the end of the file at size). sought may be null. Returns a DOS error.
int Scan_Bucket(DosFile& data, uint32_t pos, uint32_t limit, uint32_t size, const Text& key,
                const Text* sought, BucketScan& scan);
// The file position where the unsorted area begins, or why the file cannot be used. An
// offset beyond the end of the file leaves no unsorted area: unsorted_at is the size of
// the file and beyond_end is set.
std::string Read_Unsorted_Start(KxDictionary& d, uint32_t& unsorted_at, bool& beyond_end);
// The bucket offset of slot (-1: empty), or why it cannot be used.
std::string Read_Bucket_Offset(KxDictionary& d, int32_t slot, int32_t& offset);
// Seeks to pos and reads n bytes (got says how many came). Returns a DOS error.
int Read_At(DosFile& f, uint32_t pos, void* buf, uint32_t n, uint32_t& got);

// words: the stored forms (cut to 35 as Add_Word cuts them). results[i] says what became
// of words[i]; a word that comes twice exists the second time. Returns "" when done
// (the new records written and synced, or nothing to write), or why nothing was written.
std::string Add_Words_To_Dictionary(KxDictionary& d, const std::vector<Text>& words,
                                    std::vector<int>& results);
// For kxdict add and user promote (KELVX.CFG found, the lock held): opens the pair, adds
// the words and writes one line per word, "WORD: added" or "WORD: exists". Returns
// false (message written for command) when the pair cannot be opened or nothing could
// be written.
bool Kx_Add_Words_And_Report(const char* command, const std::vector<Text>& words);
