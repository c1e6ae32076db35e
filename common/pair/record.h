// The word record and what a reader needs to take the pair's bytes apart: prefix keys
// and slots, killed records, the unsorted-area offset with its marker values, one record
// read from an open file, and the data file read through a window of fixed size. Every
// routine returns what went wrong (a DOS error number) instead of ending the program.
//
// A word record is a length byte n and n characters of code page 437. Read at a position,
// it gives the characters the file holds (fewer than n when the end of the file cuts it
// short); a record of length 0, or one of which nothing is left, gives none and reads as
// killed, as does one whose characters are all 0xFF.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/dosfile.h"
#include "common/pair/coding.h"
#include "common/pair/limits.h"
#include "common/text.h"

// ---------------------------------------------------------------------------------
// Keys and killed records

// The first three characters of a word, padded with "A" when shorter.
Text Prefix_Key(const Text& word);
// (k1-65)*676 + (k2-65)*26 + (k3-65) as a signed 32-bit number; 0..17575 for capitals.
int32_t Prefix_Slot(const Text& key);
// True when the key is three capital letters A..Z, i.e. it has a bucket of its own.
bool Key_Has_Slot(const Text& key);
// True when every character is 0xFF (so the empty word is killed too).
bool Is_Killed(const Text& word);

inline bool Chars_Killed(const uint8_t* w, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    if (w[i] != 0xFF) return false;
  }
  return true;
}

// The character i (0..2) of the prefix key of the n characters at w.
inline uint8_t Key_Char(const uint8_t* w, uint32_t n, uint32_t i) {
  return i < n ? w[i] : static_cast<uint8_t>('A');
}

// True when the prefix key of the n characters at w is the three characters of key.
inline bool Chars_Have_Key(const uint8_t* w, uint32_t n, const uint8_t* key) {
  if (n >= 3) return w[0] == key[0] && w[1] == key[1] && w[2] == key[2];
  return Key_Char(w, n, 0) == key[0] && Key_Char(w, n, 1) == key[1] && Key_Char(w, n, 2) == key[2];
}

// The slot of the prefix key of the n characters at w, or -1 when that key is not three
// capital letters (it has no bucket).
inline int32_t Slot_Of_Chars(const uint8_t* w, uint32_t n) {
  int32_t slot = 0;
  for (uint32_t i = 0; i < 3; i++) {
    const uint8_t c = Key_Char(w, n, i);
    if (c < 'A' || c > 'Z') return -1;
    slot = slot * 26 + (c - 'A');
  }
  return slot;
}

// The key of slot s (0..17575), "AAA" to "ZZZ".
Text Key_Of_Slot(int32_t s);
// The key of the next slot, from that of slot s < 17575 (the rounds' one key, stepped
// from "AAA" on): "AAZ" is followed by "ABA", "AZZ" by "BAA".
inline void Next_Slot_Key(Text& k) {
  if (++k.Ch[2] <= 'Z') return;
  k.Ch[2] = 'A';
  if (++k.Ch[1] <= 'Z') return;
  k.Ch[1] = 'A';
  ++k.Ch[0];
}

// ---------------------------------------------------------------------------------
// The header and the index

// True for the values that bytes 252..255 hold in a dictionary never rebuilt (0,
// 16777216, 436866419): read back, they name offset 440061, not themselves.
inline bool Is_Marker_Offset(int32_t value) {
  return value == MarkerValues[0] || value == MarkerValues[1] || value == MarkerValues[2];
}
// The unsorted-area offset held in the four bytes b (bytes 252..255 of a data file): a
// marker value gives DefaultUnsortedOffset, any other value is used as it is.
inline int32_t Unsorted_Offset_Of(const uint8_t* b) {
  const int32_t v = Get_I32(b);
  return Is_Marker_Offset(v) ? DefaultUnsortedOffset : v;
}
// The number of whole slot records in an index of that many bytes (at most SlotCount).
inline int32_t Slots_Present(uint64_t index_size) {
  const uint64_t n = index_size / 4;
  return n > static_cast<uint64_t>(SlotCount) ? SlotCount : static_cast<int32_t>(n);
}

// The bucket offset of slot s in the size bytes of an index, or -1 when the index is too
// short to hold it.
inline int32_t Index_Slot(const uint8_t* index, size_t size, int32_t s) {
  if (s < 0 || s >= Slots_Present(size)) return -1;
  return Get_I32(index + 4 * static_cast<size_t>(s));
}

// ---------------------------------------------------------------------------------
// One record from an open file, at its position

// What a read of one record found: the stored length, the characters obtained, and
// whether no length byte was left to read (the end of the file).
struct RecordRead {
  uint8_t Len = 0;
  uint32_t Got = 0;
  bool EndOfFile = false;
};
// Reads the length byte at the file's position, then as many of the n characters as the
// file holds, into word (Got of them). Returns a DOS error; the position is then after
// what was read.
int Read_Record(DosFile& f, Text& word, RecordRead& r);

