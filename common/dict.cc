// The main dictionary files as the two programs use them: the format's routines with the
// I/O-error stop, appends, kills, and opening the pair.
#include "common/dict.h"

#include <cstring>

#include "common/config.h"
#include "common/pair/coding.h"
#include "common/pair/names.h"
#include "common/runstop.h"

int32_t Read_Slot(DosFile& index, int32_t slot) {
  // Record s starts at byte 4 * s; positions are 32-bit unsigned, as the file layer takes them.
  Check_IO(Dos_Seek(index, static_cast<uint32_t>(slot) * 4u), "Read_Slot");
  uint8_t b[4];
  uint32_t got = 0;
  Check_IO(Dos_Read(index, b, 4, got), "Read_Slot");
  if (got != 4) IO_Stop(DosReadFault, "Read_Slot");
  return Get_I32(b);
}

int32_t Read_Unsorted_Pointer(DosFile& data) {
  Check_IO(Dos_Seek(data, UnsortedPointerAt), "Read_Unsorted_Pointer");
  uint8_t b[4];
  uint32_t got = 0;
  Check_IO(Dos_Read(data, b, 4, got), "Read_Unsorted_Pointer");
  if (got != 4) IO_Stop(DosReadFault, "Read_Unsorted_Pointer");
  return Unsorted_Offset_Of(b);
}

Text Read_Word_Record(DosFile& data, uint32_t& got, bool& end_of_file) {
  Text word;
  RecordRead r;
  Check_IO(Read_Record(data, word, r), "Read_Word_Record");
  got = r.Got;
  end_of_file = r.EndOfFile;
  return word;
}

Text Read_Word_Record(DosFile& data, uint32_t& got) {
  bool end_of_file = false;
  return Read_Word_Record(data, got, end_of_file);
}

bool Append_Word_Record(DosFile& data, const Text& word) {
  if (word.Len == 0) return true;
  uint32_t size = 0;
  Check_IO(Dos_Size(data, size), "Append_Word_Record");
  // The record's data offset must stay in the signed 32-bit range of the format.
  if (size > HeaderSize && size - HeaderSize > MaxRecordOffset) return false;
  Check_IO(Dos_Seek(data, size), "Append_Word_Record");
  uint8_t rec[256];
  rec[0] = word.Len;
  std::memcpy(rec + 1, word.Ch, word.Len);
  Check_IO(Dos_Write(data, rec, 1u + word.Len), "Append_Word_Record");
  return true;
}

// The position of the first byte at or after pos that is not 0, or end when the bytes
// run out first (or reach end): a run of records of length 0 (a hole of zeros, as in a
// sparse file) is stepped over a read at a time, not a record at a time, so that a walk
// across a damaged file of zeros takes the time of reading it once.
uint32_t Zero_Run_End(DosFile& data, uint32_t pos, uint32_t end, const char* where) {
  static const uint8_t Zeros[DosBufferSize] = {};
  static uint8_t buf[DosBufferSize];
  Check_IO(Dos_Seek(data, pos), where);
  while (pos < end) {
    uint32_t got = 0;
    uint32_t want = end - pos < sizeof buf ? end - pos : static_cast<uint32_t>(sizeof buf);
    Check_IO(Dos_Read(data, buf, want, got), where);
    if (got == 0) break;
    if (std::memcmp(buf, Zeros, got) == 0) {  // the whole piece: one library call
      pos += got;
      continue;
    }
    uint32_t i = 0;
    while (buf[i] == 0) i++;
    pos += i;
    break;
  }
  Check_IO(Dos_Seek(data, pos), where);
  return pos;
}

void Skip_Zero_Records(DosFile& data, const char* where) {
  uint32_t pos = 0, size = 0;
  Check_IO(Dos_Position(data, pos), where);
  Check_IO(Dos_Size(data, size), where);
  Zero_Run_End(data, pos, size, where);
}

bool Drop_Cut_Record(DosFile& data, uint32_t pos, const char* where) {
  uint32_t size = 0;
  Check_IO(Dos_Size(data, size), where);
  // The walk ends where a record could no longer start. A record of length 0 (a hole of
  // zeros, say) reads as killed, as the rebuild and the duplicate checks take it: the walk
  // steps over it.
  while (pos < size && (pos < HeaderSize || pos - HeaderSize <= MaxRecordOffset)) {
    uint8_t n = 0;
    uint32_t k = 0;
    Check_IO(Dos_Seek(data, pos), where);
    Check_IO(Dos_Read(data, &n, 1, k), where);
    if (k == 0) break;
    if (n == 0) {
      pos = Zero_Run_End(data, pos, size, where);
      continue;
    }
    if (n > size - pos - 1) {
      // Only a record as long as a word can be is one that a program of the toolset
      // began to write; a longer one is a walk from a place that is no record boundary,
      // and the file is left as it is.
      if (n > MaxWordLength) break;
      Check_IO(Dos_Truncate(data, pos), where);
      return true;
    }
    pos += 1u + n;
  }
  return false;
}

void Kill_Word_Record(DosFile& data, uint32_t pos, uint8_t n) {
  Check_IO(Dos_Seek(data, pos), "Kill_Word_Record");
  uint8_t rec[256];
  rec[0] = n;
  std::memset(rec + 1, 0xFF, n);
  Check_IO(Dos_Write(data, rec, 1u + n), "Kill_Word_Record");
}

// A file that cannot be opened for read/write access (missing, read-only, a bad
// directory) is reported by name; nothing has been changed at this point.
static void Open_Or_Stop(DosFile& f, const char* bare) {
  Text name = DictionaryDir + Text_Of(bare);
  if (Dos_Open(f, name) == DosOk) return;
  Out_Text(Text_Of("Could not locate ") + name + static_cast<uint8_t>('!'));
  Out_Line_End();
  Stop_Program(ProgramNotDoneExit);
}

void Open_Dictionary(DosFile& index, DosFile& data) {
  Open_Or_Stop(index, IndexName);
  Open_Or_Stop(data, DataName);
}
