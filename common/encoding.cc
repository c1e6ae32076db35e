// The names of the encodings of texts from outside.
#include "common/encoding.h"

#include <cctype>
#include <string>

namespace {

// The names iconv (glibc) gives each encoding, upper-cased; a name is compared in any case.
struct EncodingAlias {
  const char* Name;
  WordEncoding Encoding;
};
constexpr EncodingAlias Aliases[] = {
    {"UTF-8", EncodingUtf8},           {"UTF8", EncodingUtf8},
    {"ISO-10646/UTF8", EncodingUtf8},  {"ISO-10646/UTF-8", EncodingUtf8},
    {"CP437", EncodingCp437},          {"IBM437", EncodingCp437},
    {"437", EncodingCp437},            {"CSPC8CODEPAGE437", EncodingCp437},
    {"ISO-8859-1", EncodingLatin1},    {"ISO8859-1", EncodingLatin1},
    {"ISO_8859-1", EncodingLatin1},    {"ISO_8859-1:1987", EncodingLatin1},
    {"ISO88591", EncodingLatin1},      {"8859_1", EncodingLatin1},
    {"LATIN1", EncodingLatin1},        {"L1", EncodingLatin1},
    {"ISO-IR-100", EncodingLatin1},    {"CP819", EncodingLatin1},
    {"IBM819", EncodingLatin1},        {"CSISOLATIN1", EncodingLatin1},
};

}  // namespace

bool Parse_Encoding_Name(std::string_view name, WordEncoding& encoding) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const EncodingAlias& a : Aliases) {
    if (upper == a.Name) {
      encoding = a.Encoding;
      return true;
    }
  }
  return false;
}

const char* Encoding_Name(WordEncoding encoding) {
  switch (encoding) {
    case EncodingCp437: return "code page 437";
    case EncodingLatin1: return "Latin-1";
    case EncodingUtf8: break;
  }
  return "UTF-8";
}
