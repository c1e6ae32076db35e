// The word record, prefix keys and slots, and the data file read through a window.
#include "common/pair/record.h"

#include <algorithm>

Text Prefix_Key(const Text& word) {
  Text key = word;
  while (key.Len < 3) key = key + static_cast<uint8_t>('A');
  return Cut_Text(key, 3);
}

int32_t Prefix_Slot(const Text& key) {
  // Character codes are 0..255, so the products stay far inside 32 bits.
  int32_t k1 = static_cast<int32_t>(Char_At(key, 1)) - 65;
  int32_t k2 = static_cast<int32_t>(Char_At(key, 2)) - 65;
  int32_t k3 = static_cast<int32_t>(Char_At(key, 3)) - 65;
  return k1 * 676 + k2 * 26 + k3;
}

bool Key_Has_Slot(const Text& key) {
  if (key.Len != 3) return false;
  for (int i = 0; i < 3; i++) {
    if (key.Ch[i] < 'A' || key.Ch[i] > 'Z') return false;
  }
  return true;
}

// The same as comparing with Repeat_Char(word.Len, 0xFF), without building that text.
bool Is_Killed(const Text& word) { return Chars_Killed(word.Ch, word.Len); }

Text Key_Of_Slot(int32_t s) {
  Text k = Text_Of("AAA");
  k.Ch[0] = static_cast<uint8_t>('A' + s / 676);
  k.Ch[1] = static_cast<uint8_t>('A' + s / 26 % 26);
  k.Ch[2] = static_cast<uint8_t>('A' + s % 26);
  return k;
}

int Read_Record(DosFile& f, Text& word, RecordRead& r) {
  r = RecordRead{};
  word.Len = 0;
  uint32_t k = 0;
  int err = Dos_Read(f, &r.Len, 1, k);
  if (err != DosOk) return err;
  r.EndOfFile = k == 0;
  if (k == 0 || r.Len == 0) return DosOk;
  err = Dos_Read(f, word.Ch, r.Len, r.Got);
  word.Len = static_cast<uint8_t>(r.Got);
  return err;
}

int Append_Record(DosFile& f, const Text& word, bool& appended) {
  appended = false;
  if (word.Len == 0) {
    appended = true;
    return DosOk;
  }
  uint32_t size = 0;
  int err = Dos_Size(f, size);
  if (err != DosOk) return err;
  // The record's data offset must stay in the signed 32-bit range of the format.
  if (size > HeaderSize && size - HeaderSize > MaxRecordOffset) return DosOk;
  err = Dos_Seek(f, size);
  uint8_t rec[256];
  rec[0] = word.Len;
  std::memcpy(rec + 1, word.Ch, word.Len);
  if (err == DosOk) err = Dos_Write(f, rec, 1u + word.Len);
  appended = err == DosOk;
  return err;
}

int Kill_Record(DosFile& f, uint32_t pos, uint8_t n) {
  uint8_t rec[256];
  rec[0] = n;
  std::memset(rec + 1, 0xFF, n);
  int err = Dos_Seek(f, pos);
  if (err == DosOk) err = Dos_Write(f, rec, 1u + n);
  return err;
}

// A run of records of length 0 (a hole of zeros, as in a sparse file) is stepped over a
// read at a time, not a record at a time, so that a walk across a damaged file of zeros
// takes the time of reading it once.
int Zero_Run_Of_File(DosFile& f, uint32_t pos, uint32_t end, uint32_t& after) {
  static const uint8_t Zeros[DosBufferSize] = {};
  static uint8_t buf[DosBufferSize];
  after = pos;
  int err = Dos_Seek(f, pos);
  while (err == DosOk && pos < end) {
    uint32_t got = 0;
    uint32_t want = end - pos < sizeof buf ? end - pos : static_cast<uint32_t>(sizeof buf);
    err = Dos_Read(f, buf, want, got);
    if (err != DosOk || got == 0) break;
    if (std::memcmp(buf, Zeros, got) == 0) {  // the whole piece: one library call
      pos += got;
      continue;
    }
    uint32_t i = 0;
    while (buf[i] == 0) i++;
    pos += i;
    break;
  }
  if (err == DosOk) err = Dos_Seek(f, pos);
  after = pos;
  return err;
}

int Drop_Cut_Record_Of_File(DosFile& f, uint32_t pos, bool& dropped) {
  dropped = false;
  uint32_t size = 0;
  int err = Dos_Size(f, size);
  // The walk ends where a record could no longer start. A record of length 0 (a hole of
  // zeros, say) reads as killed, as the rebuild and the duplicate checks take it: the walk
  // steps over it.
  while (err == DosOk && pos < size && (pos < HeaderSize || pos - HeaderSize <= MaxRecordOffset)) {
    uint8_t n = 0;
    uint32_t k = 0;
    err = Dos_Seek(f, pos);
    if (err == DosOk) err = Dos_Read(f, &n, 1, k);
    if (err != DosOk || k == 0) break;
    if (n == 0) {
      err = Zero_Run_Of_File(f, pos, size, pos);
      continue;
    }
    if (n > size - pos - 1) {
      // Only a record as long as a word can be is one that a program of the toolset
      // began to write; a longer one is a walk from a place that is no record boundary,
      // and the file is left as it is.
      if (n > MaxWordLength) break;
      err = Dos_Truncate(f, pos);
      dropped = err == DosOk;
      break;
    }
    pos += 1u + n;
  }
  return err;
}

