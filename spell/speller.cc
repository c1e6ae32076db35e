// The spell checker: opening a dictionary, the lookup of a word, words accepted for the
// session or added to the personal dictionary, and reading again what changed on disk.
// The suggestions are in suggest.cc, the files in spell_files.cc.
#include "spell/speller.h"

#include <algorithm>
#include <cstring>

#include "common/cp437.h"
#include "common/dict.h"
#include "common/wordclean.h"
#include "spell/spell_files.h"
#include "spell/spell_internal.h"

namespace {

// A stored word into a set, case folded.
void Fold_Into_Set(WordSet& set, const uint8_t* chars, size_t n) {
  // The buffer fits the longest word a set's block can hold, as each word there has its length in
  // one byte. A caller must not pass more than 255 characters.
  uint8_t folded[255];
  for (size_t i = 0; i < n; i++) folded[i] = Cp437_Upper(chars[i]);
  Word_Set_Append(set, folded, n);
}

// The codes of the dictionary's words, most frequent first: the letters that suggestions
// try in each place.
void Count_Alphabet(Speller& s) {
  uint64_t count[256] = {};
  for (const WordSet* set : {&s.Main, &s.Personal}) {
    const std::vector<uint8_t>& b = set->Block;
    // A block is one length byte and then that many codes, word after word. With 3 C A T 2 O X, p
    // goes 0, 4 and ends at 7. Session words are not counted.
    for (size_t p = 0; p < b.size(); p += 1u + b[p]) {
      for (size_t i = 1; i <= b[p]; i++) count[b[p + i]]++;
    }
  }
  s.Alphabet.clear();
  for (int c = 0; c < 256; c++) {
    // Codes of class 0 are left out even when words hold them, so suggestions do not try them.
    if (count[c] > 0 && WordCharClass[c] != 0) s.Alphabet.push_back(static_cast<uint8_t>(c));
  }
  // The codes were pushed in ascending order and the sort is stable, so equally frequent codes
  // stay in code order.
  std::stable_sort(s.Alphabet.begin(), s.Alphabet.end(),
                   [&](uint8_t a, uint8_t b) { return count[a] > count[b]; });
}

}  // namespace

// ---------------------------------------------------------------------------------
// Keys and lookups (shared with suggest.cc)

size_t Spell_Key(const uint32_t* chars, size_t n, uint8_t* key, bool& foreign) {
  size_t k = 0;
  foreign = false;
  // Room for the longest form, 4 bytes, is asked before each character. The last of 80 foreign
  // letters starts at 316 and just fits in 320; characters beyond the room are dropped, so callers
  // refuse longer words first.
  for (size_t i = 0; i < n && k + 4 <= SpellMaxKey; i++) {
    uint32_t c = chars[i];
    if (c <= 255) {
      key[k++] = Cp437_Upper(static_cast<uint8_t>(c));
    } else {
      // A letter the code page lacks: 0xFF and its code point, which no stored word
      // holds (0xFF is no letter), so only the session can know such a word.
      foreign = true;
      // The mask takes off SpellForeignLetter or SpellForeignOther and keeps the code point: ł
      // (U+0142) comes as 0x1000142 and gives FF 00 01 42. Such letters are not case folded, so Ł
      // has another key.
      uint32_t u = c & 0x1FFFFF;
      key[k++] = 0xFF;
      key[k++] = static_cast<uint8_t>(u >> 16);
      key[k++] = static_cast<uint8_t>(u >> 8);
      key[k++] = static_cast<uint8_t>(u);
    }
  }
  return k;
}

bool Spell_Known_Key(const Speller& s, const uint8_t* key, size_t n) {
  if (n == 0) return false;
  // The dictionary keeps no word longer than MaxWordLength: it cuts longer ones there.
  size_t m = n > static_cast<size_t>(MaxWordLength) ? static_cast<size_t>(MaxWordLength) : n;
  // Spell_Add_Session inserts a key uncut, so a long one is also looked up whole in the session.
  // For a key of 40 the first 35 are tried in all three sets, then all 40 in the session.
  return Word_Set_Has(s.Main, key, m) || Word_Set_Has(s.Personal, key, m) ||
         Word_Set_Has(s.Session, key, m) || (m < n && Word_Set_Has(s.Session, key, n));
}

bool Spell_Known_By_Parts(const Speller& s, const uint8_t* key, size_t n) {
  size_t start = 0;
  bool hyphen = false;
  // The loop runs one past the end so that the last part is checked like the others. For AB-CD, i
  // = 2 checks AB and i = 5 checks CD.
  for (size_t i = 0; i <= n; i++) {
    if (i < n && key[i] != '-') continue;
    if (i < n) hyphen = true;
    // An empty part fails the whole key, so a leading, trailing or doubled hyphen is never
    // accepted.
    if (i == start || !Spell_Known_Key(s, key + start, i - start)) return false;
    start = i + 1;
  }
  return hyphen;
}

