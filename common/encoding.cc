// The names of the encodings of texts from outside, and the decoder of UTF-8.
#include "common/encoding.h"

#include <cctype>
#include <string>

namespace {

// The names iconv (glibc) gives each encoding, upper-cased; a name is compared in any case.
struct EncodingAlias {
  const char* Name;
  WordEncoding Encoding;
};
// Names must be entered in upper case: only the caller's name is converted before the exact
// comparison.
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
  // The cast keeps bytes above 0x7F from reaching toupper as negative values, which is undefined.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const EncodingAlias& a : Aliases) {
    if (upper == a.Name) {
      encoding = a.Encoding;
      return true;
    }
  }
  // encoding is left as the caller had it.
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

// Needs i < n, since s[i] is read before any length check. cp may hold a partial value when 0 is
// returned.
size_t Utf8_Char_At(const uint8_t* s, size_t i, size_t n, uint32_t& cp) {
  uint8_t c = s[i];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t need;
  uint32_t min;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1Fu, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0Fu, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  // With n = 5 and i = 3, a lead byte E2 needs 2 more but 2 <= 2, so the character is cut off.
  if (n - i <= need) return 0;
  for (size_t k = 1; k <= need; k++) {
    uint8_t d = s[i + k];
    if ((d & 0xC0) != 0x80) return 0;
    // E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (d & 0x3Fu);
  }
  // The lead byte alone cannot rule these out: E0 9F BF gives 0x7FF, below 0x800, and F4 90 80 80
  // gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return need + 1;
}

bool Is_Valid_Utf8(std::string_view bytes) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t i = 0;
  uint32_t cp;
  // An empty text never enters the loop and counts as valid.
  while (i < bytes.size()) {
    size_t k = Utf8_Char_At(s, i, bytes.size(), cp);
    if (k == 0) return false;
    i += k;
  }
  return true;
}
