// Code page 437: the glyph of every code as a Unicode code point, and the way back.
#pragma once
#include <cstdint>
#include <string>

// The Unicode code point of the glyph shown for code c (0 shows as a blank, 1 as U+263A,
// 127 as U+2302, 255 as a no-break space).
uint32_t Cp437_To_Unicode(uint8_t c);

// The code whose glyph is code point u, or -1 when code page 437 has none. Printable
// ASCII maps to itself; the control range has no code (it is typed as control keys).
int Unicode_To_Cp437(uint32_t u);

// Appends the UTF-8 form of the glyph of c to out.
void Append_Glyph_Utf8(std::string& out, uint8_t c);
