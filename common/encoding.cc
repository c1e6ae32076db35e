// The names of the encodings of texts from outside.
#include "common/encoding.h"

bool Parse_Encoding_Name(std::string_view name, WordEncoding& encoding) {
  if (name == "utf8") encoding = EncodingUtf8;
  else if (name == "cp437") encoding = EncodingCp437;
  else if (name == "latin1") encoding = EncodingLatin1;
  else return false;
  return true;
}

const char* Encoding_Name(WordEncoding encoding) {
  switch (encoding) {
    case EncodingCp437: return "code page 437";
    case EncodingLatin1: return "Latin-1";
    case EncodingUtf8: break;
  }
  return "UTF-8";
}
