// A set of words held in memory for the spell checker: the words back to back in one
// block (a length byte and the characters, as word records are), and an open-addressing
// hash table of 32-bit positions in that block. About (n + 1) bytes a word plus 4 to 8
// bytes a word for the table: a dictionary of 5 million words of 10 letters takes some
// 90 MB.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct WordSet {
  std::vector<uint8_t> Block;   // the words: length byte, characters
  std::vector<uint32_t> Slots;  // 0: empty; otherwise the word's position in Block, plus 1
  uint32_t Count = 0;           // words in the table
};

// Empties the set and gives its memory back.
void Word_Set_Clear(WordSet& set);
// Adds n characters (n 1..255) to the block only, for a set that is filled first and
// hashed once by Word_Set_Build: a word given twice is stored twice but counted once.
void Word_Set_Append(WordSet& set, const uint8_t* word, size_t n);
// Builds the table over every word of the block.
void Word_Set_Build(WordSet& set);
// Adds one word to a built set (the table grows as needed). False when it was there.
bool Word_Set_Insert(WordSet& set, const uint8_t* word, size_t n);
// True when the set holds exactly these n characters.
bool Word_Set_Has(const WordSet& set, const uint8_t* word, size_t n);
// The bytes the set holds in memory.
size_t Word_Set_Bytes(const WordSet& set);
