// The encodings of the texts the tools read from outside (word lists, texts to check):
// UTF-8, code page 437 and Latin-1, and their names on the command line.
#pragma once
#include <cstdint>
#include <string_view>

enum WordEncoding : uint8_t { EncodingUtf8, EncodingCp437, EncodingLatin1 };

// "utf8", "cp437", "latin1" (as --encoding takes them). False for any other name.
bool Parse_Encoding_Name(std::string_view name, WordEncoding& encoding);
const char* Encoding_Name(WordEncoding encoding);  // "UTF-8", "code page 437", "Latin-1"
