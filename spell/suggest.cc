// Suggestions: the words of the dictionary near a word that is not in it.
//
// Every string one edit away from the word is made and looked up in the word sets (a
// word of n letters and an alphabet of A codes gives about (2A + 2) n strings, a few
// hundred to a few thousand hash lookups, well under a millisecond even for millions of
// words); those found are ranked by how likely one slip of the fingers turns each into
// the word typed. No index beyond the lookup's own table is kept: an index of every
// word's deletions, or a trie, would multiply the memory of a large dictionary.
//
// The rank of a word c found, for the word t typed, is the chance that one edit chosen at
// random (an edit of each kind equally likely, at any place, with any of 26 letters)
// turns c into t, summed over the edits that do:
//   a letter of c left out (t lacks it): 1 / len(c) a place;
//   two neighbouring letters of c changed places: 1 / (len(c) - 1);
//   a letter typed in too many: 1 / ((len(c) + 1) * 26);
//   a letter of c changed for another: 1 / (len(c) * 25);
// so a left-out letter or two letters swapped rank well above a letter too many or a
// wrong letter, and a doubled letter left single ("leter": letter) counts twice. A
// wrong letter next to the right one on the keyboard counts 4 times, an accent left off
// or put on (cafe: café) and an apostrophe or hyphen too many as much as a letter left
// out. Two known words run together rank after all of these (and one of a single
// character only when nothing is one edit away);
// when nothing is one edit away, words two edits away are tried, the second edit any but
// a letter changed for another (which would make it hundreds of times as long).
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "common/cp437.h"
#include "common/wordclean.h"
#include "spell/spell_internal.h"
#include "spell/speller.h"

namespace {

constexpr double TypedAlphabet = 26;
constexpr double KeyboardNeighbour = 4;
constexpr double AccentVariant = TypedAlphabet - 1;
constexpr double RunTogetherRank = 1e-7;
constexpr double TwoEditsRank = 1e-9;
constexpr uint8_t ForeignMark = 0xFF;  // a letter the code page lacks, in an edit buffer

// The letter a code page 437 letter is written with, without its accent (é: E), as a
// capital; 0 for codes that are no accented Latin letter.
uint8_t Base_Letter(uint8_t c) {
  uint32_t u = Cp437_To_Unicode(c);
  if (u < 0xC0 || u > 0xFF) return 0;
  static const char bases[] = "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYPSAAAAAAACEEEEIIIIDNOOOOO/OUUUUYPY";
  char b = bases[u - 0xC0];
  return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b) : 0;
}

// Keyboard neighbours of the capital letters on a QWERTY keyboard.
bool Keyboard_Neighbours(uint8_t a, uint8_t b) {
  static const char* rows[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static const double offset[3] = {0, 0.25, 0.75};
  int ra = -1, rb = -1;
  double xa = 0, xb = 0;
  for (int r = 0; r < 3; r++) {
    const char* p = std::strchr(rows[r], a);
    if (a != 0 && p != nullptr) ra = r, xa = (p - rows[r]) + offset[r];
    const char* q = std::strchr(rows[r], b);
    if (b != 0 && q != nullptr) rb = r, xb = (q - rows[r]) + offset[r];
  }
  if (ra < 0 || rb < 0 || a == b) return false;
  double dx = xa > xb ? xa - xb : xb - xa;
  return (ra == rb && dx <= 1.0) || ((ra - rb == 1 || rb - ra == 1) && dx <= 1.0);
}

double Substitution_Weight(uint8_t typed, uint8_t meant) {
  uint8_t bt = Base_Letter(typed), bm = Base_Letter(meant);
  if ((bt != 0 || bm != 0) && (bt != 0 ? bt : typed) == (bm != 0 ? bm : meant)) return AccentVariant;
  if (Keyboard_Neighbours(typed, meant)) return KeyboardNeighbour;
  return 1;
}

struct Found {
  std::string Word;  // case folded; two words are joined by a blank
  double Rank = 0;
};

struct Search {
  const Speller* S = nullptr;
  const uint8_t* Typed = nullptr;  // the word, case folded, ForeignMark for foreign letters
  size_t N = 0;
  std::unordered_map<std::string, size_t> Index;  // word -> place in Results
  std::vector<Found> Results;
};

bool Acceptable(const Search& q, const uint8_t* w, size_t n) {
  if (n == 0 || std::memchr(w, ForeignMark, n) != nullptr) return false;
  if (n == q.N && std::memcmp(w, q.Typed, n) == 0) return false;
  if (Spell_Known_Key(*q.S, w, n)) return true;
  return std::memchr(w, '-', n) != nullptr && Spell_Known_By_Parts(*q.S, w, n);
}

void Take(Search& q, const uint8_t* w, size_t n, double rank) {
  if (!Acceptable(q, w, n)) return;
  std::string word(reinterpret_cast<const char*>(w), n);
  auto it = q.Index.find(word);
  if (it != q.Index.end()) {
    q.Results[it->second].Rank += rank;
    return;
  }
  q.Index.emplace(word, q.Results.size());
  q.Results.push_back(Found{word, rank});
}

// Calls f(buffer, length, rank) for every string one edit away from w (n codes); without
// changes, a letter changed for another is left out.
template <typename F>
void For_Each_Edit(const std::vector<uint8_t>& alphabet, const uint8_t* w, size_t n, F f,
                   bool changes = true) {
  uint8_t b[SpellMaxWordLength + 2];
  if (n + 1 > sizeof b) return;
  const double len = static_cast<double>(n);
  // Two neighbouring letters swapped.
  for (size_t i = 0; i + 1 < n; i++) {
    if (w[i] == w[i + 1]) continue;
    std::memcpy(b, w, n);
    std::swap(b[i], b[i + 1]);
    f(b, n, 1.0 / (len - 1));
  }
  // A letter left out of the word meant: put one in.
  for (size_t i = 0; i <= n; i++) {
    std::memcpy(b, w, i);
    std::memcpy(b + i + 1, w + i, n - i);
    for (uint8_t a : alphabet) {
      b[i] = a;
      f(b, n + 1, 1.0 / (len + 1));
    }
  }
  // A letter too many: take one out (an apostrophe or a hyphen too many counts as much as
  // a letter left out).
  for (size_t i = 0; i < n && n > 1; i++) {
    std::memcpy(b, w, i);
    std::memcpy(b + i, w + i + 1, n - i - 1);
    bool mark = w[i] == '\'' || w[i] == '-';
    f(b, n - 1, mark ? 1.0 / len : 1.0 / (len * TypedAlphabet));
  }
  // A letter changed for another.
  for (size_t i = 0; i < n && changes; i++) {
    std::memcpy(b, w, n);
    for (uint8_t a : alphabet) {
      if (a == w[i]) continue;
      b[i] = a;
      f(b, n, Substitution_Weight(w[i], a) / (len * (TypedAlphabet - 1)));
    }
  }
}

// The case of the word typed, for its suggestions.
enum CasePattern { CaseSmall, CaseInitial, CaseCapitals };

CasePattern Pattern_Of(const uint32_t* chars, size_t n) {
  int upper = 0, lower = 0;
  bool first_upper = false, seen_letter = false;
  for (size_t i = 0; i < n; i++) {
    if (chars[i] > 255) continue;
    uint8_t c = static_cast<uint8_t>(chars[i]);
    bool is_upper = Cp437_Lower(c) != c, is_lower = Cp437_Upper(c) != c;
    if (!seen_letter && WordCharClass[c] == 2) {
      seen_letter = true;
      first_upper = is_upper;
    }
    upper += is_upper;
    lower += is_lower;
  }
  if (upper >= 2 && lower == 0) return CaseCapitals;
  return first_upper ? CaseInitial : CaseSmall;
}

Text In_Case(const std::string& folded, CasePattern pattern) {
  Text t = Text_Of(folded);
  bool first = true;
  for (int i = 0; i < t.Len; i++) {
    uint8_t c = t.Ch[i];
    if (pattern == CaseSmall || (pattern == CaseInitial && !first)) c = Cp437_Lower(c);
    if (WordCharClass[t.Ch[i]] == 2) first = false;
    t.Ch[i] = c;
  }
  return t;
}

}  // namespace

