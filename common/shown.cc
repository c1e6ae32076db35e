// Texts from outside the programs, shown in messages with their control characters
// escaped.
#include "common/shown.h"

#include <cstdint>

#include "common/encoding.h"

namespace {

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
