// Code page 437: the glyph of every code as a Unicode code point, and the way back.
#pragma once
#include <array>
#include <cstdint>
#include <string>

// The Unicode code point of the glyph shown for code c (0 shows as a blank, 1 as U+263A,
// 127 as U+2302, 255 as a no-break space).
uint32_t Cp437_To_Unicode(uint8_t c);

// The code whose glyph is code point u, or -1 when code page 437 has none. Printable
// ASCII maps to itself; the control range has no code (it is typed as control keys).
int Unicode_To_Cp437(uint32_t u);

// The UTF-8 form of the glyph of a code: Len bytes (1 to 3) of Bytes.
struct Utf8Glyph {
  uint8_t Len;
  char Bytes[3];
};
// The UTF-8 forms of the glyphs of all 256 codes, indexed by code.
extern const std::array<Utf8Glyph, 256> GlyphUtf8;

// Appends the UTF-8 form of the glyph of c to out.
void Append_Glyph_Utf8(std::string& out, uint8_t c);

// The letters that code page 437 has in both cases: a to z, and ç, ü, é, ä, å, æ, ö, ñ,
// σ, φ beside Ç, Ü, É, Ä, Å, Æ, Ö, Ñ, Σ, Φ. Cp437_Upper gives the capital of such a small
// letter and every other code unchanged (â, ß, α, ... have no capital in the code page);
// Cp437_Lower is the way back.
uint8_t Cp437_Upper(uint8_t c);
uint8_t Cp437_Lower(uint8_t c);
