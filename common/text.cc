// Texts: length-prefixed strings of code page 437 of at most 255 characters, and the
// routines on them both programs share.
#include "common/text.h"

#include <algorithm>
#include <cstring>

Text Text_Of(std::string_view bytes) {
  Text t;
  size_t n = std::min<size_t>(bytes.size(), MaxTextLength);
  if (n > 0) std::memcpy(t.Ch, bytes.data(), n);
  t.Len = static_cast<uint8_t>(n);
  return t;
}

std::string Text_Bytes(const Text& t) {
  return std::string(reinterpret_cast<const char*>(t.Ch), t.Len);
}

uint8_t Char_At(const Text& t, int i) {
  if (i < 1 || i > t.Len) return 0;
  return t.Ch[i - 1];
}

Text operator+(const Text& a, const Text& b) {
  Text r = a;
  int room = MaxTextLength - a.Len;
  int n = std::min<int>(room, b.Len);
  if (n > 0) std::memcpy(r.Ch + a.Len, b.Ch, static_cast<size_t>(n));
  r.Len = static_cast<uint8_t>(a.Len + n);
  return r;
}

Text operator+(const Text& a, uint8_t c) {
  Text r = a;
  if (r.Len < MaxTextLength) {
    r.Ch[r.Len] = c;
    r.Len++;
  }
  return r;
}

bool operator==(const Text& a, const Text& b) {
  return a.Len == b.Len && std::memcmp(a.Ch, b.Ch, a.Len) == 0;
}

int Compare_Text(const Text& a, const Text& b) {
  int n = std::min<int>(a.Len, b.Len);
  for (int i = 0; i < n; i++) {
    if (a.Ch[i] != b.Ch[i]) return a.Ch[i] < b.Ch[i] ? -1 : 1;
  }
  if (a.Len == b.Len) return 0;
  return a.Len < b.Len ? -1 : 1;
}

Text Cut_Text(const Text& t, int max) {
  Text r = t;
  if (max < 0) max = 0;
  if (r.Len > max) r.Len = static_cast<uint8_t>(max);
  return r;
}

// As the classic string copy: a start before 1 counts from 1, a start beyond the end
// gives the empty text, a count running past the end stops there.
Text Copy_Text(const Text& t, int start, int count) {
  Text r;
  if (start < 1) start = 1;
  if (start > t.Len || count <= 0) return r;
  int n = std::min(count, t.Len - start + 1);
  std::memcpy(r.Ch, t.Ch + (start - 1), static_cast<size_t>(n));
  r.Len = static_cast<uint8_t>(n);
  return r;
}

// A start outside 1..Len deletes nothing; a count running past the end stops there.
Text Delete_Text(const Text& t, int start, int count) {
  if (start < 1 || start > t.Len || count <= 0) return t;
  int n = std::min(count, t.Len - start + 1);
  Text r;
  std::memcpy(r.Ch, t.Ch, static_cast<size_t>(start - 1));
  int rest = t.Len - (start - 1) - n;
  std::memcpy(r.Ch + (start - 1), t.Ch + (start - 1 + n), static_cast<size_t>(rest));
  r.Len = static_cast<uint8_t>(t.Len - n);
  return r;
}

// A position before 1 inserts in front, one beyond the end appends; the character that
// would become the 256th is dropped.
Text Insert_Char(const Text& t, int pos, uint8_t c) {
  if (pos < 1) pos = 1;
  if (pos > t.Len + 1) pos = t.Len + 1;
  if (pos > MaxTextLength) return t;
  Text r;
  std::memcpy(r.Ch, t.Ch, static_cast<size_t>(pos - 1));
  r.Ch[pos - 1] = c;
  int tail = std::min<int>(t.Len - (pos - 1), MaxTextLength - pos);
  std::memcpy(r.Ch + pos, t.Ch + (pos - 1), static_cast<size_t>(tail));
  r.Len = static_cast<uint8_t>(pos + tail);
  return r;
}

int Find_Text(const Text& t, const Text& what) {
  if (what.Len == 0 || what.Len > t.Len) return 0;
  for (int i = 0; i + what.Len <= t.Len; i++) {
    if (std::memcmp(t.Ch + i, what.Ch, what.Len) == 0) return i + 1;
  }
  return 0;
}

Text Long_To_Text(int32_t n) {
  char digits[12];
  int k = 0;
  // The magnitude as an unsigned number, so the smallest value needs no special case.
  uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  do {
    digits[k++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  Text r;
  if (n < 0) r = r + static_cast<uint8_t>('-');
  while (k > 0) r = r + static_cast<uint8_t>(digits[--k]);
  return r;
}

Text Dir_Of_Path(const Text& path) {
  Text r = path;
  while (r.Len > 0 && r.Ch[r.Len - 1] != '\\') r.Len--;
  return r;
}

// The one conversion behind Text_To_Long and Text_To_Int: -1 on any error.
static int32_t Convert_Number(const Text& t) {
  int i = 0;
  int n = t.Len;
  while (i < n && t.Ch[i] == ' ') i++;
  bool negative = false;
  if (i < n && (t.Ch[i] == '+' || t.Ch[i] == '-')) {
    negative = t.Ch[i] == '-';
    i++;
  }
  if (i < n && t.Ch[i] == '$') {
    i++;
    if (i >= n) return -1;
    uint32_t v = 0;
    for (; i < n; i++) {
      uint8_t c = t.Ch[i];
      uint32_t d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else return -1;
      if (v > 0x0FFFFFFFu) return -1;  // a ninth significant digit
      v = (v << 4) | d;
    }
    if (negative) v = 0u - v;
    return static_cast<int32_t>(v);
  }
  if (i >= n) return -1;
  uint64_t v = 0;
  for (; i < n; i++) {
    uint8_t c = t.Ch[i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    if (v > 2147483648ull) return -1;
  }
  if (!negative && v > 2147483647ull) return -1;
  uint32_t u = static_cast<uint32_t>(v);
  if (negative) u = 0u - u;
  return static_cast<int32_t>(u);
}

int32_t Text_To_Long(const Text& t) { return Convert_Number(t); }

int16_t Text_To_Int(const Text& t) {
  uint32_t v = static_cast<uint32_t>(Convert_Number(t));
  return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFFu));
}

Text Upper_Text(const Text& t) {
  Text r = t;
  for (int i = 0; i < r.Len; i++) {
    if (r.Ch[i] >= 'a' && r.Ch[i] <= 'z') r.Ch[i] = static_cast<uint8_t>(r.Ch[i] - 32);
  }
  return r;
}

Text Pad_Right(const Text& t, int16_t width) {
  Text r = t;
  int w = std::min<int>(width, MaxTextLength);
  while (r.Len < w) {
    r.Ch[r.Len] = ' ';
    r.Len++;
  }
  return r;
}

Text Trim_Left(const Text& t) {
  int i = 0;
  while (i < t.Len && t.Ch[i] == ' ') i++;
  return Copy_Text(t, i + 1, t.Len - i);
}

Text Trim_Right(const Text& t) {
  Text r = t;
  while (r.Len > 0 && r.Ch[r.Len - 1] == ' ') r.Len--;
  return r;
}

Text Repeat_Char(uint8_t count, uint8_t ch) {
  Text r;
  std::memset(r.Ch, ch, count);
  r.Len = count;
  return r;
}
