// Adding words to the unsorted area of the main dictionary as the editor's Add_Word
// does (kxdict add, kxdict user promote): the same duplicate check, in the word's
// bucket (the editor's walk, which ends at the first record of another key or at a killed
// record: common/pair/walk.h) and in the unsorted area, and the same record appended at
// the end of KX_DIC.DAT.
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
#include <vector>

#include "common/pair/walk.h"
#include "common/text.h"
#include "tools/dictread.h"

enum : int { AddedNew, AddedExists };

// The rebuild's walk of the bucket of key (common/pair/walk.h: killed records and records
// of length 0 taken and stepped over, up to limit, the start of the unsorted area), from
// file position pos: taken receives the number of records it takes; matches (when given)
// the file positions of the live records it takes that are word. Reads the bucket
// through the window d, keeping no word of it. Returns a DOS error.
int Walk_Bucket_Records(DataWindow& d, uint32_t pos, uint32_t limit, const Text& key,
                        const Text* word, uint32_t& taken, std::vector<uint32_t>* matches);
// The file position where the unsorted area begins, or why the file cannot be used. An
// offset beyond the end of the file leaves no unsorted area: unsorted_at is the size of
// the file and beyond_end is set.
std::string Read_Unsorted_Start(KxDictionary& d, uint32_t& unsorted_at, bool& beyond_end);
// The bucket offset of slot (-1: empty), or why it cannot be used.
std::string Read_Bucket_Offset(KxDictionary& d, int32_t slot, int32_t& offset);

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