// Appends the record of word at the end of the open file (nothing for the empty word):
// the length byte and the characters in one write. appended is false, with nothing
// written, when the record would start beyond MaxRecordOffset (a data file of 2 GiB or
// more). Returns a DOS error.
int Append_Record(DosFile& f, const Text& word, bool& appended);
// Rewrites the record at byte position pos whose stored length is n as killed: the length
// byte n again, then n bytes of 0xFF, in one write. Returns a DOS error.
int Kill_Record(DosFile& f, uint32_t pos, uint8_t n);
// The position of the first byte at or after pos that is not 0 (at most end), read a
// piece at a time; the file is left positioned there. Returns a DOS error.
int Zero_Run_Of_File(DosFile& f, uint32_t pos, uint32_t end, uint32_t& after);
// Walks the records from byte position pos to the end of the file (or to where no record
// may start; a record of length 0 is stepped over); when the last one is cut short by the
// end (a write stopped half-way by a kill or a crash), cuts the file back to where that
// record begins, as the stopped write would have been undone, so that a record appended
// next is whole and the walk reaches it. A cut record longer than a word can be
// (MaxWordLength) is left alone: no program of the toolset wrote it, so the walk did not
// start at a record boundary. dropped tells whether a record was dropped. Returns a DOS
// error.
int Drop_Cut_Record_Of_File(DosFile& f, uint32_t pos, bool& dropped);

// ---------------------------------------------------------------------------------
// The data file through a window

// A file is read in pieces of WindowSize bytes, so that memory stays the same whatever
// its size; a window is refilled from WindowBehind bytes before the position asked for,
// so that a reader that looks a little behind its walk reads nothing twice. Bytes
// already in memory (an image) can stand in for the file.
constexpr uint32_t WindowSize = 1u << 20;
constexpr uint32_t WindowBehind = 512;
struct DataWindow {
  DosFile* File = nullptr;         // nullptr: Image holds all Size bytes
  const uint8_t* Image = nullptr;
  uint32_t Size = 0;               // the bytes that can be read
  std::vector<uint8_t> Bytes;      // the bytes from file position Start on
  uint32_t Start = 0;
  uint32_t Have = 0;
  int Error = DosOk;               // the first read that failed; nothing is read after it
};
// The first size bytes of the open file f (the readers pass at most AddressableSize).
void Window_Of_File(DataWindow& d, DosFile& f, uint32_t size);
// The n bytes at image (at most AddressableSize of them are read).
void Window_Of_Image(DataWindow& d, const uint8_t* image, size_t n);
// The bytes from pos on: up to n of them (n at most WindowSize - WindowBehind), fewer at
// the end of the readable bytes; got receives their number. Nothing (got 0) beyond the
// end or once a read has failed. The bytes stay valid until the next call.
const uint8_t* Window_Bytes_At(DataWindow& d, uint32_t pos, uint32_t n, uint32_t& got);
// The same for bytes that lie in the window already, without a call: what a walk meets
// at almost every record.
inline const uint8_t* Window_Bytes(DataWindow& d, uint32_t pos, uint32_t n, uint32_t& got) {
  if (d.Image == nullptr && pos >= d.Start &&
      static_cast<uint64_t>(pos) + n <= static_cast<uint64_t>(d.Start) + d.Have) {
    got = n;
    return d.Bytes.data() + (pos - d.Start);
  }
  return Window_Bytes_At(d, pos, n, got);
}

// One record at a position of the window, as Read_Record would read it there. A walk in
// file order gives a run of records of length 0 (a stretch of zero bytes, as in a sparse
// file) as one record with its count.
struct PairRecord {
  uint32_t Pos = 0;    // file position of the length byte
  uint8_t Len = 0;     // stored length n (0 when pos lies at or beyond the end)
  uint32_t Got = 0;    // characters present; less than Len when the file ends first
  uint32_t Count = 1;  // records it stands for: more than 1 only for a run of length 0
  Text Word;           // those characters
};
// The record at pos (Len 0 and Got 0 beyond the end or after a failed read: see Error).
PairRecord Record_At(DataWindow& d, uint32_t pos);
void Read_Record_At(DataWindow& d, uint32_t pos, PairRecord& r);
// True when the record carries a word: characters obtained, and not all 0xFF.
inline bool Record_Is_Live(const PairRecord& r) { return r.Got > 0 && !Is_Killed(r.Word); }
// True when the end of the file cuts the record short.
inline bool Record_Is_Cut(const PairRecord& r) { return r.Got < r.Len; }
// The file position after the record as its length byte gives it (beyond the end of the
// file for a record cut short).
inline uint64_t Record_End(const PairRecord& r) {
  return r.Len == 0 ? static_cast<uint64_t>(r.Pos) + r.Count : static_cast<uint64_t>(r.Pos) + 1 + r.Len;
}
// The number of zero bytes from pos on, up to limit, read a window at a time: a run of
// records of length 0 is stepped over at once.
uint32_t Zero_Run(DataWindow& d, uint32_t pos, uint32_t limit);

// The two areas of the data area as a reader walks them in file order: the bucket area
// from data offset 0 and the unsorted area from its offset. An unsorted offset that is
// negative or beyond the end of the file leaves no unsorted area (the bucket area then
// runs to the end).
struct PairAreas {
  int32_t UnsortedOffset = 0;   // as the header gives it
  bool UnsortedValid = false;   // 0 <= offset <= data-area size
  uint32_t BucketEnd = 0;       // file position where the bucket area ends
  uint32_t UnsortedStart = 0;   // file position where the unsorted area starts
};
// The areas of a data file of at least 256 bytes.
PairAreas Areas_Of(DataWindow& d);
