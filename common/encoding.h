// The encodings of the texts the tools read from outside (word lists, texts to check):
// UTF-8, code page 437 and Latin-1, their names on the command line, and the one decoder
// of UTF-8 that every reader of such a text uses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

enum WordEncoding : uint8_t { EncodingUtf8, EncodingCp437, EncodingLatin1 };

// A name of one of them as iconv spells it, in any case: UTF-8 (utf8), CP437 (IBM437,
// 437), ISO-8859-1 (ISO8859-1, ISO_8859-1, LATIN1, L1, CP819, ...). False for any other.
bool Parse_Encoding_Name(std::string_view name, WordEncoding& encoding);
const char* Encoding_Name(WordEncoding encoding);  // "UTF-8", "code page 437", "Latin-1"

// The length of the valid UTF-8 character at s[i..n) (shortest form, no surrogates,
// nothing above U+10FFFF) and its code point in cp; 0 when the bytes there are not one.
size_t Utf8_Char_At(const uint8_t* s, size_t i, size_t n, uint32_t& cp);
// True when the bytes are valid UTF-8 throughout (plain ASCII is).
bool Is_Valid_Utf8(std::string_view bytes);
