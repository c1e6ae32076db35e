// The one rule by which a word from outside the programs (a word list, a word typed on
// kxdict's command line) becomes a stored word of the main dictionary or of a personal
// dictionary: upper-cased as Upper_Text does (a to z only, so a word is stored as the
// programs look it up), made of the letters of code page 437, the apostrophe and the
// hyphen, at least one letter, cut to MaxWordLength characters. A word holding a blank or
// any other character is refused whole, never squeezed into another word.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "common/text.h"

// What became of a word.
enum WordCleanResult : uint8_t {
  WordKept = 0,   // stored as it came (upper-cased)
  WordCut,        // stored, cut to MaxWordLength characters
  WordHasBlank,   // refused: it holds a blank
  WordBadChar,    // refused: it holds a character outside the set
  WordNoLetter,   // refused: only apostrophes and hyphens
  WordEmpty,      // refused: nothing there
};

// WordCharClass[c]: 0 when code c may not stand in a word, 1 for the apostrophe and the
// hyphen, 2 for a letter (a to z, A to Z and the letters of code page 437 above 127).
extern const std::array<uint8_t, 256> WordCharClass;

// Cleans a word given as code page 437 bytes. On WordKept and WordCut, word holds the
// stored form; on a refusal, bad is the first character that is not allowed (WordBadChar,
// WordHasBlank) and word is empty.
WordCleanResult Clean_Word(const uint8_t* chars, size_t n, Text& word, uint8_t& bad);
// The same into a buffer of at least MaxWordLength bytes: len characters of out.
WordCleanResult Clean_Word_Into(const uint8_t* chars, size_t n, uint8_t* out, uint8_t& len,
                                uint8_t& bad);
inline bool Word_Is_Stored(WordCleanResult r) { return r == WordKept || r == WordCut; }

// The reason of a refusal (or of a cut) in a few words, for a warning line: "it holds a
// blank", "it holds the character '#'", ... bad as Clean_Word gave it.
std::string Word_Clean_Reason(WordCleanResult r, uint8_t bad);