// ---------------------------------------------------------------------------------
// The window

void Window_Of_File(DataWindow& d, DosFile& f, uint32_t size) {
  d.File = &f;
  d.Image = nullptr;
  d.Size = size;
  d.Start = d.Have = 0;
  d.Error = DosOk;
}

void Window_Of_Image(DataWindow& d, const uint8_t* image, size_t n) {
  d.File = nullptr;
  d.Image = image;
  d.Size = n > AddressableSize ? AddressableSize : static_cast<uint32_t>(n);
  d.Start = d.Have = 0;
  d.Error = DosOk;
}

// Fills the window from a little before pos, as much of the file as it holds.
static void Refill(DataWindow& d, uint32_t pos) {
  uint32_t start = pos > WindowBehind ? pos - WindowBehind : 0;
  uint32_t want = d.Size - start < WindowSize ? d.Size - start : WindowSize;
  if (d.Bytes.size() < want) d.Bytes.resize(want);  // a small file takes a small window
  d.Start = start;
  d.Have = 0;
  int err = Dos_Seek(*d.File, start);
  while (err == DosOk && d.Have < want) {
    uint32_t got = 0;
    err = Dos_Read(*d.File, d.Bytes.data() + d.Have, want - d.Have, got);
    if (err == DosOk && got == 0) err = DosReadFault;  // shorter than it was when opened
    d.Have += got;
  }
  if (err != DosOk) {
    d.Error = err;
    d.Have = 0;
  }
}

const uint8_t* Window_Bytes_At(DataWindow& d, uint32_t pos, uint32_t n, uint32_t& got) {
  got = 0;
  if (pos >= d.Size || d.Error != DosOk) return nullptr;
  uint32_t want = d.Size - pos < n ? d.Size - pos : n;
  if (d.Image != nullptr) {
    got = want;
    return d.Image + pos;
  }
  bool inside = pos >= d.Start && static_cast<uint64_t>(pos) + want <= static_cast<uint64_t>(d.Start) + d.Have;
  if (!inside) {
    Refill(d, pos);
    if (d.Error != DosOk) return nullptr;
  }
  got = want;
  return d.Bytes.data() + (pos - d.Start);
}

// Reads the record at pos into r, in place: a walk meets every record, and a fresh
// record would clear its 255 characters each time.
void Read_Record_At(DataWindow& d, uint32_t pos, PairRecord& r) {
  r.Pos = pos;
  r.Len = 0;
  r.Got = 0;
  r.Count = 1;
  r.Word.Len = 0;
  uint32_t got = 0;
  const uint8_t* b = Window_Bytes(d, pos, 256, got);
  if (got == 0) return;
  r.Len = b[0];
  r.Got = r.Len < got - 1 ? r.Len : got - 1;
  r.Word.Len = static_cast<uint8_t>(r.Got);
  if (r.Got > 0) std::memcpy(r.Word.Ch, b + 1, r.Got);
}

PairRecord Record_At(DataWindow& d, uint32_t pos) {
  PairRecord r;
  Read_Record_At(d, pos, r);
  return r;
}

uint32_t Zero_Run(DataWindow& d, uint32_t pos, uint32_t limit) {
  constexpr uint32_t Piece = 1u << 16;
  uint32_t run = 0;
  while (pos < limit) {
    uint32_t got = 0;
    const uint8_t* b = Window_Bytes(d, pos, limit - pos < Piece ? limit - pos : Piece, got);
    if (got == 0) break;
    uint32_t i = 0;
    // Eight bytes at a time, then byte by byte.
    while (i + 8 <= got) {
      uint64_t v;
      std::memcpy(&v, b + i, 8);
      if (v != 0) break;
      i += 8;
    }
    while (i < got && b[i] == 0) i++;
    run += i;
    pos += i;
    if (i < got) break;
  }
  return run;
}

PairAreas Areas_Of(DataWindow& d) {
  PairAreas a;
  uint32_t got = 0;
  const uint8_t* b = Window_Bytes(d, UnsortedPointerAt, 4, got);
  static const uint8_t Zero[4] = {0, 0, 0, 0};
  a.UnsortedOffset = Unsorted_Offset_Of(got == 4 ? b : Zero);
  int64_t data_area = static_cast<int64_t>(d.Size) - HeaderSize;
  a.UnsortedValid = a.UnsortedOffset >= 0 && a.UnsortedOffset <= data_area;
  a.BucketEnd = a.UnsortedValid ? HeaderSize + static_cast<uint32_t>(a.UnsortedOffset) : d.Size;
  a.UnsortedStart = a.BucketEnd;
  return a;
}