// ---------------------------------------------------------------------------------

bool Spell_Locate(const SpellSource& source, SpellPlace& place, std::string& error) {
  return Spell_Find_Place(source, place, error);
}

bool Spell_Open(Speller& s, const SpellSource& source, std::string& error) {
  // Closing first drops the old words and the pending ones, but leaves LockWaitMs, RunTogether and
  // ShortLegal as the caller set them.
  Spell_Close(s);
  s.Program = source.Program;
  if (!Spell_Find_Place(source, s.Place, error)) return false;
  // Without a user PersonalName stays empty from Spell_Close, which later keeps Spell_Refresh and
  // Spell_Add_Personal away from a personal file.
  if (!source.User.empty() &&
      !Spell_Find_User(s.Place, source.User, s.UserName, s.PersonalName, error)) {
    return false;
  }
  SpellRead read;
  read.Main = &s.Main;
  read.Personal = &s.Personal;
  if (!Spell_Read_Files(s, Fold_Into_Set, read, error)) {
    Spell_Close(s);
    return false;
  }
  s.IndexStamp = read.IndexStamp;
  s.DataStamp = read.DataStamp;
  s.PersonalStamp = read.PersonalStamp;
  s.MainWords = read.MainWords;
  s.PersonalWords = read.PersonalWords;
  Word_Set_Build(s.Session);
  Count_Alphabet(s);
  return true;
}

void Spell_Close(Speller& s) {
  Word_Set_Clear(s.Main);
  Word_Set_Clear(s.Personal);
  Word_Set_Clear(s.Session);
  s.Pending.clear();
  s.Alphabet.clear();
  s.UserName = Text();
  s.PersonalName = Text();
  s.IndexStamp = s.DataStamp = s.PersonalStamp = SpellStamp{};
  s.MainWords = s.PersonalWords = 0;
}

bool Spell_Refresh(Speller& s, std::string& message) {
  SpellStamp index, data, personal;
  Spell_Current_Stamps(s, index, data, personal);
  // A change in either file of the pair has both read again, since their words come from the two
  // together.
  const bool pair = !Spell_Same_Stamp(index, s.IndexStamp) || !Spell_Same_Stamp(data, s.DataStamp);
  const bool own = s.PersonalName.Len > 0 && !Spell_Same_Stamp(personal, s.PersonalStamp);
  if (!pair && !own) return true;
  // Read into new sets, so that the old words stay when the reading fails.
  WordSet main, mine;
  SpellRead read;
  read.Main = pair ? &main : nullptr;
  read.Personal = own ? &mine : nullptr;
  if (!Spell_Read_Files(s, Fold_Into_Set, read, message)) return false;
  if (pair) {
    std::swap(s.Main, main);
    // The stamps are those taken with the reading, not the ones looked at above without a lock, so
    // they belong to the words now in use. After a failed reading the old stamps stay, and the
    // next call sees the difference again.
    s.IndexStamp = read.IndexStamp;
    s.DataStamp = read.DataStamp;
    s.MainWords = read.MainWords;
  }
  if (own) {
    std::swap(s.Personal, mine);
    s.PersonalStamp = read.PersonalStamp;
    s.PersonalWords = read.PersonalWords;
  }
  Count_Alphabet(s);
  return true;
}

SpellVerdict Spell_Check(const Speller& s, const uint32_t* chars, size_t n) {
  if (n == 0 || n > SpellMaxWordLength) return SpellUnknown;
  // This comes before any lookup: with ShortLegal 2, every word of one or two characters is known.
  // Zero turns the option off.
  if (s.ShortLegal > 0 && n <= s.ShortLegal) return SpellKnown;
  uint8_t key[SpellMaxKey];
  bool foreign = false;
  size_t k = Spell_Key(chars, n, key, foreign);
  if (Spell_Known_Key(s, key, k)) return SpellKnown;
  // The parts are not tried for a foreign key, because a byte of a code point can equal a hyphen:
  // ĭ (U+012D) ends in 2D, and the key would be split inside the letter.
  if (foreign) return SpellUnknown;
  if (Spell_Known_By_Parts(s, key, k)) return SpellKnownParts;
  if (s.RunTogether) {
    for (size_t i = 1; i < k; i++) {
      // Both characters at the join must be of class 2. THECAT is accepted at i = 3, as THE and
      // CAT.
      if (WordCharClass[key[i - 1]] != 2 || WordCharClass[key[i]] != 2) continue;
      if (Spell_Known_Key(s, key, i) && Spell_Known_Key(s, key + i, k - i)) return SpellKnownRunTogether;
    }
  }
  return SpellUnknown;
}

