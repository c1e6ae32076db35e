// The spell checker's set of words: one block of records and a hash table over it.
#include "spell/wordset.h"

#include <cstring>

namespace {

// A 64-bit hash of the characters (FNV-1a, then mixed so that the low bits, which pick
// the slot, depend on every character).
uint64_t Hash_Of(const uint8_t* w, size_t n) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; i++) h = (h ^ w[i]) * 0x100000001B3ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return h;
}

bool Same_Word(const WordSet& set, uint32_t slot_value, const uint8_t* w, size_t n) {
  const uint8_t* rec = set.Block.data() + (slot_value - 1);
  return rec[0] == n && std::memcmp(rec + 1, w, n) == 0;
}

// The table is kept at most 2/3 full.
size_t Table_Size_For(size_t count) {
  size_t size = 16;
  while (size < count + count / 2 + 1) size *= 2;
  return size;
}

// Puts the word at block position pos into the table; false when an equal word is there.
bool Place(WordSet& set, uint32_t pos) {
  const uint8_t* rec = set.Block.data() + pos;
  const size_t mask = set.Slots.size() - 1;
  size_t i = Hash_Of(rec + 1, rec[0]) & mask;
  while (set.Slots[i] != 0) {
    if (Same_Word(set, set.Slots[i], rec + 1, rec[0])) return false;
    i = (i + 1) & mask;
  }
  set.Slots[i] = pos + 1;
  set.Count++;
  return true;
}

void Rehash(WordSet& set, size_t size) {
  std::vector<uint32_t> old;
  old.swap(set.Slots);
  set.Slots.assign(size, 0);
  set.Count = 0;
  for (uint32_t v : old) {
    if (v != 0) Place(set, v - 1);
  }
}

}  // namespace

void Word_Set_Clear(WordSet& set) {
  std::vector<uint8_t>().swap(set.Block);
  std::vector<uint32_t>().swap(set.Slots);
  set.Count = 0;
}

void Word_Set_Append(WordSet& set, const uint8_t* word, size_t n) {
  if (n == 0 || n > 255) return;
  set.Block.push_back(static_cast<uint8_t>(n));
  set.Block.insert(set.Block.end(), word, word + n);
}

void Word_Set_Build(WordSet& set) {
  size_t records = 0;
  for (size_t p = 0; p < set.Block.size(); p += 1u + set.Block[p]) records++;
  set.Slots.assign(Table_Size_For(records), 0);
  set.Count = 0;
  for (size_t p = 0; p < set.Block.size(); p += 1u + set.Block[p]) Place(set, static_cast<uint32_t>(p));
}

bool Word_Set_Insert(WordSet& set, const uint8_t* word, size_t n) {
  if (n == 0 || n > 255 || Word_Set_Has(set, word, n)) return false;
  if (set.Slots.empty() || set.Count + 1 > set.Slots.size() * 2 / 3) {
    Rehash(set, Table_Size_For(set.Count + 1) * 2);
  }
  uint32_t pos = static_cast<uint32_t>(set.Block.size());
  Word_Set_Append(set, word, n);
  return Place(set, pos);
}

bool Word_Set_Has(const WordSet& set, const uint8_t* word, size_t n) {
  if (set.Slots.empty() || n == 0 || n > 255) return false;
  const size_t mask = set.Slots.size() - 1;
  size_t i = Hash_Of(word, n) & mask;
  while (set.Slots[i] != 0) {
    if (Same_Word(set, set.Slots[i], word, n)) return true;
    i = (i + 1) & mask;
  }
  return false;
}

size_t Word_Set_Bytes(const WordSet& set) {
  return set.Block.capacity() + set.Slots.capacity() * sizeof(uint32_t);
}
