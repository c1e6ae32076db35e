// What speller.cc and suggest.cc share: the lookup key of a word and the lookups.
#pragma once
#include <cstddef>
#include <cstdint>

#include "spell/speller.h"

// The longest key a word gives (4 bytes for a letter that code page 437 lacks).
constexpr size_t SpellMaxKey = 4 * SpellMaxWordLength;

// The key a word is looked up by: each code page 437 code case folded (Cp437_Upper),
// each letter that the code page lacks as 0xFF and three bytes of its code point
// (foreign set then). Returns the key's length.
size_t Spell_Key(const uint32_t* chars, size_t n, uint8_t* key, bool& foreign);
// True when the main dictionary, the personal dictionary or the session holds the key
// (a key longer than MaxWordLength: its first MaxWordLength characters, as stored).
bool Spell_Known_Key(const Speller& s, const uint8_t* key, size_t n);
// True when the key holds a hyphen and each of its parts between hyphens is known.
bool Spell_Known_By_Parts(const Speller& s, const uint8_t* key, size_t n);
