// Reading plain word lists into dictionary words.
#include "tools/wordlist.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "common/cp437.h"
#include "common/dict.h"
#include "common/text.h"

bool Is_Valid_Utf8(const std::string& bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    uint8_t c = static_cast<uint8_t>(bytes[i]);
    if (c < 0x80) {
      i++;
      continue;
    }
    uint32_t need;
    uint32_t cp;
    uint32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1, cp = c & 0x1Fu, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2, cp = c & 0x0Fu, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3, cp = c & 0x07u, min = 0x10000;
    } else {
      return false;
    }
    if (n - i <= need) return false;
    for (uint32_t k = 1; k <= need; k++) {
      uint8_t d = static_cast<uint8_t>(bytes[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += need + 1;
  }
  return true;
}

// Decodes one character of valid UTF-8 at bytes[i] and moves i past it.
static uint32_t Next_Code_Point(const std::string& s, size_t& i) {
  uint8_t c = static_cast<uint8_t>(s[i]);
  uint32_t need = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  uint32_t cp = need == 0 ? c : need == 1 ? (c & 0x1Fu) : need == 2 ? (c & 0x0Fu) : (c & 0x07u);
  for (uint32_t k = 1; k <= need; k++) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3Fu);
  i += need + 1;
  return cp;
}

static std::string Hex_Code_Point(uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

// The line as it can be shown in a UTF-8 message.
static std::string Shown_Line(const std::string& line, bool utf8) {
  if (utf8) return line;
  std::string shown;
  for (char c : line) Append_Glyph_Utf8(shown, static_cast<uint8_t>(c));
  return shown;
}

static bool Is_Control(uint8_t c) { return c < 32 || c == 127; }

// Turns one trimmed, non-empty line into its code page 437 bytes, or gives the reason
// why it cannot be stored.
static bool Line_To_Cp437(const std::string& line, bool utf8, std::string& word,
                          std::string& reason) {
  word.clear();
  if (!utf8) {
    for (char ch : line) {
      if (Is_Control(static_cast<uint8_t>(ch))) {
        reason = "it holds a control character";
        return false;
      }
    }
    word = line;
    return true;
  }
  size_t i = 0;
  while (i < line.size()) {
    uint32_t cp = Next_Code_Point(line, i);
    if (cp < 32 || cp == 127) {
      reason = "it holds a control character";
      return false;
    }
    int code = Unicode_To_Cp437(cp);
    if (code < 0) {
      reason = "code page 437 has no " + Hex_Code_Point(cp);
      return false;
    }
    word.push_back(static_cast<char>(code));
  }
  return true;
}

void Parse_Word_List(const std::string& bytes, WordList& list) {
  list = WordList{};
  size_t end = bytes.find('\x1a');
  if (end == std::string::npos) end = bytes.size();
  std::string text = bytes.substr(0, end);
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // byte order mark
  list.Utf8 = Is_Valid_Utf8(text);

  std::unordered_set<std::string> seen;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    list.Lines++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;  // blank line
    size_t last = line.find_last_not_of(" \t");
    line = line.substr(first, last - first + 1);

    std::string word;
    std::string reason;
    if (!Line_To_Cp437(line, list.Utf8, word, reason)) {
      list.Skipped++;
      list.Warnings.push_back("line " + std::to_string(list.Lines) + ": '" +
                              Shown_Line(line, list.Utf8) + "' skipped: " + reason);
      continue;
    }
    Text t = Cut_Text(Upper_Text(Text_Of(word)), MaxWordLength);
    if (Is_Killed(t)) {
      list.Skipped++;
      list.Warnings.push_back("line " + std::to_string(list.Lines) + ": '" +
                              Shown_Line(line, list.Utf8) +
                              "' skipped: a word made only of code 255 reads as killed");
      continue;
    }
    word = Text_Bytes(t);
    if (!seen.insert(word).second) {
      list.Duplicates++;
      continue;
    }
    list.Words.push_back(word);
  }
}

bool Read_Word_List(const std::string& host_path, WordList& list, std::string& error) {
  FILE* f = std::fopen(host_path.c_str(), "rb");
  if (f == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  std::string bytes;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, got);
  bool failed = std::ferror(f) != 0;
  int saved = errno;
  std::fclose(f);
  if (failed) {
    error = std::strerror(saved);
    return false;
  }
  Parse_Word_List(bytes, list);
  return true;
}