void Spell_Add_Session(Speller& s, const uint32_t* chars, size_t n) {
  if (n == 0 || n > SpellMaxWordLength) return;
  uint8_t key[SpellMaxKey];
  bool foreign = false;
  size_t k = Spell_Key(chars, n, key, foreign);
  Word_Set_Insert(s.Session, key, k);
}

SpellAddResult Spell_Add_Personal(Speller& s, const uint32_t* chars, size_t n) {
  if (n == 0 || n > SpellMaxWordLength) return SpellAddSessionOnly;
  uint8_t key[SpellMaxKey];
  bool foreign = false;
  size_t k = Spell_Key(chars, n, key, foreign);
  // The session is not asked here, so a word accepted earlier for the session only can still go to
  // the personal file.
  if (Word_Set_Has(s.Main, key, k) || Word_Set_Has(s.Personal, key, k)) return SpellAddKnown;
  // Inserted before the checks below, so the word is accepted at once whichever result follows.
  Word_Set_Insert(s.Session, key, k);
  if (s.PersonalName.Len == 0 || foreign) return SpellAddSessionOnly;
  // Stored by the cleaning rule of every word from outside.
  uint8_t bytes[SpellMaxWordLength];
  // No character is foreign here, so each fits a byte. Clean_Word gets the characters as written,
  // not the folded key.
  for (size_t i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(chars[i]);
  Text stored;
  uint8_t bad = 0;
  if (!Word_Is_Stored(Clean_Word(bytes, n, stored, bad))) return SpellAddSessionOnly;
  // A word added twice before a save gets here twice, since neither Main nor Personal holds it
  // yet; it is queued once.
  for (const Text& t : s.Pending) {
    if (t == stored) return SpellAddPending;
  }
  s.Pending.push_back(stored);
  return SpellAddPending;
}

bool Spell_Save(Speller& s, std::string& message) {
  if (s.Pending.empty()) return true;
  WordSet personal;
  SpellStamp stamp;
  uint32_t count = 0;
  if (!Spell_Append_Personal(s, s.Pending, Fold_Into_Set, personal, stamp, count, message)) {
    return false;
  }
  // Only a successful append gets here, so a failure leaves both the words and Pending as they
  // were. Taking over the new stamp keeps Spell_Refresh from reading this program's own write
  // again.
  std::swap(s.Personal, personal);
  s.PersonalStamp = stamp;
  s.PersonalWords = count;
  s.Pending.clear();
  return true;
}

// ---------------------------------------------------------------------------------
// Words given as UTF-8 text

namespace {

void Words_Of_Utf8(std::string_view text, SpellLine& line, std::vector<SpellSpan>& words) {
  // The spans are positions in line.Chars, so the caller must keep line as long as it uses words.
  Spell_Decode(text, EncodingUtf8, line);
  Spell_Words(line, SpellWordRules{}, words);
}

}  // namespace

bool Spell_Check_Utf8(const Speller& s, std::string_view word) {
  SpellLine line;
  std::vector<SpellSpan> words;
  Words_Of_Utf8(word, line, words);
  if (words.empty()) return false;
  for (const SpellSpan& w : words) {
    // One unknown word fails the whole text; words known by parts or run together pass.
    if (Spell_Check(s, line.Chars.data() + w.First, w.Count) == SpellUnknown) return false;
  }
  return true;
}

std::vector<std::string> Spell_Suggest_Utf8(const Speller& s, std::string_view word) {
  SpellLine line;
  std::vector<SpellSpan> words;
  Words_Of_Utf8(word, line, words);
  std::vector<std::string> out;
  if (words.empty()) return out;
  std::vector<Text> found;
  // Only the first word of the text gets suggestions.
  Spell_Suggest(s, line.Chars.data() + words[0].First, words[0].Count, found);
  for (const Text& t : found) {
    std::string u;
    Spell_Encode(t, EncodingUtf8, u);
    out.push_back(u);
  }
  return out;
}

void Spell_Add_Session_Utf8(Speller& s, std::string_view word) {
  SpellLine line;
  std::vector<SpellSpan> words;
  Words_Of_Utf8(word, line, words);
  for (const SpellSpan& w : words) Spell_Add_Session(s, line.Chars.data() + w.First, w.Count);
}

SpellAddResult Spell_Add_Personal_Utf8(Speller& s, std::string_view word) {
  SpellLine line;
  std::vector<SpellSpan> words;
  Words_Of_Utf8(word, line, words);
  SpellAddResult result = SpellAddKnown;
  for (const SpellSpan& w : words) {
    SpellAddResult r = Spell_Add_Personal(s, line.Chars.data() + w.First, w.Count);
    // The result kept is the least lasting one: SpellAddSessionOnly replaces anything and is not
    // replaced by pending, while pending replaces only known. Known, pending, known gives pending.
    if (r == SpellAddSessionOnly || (r == SpellAddPending && result == SpellAddKnown)) result = r;
  }
  return words.empty() ? SpellAddSessionOnly : result;
}
