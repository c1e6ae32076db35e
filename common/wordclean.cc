// The cleaning rule for words from outside the programs.
#include "common/wordclean.h"

#include <array>

#include "common/cp437.h"
#include "common/dict.h"

namespace {

// The letters of code page 437 above 127: the accented Latin letters (128-154, 160-165),
// the Latin f with hook (159), the ordinal indicators (166, 167) and the Greek letters
// with sharp s and micro sign (224-235, 237, 238). The currency signs, the box drawing
// and mathematical characters are not letters.
constexpr bool Is_High_Letter(int c) {
  return (c >= 128 && c <= 154) || c == 159 || (c >= 160 && c <= 167) ||
         (c >= 224 && c <= 235) || c == 237 || c == 238;
}

constexpr std::array<uint8_t, 256> Make_Classes() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || Is_High_Letter(c)) t[c] = 2;
    if (c == '\'' || c == '-') t[c] = 1;
  }
  return t;
}

}  // namespace

// Filled at compile time, so it is in place before any static constructor runs.
extern const std::array<uint8_t, 256> WordCharClass = Make_Classes();

WordCleanResult Clean_Word_Into(const uint8_t* chars, size_t n, uint8_t* out, uint8_t& len,
                                uint8_t& bad) {
  len = 0;
  bad = 0;
  if (n == 0) return WordEmpty;
  bool letter = false;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = chars[i];
    uint8_t k = WordCharClass[c];
    if (k == 0) {
      bad = c;
      len = 0;
      return c == ' ' ? WordHasBlank : WordBadChar;
    }
    letter = letter || k == 2;
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);  // as Upper_Text does
    if (i < static_cast<size_t>(MaxWordLength)) out[len++] = c;
  }
  if (!letter) {
    len = 0;
    return WordNoLetter;
  }
  return n > static_cast<size_t>(MaxWordLength) ? WordCut : WordKept;
}

WordCleanResult Clean_Word(const uint8_t* chars, size_t n, Text& word, uint8_t& bad) {
  word = Text{};
  return Clean_Word_Into(chars, n, word.Ch, word.Len, bad);
}

std::string Word_Clean_Reason(WordCleanResult r, uint8_t bad) {
  switch (r) {
    case WordKept: return "kept";
    case WordCut: return "cut to " + std::to_string(MaxWordLength) + " characters";
    case WordHasBlank: return "it holds a blank";
    case WordEmpty: return "it is empty";
    case WordNoLetter: return "it holds no letter";
    case WordBadChar: break;
  }
  if (bad < 32 || bad == 127) {
    char hex[8];
    static const char digits[] = "0123456789ABCDEF";
    hex[0] = digits[bad >> 4];
    hex[1] = digits[bad & 15];
    hex[2] = 0;
    return std::string("it holds the control character ") + hex + "h";
  }
  std::string shown;
  Append_Glyph_Utf8(shown, bad);
  return "it holds the character '" + shown + "'";
}