void Spell_Suggest(const Speller& s, const uint32_t* chars, size_t n, std::vector<Text>& out) {
  out.clear();
  if (n == 0 || n > SpellMaxWordLength) return;
  uint8_t typed[SpellMaxWordLength];
  for (size_t i = 0; i < n; i++) {
    typed[i] = chars[i] <= 255 ? Cp437_Upper(static_cast<uint8_t>(chars[i])) : ForeignMark;
  }
  Search q;
  q.S = &s;
  q.Typed = typed;
  q.N = n;
  For_Each_Edit(s.Alphabet, typed, n, [&](const uint8_t* w, size_t m, double rank) { Take(q, w, m, rank); });
  // Two words run together.
  const bool near = !q.Results.empty();
  for (size_t i = 1; i < n; i++) {
    if (WordCharClass[typed[i - 1]] != 2 || WordCharClass[typed[i]] != 2) continue;
    if (near && (i == 1 || i == n - 1)) continue;
    if (!Spell_Known_Key(s, typed, i) || !Spell_Known_Key(s, typed + i, n - i)) continue;
    uint8_t b[SpellMaxWordLength + 1];
    std::memcpy(b, typed, i);
    b[i] = ' ';
    std::memcpy(b + i + 1, typed + i, n - i);
    std::string word(reinterpret_cast<const char*>(b), n + 1);
    if (q.Index.count(word) == 0) {
      q.Index.emplace(word, q.Results.size());
      q.Results.push_back(Found{word, RunTogetherRank * static_cast<double>(std::min(i, n - i))});
    }
  }
  // Nothing near: two edits, the second any but a letter changed for another.
  if (q.Results.empty()) {
    For_Each_Edit(s.Alphabet, typed, n, [&](const uint8_t* w, size_t m, double rank) {
      std::vector<uint8_t> first(w, w + m);
      For_Each_Edit(s.Alphabet, first.data(), m, [&](const uint8_t* v, size_t k, double rank2) {
        Take(q, v, k, TwoEditsRank * rank * rank2);
      }, false);
    });
  }
  // Equal ranks: a word with the first letter typed first (a slip there is rarer), then
  // the order found, in which the letters put in or changed come most frequent first.
  std::vector<Found>& r = q.Results;
  std::stable_sort(r.begin(), r.end(), [&](const Found& a, const Found& b) {
    if (a.Rank != b.Rank) return a.Rank > b.Rank;
    bool fa = static_cast<uint8_t>(a.Word[0]) == typed[0], fb = static_cast<uint8_t>(b.Word[0]) == typed[0];
    return fa && !fb;
  });
  const CasePattern pattern = Pattern_Of(chars, n);
  for (size_t i = 0; i < r.size() && out.size() < SpellMaxSuggestions; i++) out.push_back(In_Case(r[i].Word, pattern));
}
