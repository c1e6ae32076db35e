// Texts for the spell checker: decoding UTF-8, code page 437 or Latin-1 into one code a
// character, finding the words, and writing dictionary words in an encoding.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/cp437.h"
#include "common/wordclean.h"
#include "spell/speller.h"

namespace {

// The code page 437 code of each code point below 0x400 (Latin and Greek), -1 where it
// has none. Made once, from the code page's own table.
struct LowTable {
  int16_t Code[0x400];
};

LowTable Make_Low_Table() {
  LowTable t;
  for (int u = 0; u < 0x400; u++) t.Code[u] = -1;
  for (int c = 0; c < 256; c++) {
    uint32_t u = Cp437_To_Unicode(static_cast<uint8_t>(c));
    if (u < 0x400 && t.Code[u] < 0) t.Code[u] = static_cast<int16_t>(c);
  }
  // Codes 0 and 32 share the glyph of the blank, 255 is the no-break space: the blank is
  // 32 and every control character below 32 (and 127) is itself.
  for (int u = 0; u < 0x20; u++) t.Code[u] = static_cast<int16_t>(u);
  t.Code[0x20] = 0x20;
  t.Code[0x7F] = 0x7F;
  return t;
}

const LowTable& Low() {
  static const LowTable table = Make_Low_Table();
  return table;
}

// Letters that code page 437 lacks, in the scripts a text of a Latin-alphabet language
// may hold: they belong to the word they stand in (which then cannot be in the
// dictionary), instead of cutting it in two. Combining accents count with them, so that
// a decomposed "é" keeps its word whole.
bool Is_Foreign_Letter(uint32_t u) {
  if (u >= 0xC0 && u <= 0x24F) return u != 0xD7 && u != 0xF7;
  if (u >= 0x250 && u <= 0x2AF) return true;   // IPA
  if (u >= 0x300 && u <= 0x36F) return true;   // combining accents
  if (u >= 0x370 && u <= 0x3FF) return u != 0x37E && u != 0x387 && u != 0x375;  // Greek
  if (u >= 0x400 && u <= 0x52F) return u < 0x482 || u > 0x489;   // Cyrillic
  if (u >= 0x1E00 && u <= 0x1FFF) return true;  // Latin and Greek additions
  return false;
}

uint32_t Code_Of_Code_Point(uint32_t u) {
  if (u < 0x400) {
    int c = Low().Code[u];
    if (c >= 0) return static_cast<uint32_t>(c);
  }
  if (u == 0x2019) return '\'';  // the typographic apostrophe
  return (Is_Foreign_Letter(u) ? SpellForeignLetter : SpellForeignOther) + u;
}

enum : uint8_t { ClassOther, ClassInner, ClassLetter };

uint8_t Class_Of(uint32_t c, const SpellWordRules& rules) {
  if (c > 255) return c >= SpellForeignLetter && c < SpellForeignOther ? ClassLetter : ClassOther;
  if (WordCharClass[c] == 2 || rules.Extra[c]) return ClassLetter;
  if (c == '\'' || c == '-') return ClassInner;
  return ClassOther;
}

}  // namespace

void Spell_Decode(std::string_view text, WordEncoding encoding, SpellLine& line) {
  line.Chars.clear();
  line.Bytes.clear();
  line.Invalid = false;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  line.Chars.reserve(n);
  line.Bytes.reserve(n + 1);
  for (size_t i = 0; i < n;) {
    line.Bytes.push_back(static_cast<uint32_t>(i));
    if (encoding == EncodingCp437) {
      line.Chars.push_back(s[i]);
      i++;
    } else if (encoding == EncodingLatin1 || s[i] < 0x80) {
      line.Chars.push_back(Code_Of_Code_Point(s[i]));
      i++;
    } else {
      uint32_t cp = 0;
      size_t len = Utf8_Char_At(s, i, n, cp);
      if (len == 0) {
        line.Chars.push_back(SpellForeignOther + 0x110000 + s[i]);
        line.Invalid = true;
        i++;
      } else {
        line.Chars.push_back(Code_Of_Code_Point(cp));
        i += len;
      }
    }
  }
  line.Bytes.push_back(static_cast<uint32_t>(n));
}

