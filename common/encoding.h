// The encodings of the texts the tools read from outside (word lists, texts to check):
// UTF-8, code page 437 and Latin-1, and their names on the command line.
#pragma once
#include <cstdint>
#include <string_view>

enum WordEncoding : uint8_t { EncodingUtf8, EncodingCp437, EncodingLatin1 };

// A name of one of them as iconv spells it, in any case: UTF-8 (utf8), CP437 (IBM437,
// 437), ISO-8859-1 (ISO8859-1, ISO_8859-1, LATIN1, L1, CP819, ...). False for any other.
bool Parse_Encoding_Name(std::string_view name, WordEncoding& encoding);
const char* Encoding_Name(WordEncoding encoding);  // "UTF-8", "code page 437", "Latin-1"
