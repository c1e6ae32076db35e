// Texts from outside the programs, shown in messages with their control characters
// escaped.
#include "common/shown.h"

#include <cstdint>

namespace {

// The length of the valid UTF-8 character at s[i..n) (shortest form, no surrogates,
// nothing above U+10FFFF), its code point in cp; 0 when the bytes there are not one.
size_t Utf8_Char_At(const uint8_t* s, size_t i, size_t n, uint32_t& cp) {
  uint8_t c = s[i];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t need;
  uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1Fu, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0Fu, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (n - i <= need) return 0;
  for (size_t k = 1; k <= need; k++) {
    uint8_t d = s[i + k];
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return need + 1;
}

void Append_Escaped(std::string& out, uint8_t b) {
  static const char Digits[] = "0123456789ABCDEF";
  out += "\\x";
  out += Digits[b >> 4];
  out += Digits[b & 15];
}

// Shown_Text of at most max characters of text; cut set when it had more.
std::string Shown(std::string_view text, size_t max, bool& cut) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  std::string out;
  size_t chars = 0, i = 0;
  while (i < n && chars < max) {
    uint32_t cp = 0;
    size_t k = Utf8_Char_At(s, i, n, cp);
    chars++;
    if (k == 0) {
      Append_Escaped(out, s[i]);
      i++;
      continue;
    }
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
      for (size_t j = 0; j < k; j++) Append_Escaped(out, s[i + j]);
    } else {
      out.append(text.data() + i, k);
    }
    i += k;
  }
  cut = i < n;
  return out;
}

}  // namespace

std::string Shown_Text(std::string_view text) {
  bool cut = false;
  return Shown(text, text.size(), cut);
}

std::string Shown_Line_Start(std::string_view line) {
  bool cut = false;
  std::string out = Shown(line, ShownLineChars, cut);
  if (cut) out += "...";
  return out;
}