void Spell_Words(const SpellLine& line, const SpellWordRules& rules, std::vector<SpellSpan>& words) {
  words.clear();
  const size_t n = line.Chars.size();
  size_t i = 0;
  while (i < n) {
    uint32_t c = line.Chars[i];
    if (rules.Tex && c == '\\') {
      // A TeX command: the backslash and the letters after it (or one other character).
      i++;
      if (i < n && Class_Of(line.Chars[i], rules) == ClassLetter) {
        while (i < n && Class_Of(line.Chars[i], rules) == ClassLetter) i++;
      } else if (i < n) {
        i++;
      }
      continue;
    }
    if (Class_Of(c, rules) != ClassLetter) {
      i++;
      continue;
    }
    size_t first = i;
    size_t end = i + 1;  // one past the last letter taken
    size_t k = end;
    for (;;) {
      while (k < n && Class_Of(line.Chars[k], rules) == ClassLetter) k++;
      end = k;
      // An apostrophe or a hyphen with a letter right behind it stays in the word.
      if (k + 1 < n && Class_Of(line.Chars[k], rules) == ClassInner &&
          Class_Of(line.Chars[k + 1], rules) == ClassLetter) {
        k++;
        continue;
      }
      break;
    }
    words.push_back(SpellSpan{static_cast<uint32_t>(first), static_cast<uint32_t>(end - first)});
    i = end;
  }
}

bool Spell_Encode(const Text& word, WordEncoding encoding, std::string& out) {
  if (encoding == EncodingCp437) {
    out.append(reinterpret_cast<const char*>(word.Ch), word.Len);
    return true;
  }
  if (encoding == EncodingUtf8) {
    for (int i = 0; i < word.Len; i++) Append_Glyph_Utf8(out, word.Ch[i]);
    return true;
  }
  std::string latin;
  for (int i = 0; i < word.Len; i++) {
    uint32_t u = word.Ch[i] == ' ' ? 0x20 : Cp437_To_Unicode(word.Ch[i]);
    if (u > 0xFF) return false;
    latin.push_back(static_cast<char>(u));
  }
  out += latin;
  return true;
}

bool Spell_Next_Piece(SpellReader& r, const SpellWordRules& rules, std::string& piece, bool& whole) {
  for (;;) {
    size_t nl = r.Buf.find('\n');
    if (nl != std::string::npos) {
      piece.assign(r.Buf, 0, nl);
      r.Buf.erase(0, nl + 1);
      if (!piece.empty() && piece.back() == '\r') piece.pop_back();
      whole = true;
      return true;
    }
    if (r.Buf.size() >= SpellMaxPiece) {
      // Cut after an ASCII character that is no letter, apostrophe or hyphen: never inside
      // a word, never inside a UTF-8 sequence.
      size_t cut = 0;
      for (size_t i = SpellMaxPiece; i > SpellMaxPiece / 2 && cut == 0; i--) {
        uint8_t c = static_cast<uint8_t>(r.Buf[i - 1]);
        if (c < 0x80 && WordCharClass[c] == 0 && !rules.Extra[c]) cut = i;
      }
      if (cut == 0) {
        cut = SpellMaxPiece;
        while (cut > 1 && (static_cast<uint8_t>(r.Buf[cut]) & 0xC0) == 0x80) cut--;
      }
      piece.assign(r.Buf, 0, cut);
      r.Buf.erase(0, cut);
      whole = false;
      return true;
    }
    if (r.Eof) {
      if (r.Buf.empty()) return false;
      piece.swap(r.Buf);
      r.Buf.clear();
      if (!piece.empty() && piece.back() == '\r') piece.pop_back();
      whole = true;
      return true;
    }
    if (r.Before_Read != nullptr) r.Before_Read();
    char chunk[1u << 16];
    ssize_t n = ::read(r.Fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    r.Waited = true;
    if (n < 0) r.Error = errno;
    if (n <= 0) {
      r.Eof = true;
      continue;
    }
    r.Buf.append(chunk, static_cast<size_t>(n));
  }
}
