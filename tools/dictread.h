// Reading the main dictionary for kxdict's read-only commands (export, check, verify,
// stats): finding it as LEXIMEND and LexOrder do, opening it through the host file layer,
// reading its data file through a window of fixed size, walking its records in order,
// and its words as UTF-8.
//
// Nothing here writes to a dictionary file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/dict.h"
#include "common/dosfile.h"
#include "common/text.h"

// Exit code of a read-only command whose dictionary cannot be found or read.
constexpr int KxExitUnreadable = 2;

// Data offsets are signed 32-bit, so no program can reach a byte of KX_DIC.DAT beyond
// file position 256 + 2^31: the readers read a larger file only up to there, as if it
// ended at that point.
constexpr uint32_t KxAddressableSize = HeaderSize + 0x80000000u;

// The open pair. Sizes are taken when the files are opened.
struct KxDictionary {
  DosFile Index;
  DosFile Data;
  uint64_t IndexFileSize = 0;  // the files' sizes
  uint64_t DataFileSize = 0;
  uint32_t IndexSize = 0;      // the bytes the readers read: the file's size, at most
  uint32_t DataSize = 0;       // KxAddressableSize
};

// Looks up KELVX.CFG as the programs do (the KELVX directory, the current directory, the
// program's directory) and opens DictionaryDir + KX_DIC.IDX, then KX_DIC.DAT. When that
// fails, the programs' own line ("Cannot locate KELVX.CFG. ...", "Could not locate
// ...KX_DIC.IDX!") goes to standard error after "kxdict COMMAND: ", nothing stays open,
// and the result is false.
bool Kx_Open_Dictionary(const char* command, KxDictionary& d);
// The same, once the configuration has been found (DictionaryDir is set): the lock, then
// the pair.
bool Kx_Open_Located_Dictionary(const char* command, KxDictionary& d);
void Kx_Close_Dictionary(KxDictionary& d);

// Reads the first size bytes of an open file, in large sequential pieces (used for the
// index, at most 70304 bytes of it). False (message written) when a read fails or the
// file ends early.
bool Kx_Read_Whole(const char* command, DosFile& f, uint32_t size, std::vector<uint8_t>& bytes);

// The unsorted-area offset held in bytes 252..255 of a data file: the marker values
// 73 0D 0A 1A, 00 00 00 00 and 00 00 00 01 give 440061, any other value is used as it is.
int32_t Kx_Unsorted_Offset(const uint8_t* b);

// Slot s of an index image, or -1 when the index is too short to hold it.
int32_t Kx_Slot_Of(const std::vector<uint8_t>& index, int32_t s);
// Number of complete 4-byte slot records in an index of that many bytes (at most 17576).
int32_t Kx_Slots_Present(uint64_t index_size);

// The bytes of KX_DIC.DAT as the readers see them, through a window: a file is read in
// pieces of KxWindowSize, so that memory stays the same whatever its size. Bytes already
// in memory (a test's image) can stand in for the file.
constexpr uint32_t KxWindowSize = 1u << 20;
// A window is refilled from this many bytes before the position asked for, so that the
// readers that look a little behind the walk (a record's neighbours) read nothing twice.
constexpr uint32_t KxWindowBehind = 512;
struct KxData {
  DosFile* File = nullptr;         // nullptr: Image holds all Size bytes
  const uint8_t* Image = nullptr;
  uint32_t Size = 0;               // the bytes that can be read
  std::vector<uint8_t> Window;     // the bytes from file position Start on
  uint32_t Start = 0;
  uint32_t Have = 0;
  int Error = DosOk;               // the first read that failed; nothing is read after it
};
void Kx_Data_Of_File(KxData& d, DosFile& f, uint32_t size);
void Kx_Data_Of_Image(KxData& d, const std::vector<uint8_t>& img);
// The bytes from pos on: up to n of them (n at most KxWindowSize - KxWindowBehind), fewer
// at the end of the readable bytes; got receives their number. Nothing (got 0) beyond
// the end or once a read has failed.
const uint8_t* Kx_Bytes_At(KxData& d, uint32_t pos, uint32_t n, uint32_t& got);
// The same for bytes that lie in the window already, without a call: what a walk meets
// at almost every record.
inline const uint8_t* Kx_Bytes_Near(KxData& d, uint32_t pos, uint32_t n, uint32_t& got) {
  if (d.Image == nullptr && pos >= d.Start &&
      static_cast<uint64_t>(pos) + n <= static_cast<uint64_t>(d.Start) + d.Have) {
    got = n;
    return d.Window.data() + (pos - d.Start);
  }
  return Kx_Bytes_At(d, pos, n, got);
}
// Says "kxdict COMMAND: cannot read ..." for the failed read of d; true when there was one.
bool Kx_Data_Failed(const char* command, const KxData& d);

// One word record read exactly as Read_Word_Record reads it from the file: the length
// byte, then as many of its characters as the file holds. A walk gives a run of records
// of length 0 (a stretch of zero bytes, as in a sparse file) as one record with its count.
struct KxRecord {
  uint32_t Pos = 0;    // file position of the length byte
  uint8_t Len = 0;     // stored length n (0 when pos lies at or beyond the end)
  uint32_t Got = 0;    // characters present; less than Len when the file ends first
  uint32_t Count = 1;  // records it stands for: more than 1 only for a run of length 0
  Text Word;           // those characters
};
KxRecord Kx_Record_At(KxData& d, uint32_t pos);
// True when the record carries a word: characters obtained, and not all 0xFF.
bool Kx_Is_Live(const KxRecord& r);
// True when the end of the file cuts the record short.
inline bool Kx_Is_Cut(const KxRecord& r) { return r.Got < r.Len; }
// The file position after the record as its length byte gives it (beyond the end of the
// file for a record cut short).
inline uint64_t Kx_Record_End(const KxRecord& r) {
  return r.Len == 0 ? static_cast<uint64_t>(r.Pos) + r.Count : static_cast<uint64_t>(r.Pos) + 1 + r.Len;
}

// The two areas of the data area as a reader walks them in file order: the bucket area
// from data offset 0 and the unsorted area from its offset. An unsorted offset that is
// negative or beyond the end of the file leaves no unsorted area (the bucket area then
// runs to the end); that is how export and stats read such a file, and verify reports it.
struct KxAreas {
  int32_t UnsortedOffset = 0;   // as the header gives it
  bool UnsortedValid = false;   // 0 <= offset <= data-area size
  uint32_t BucketEnd = 0;       // file position where the bucket area ends
  uint32_t UnsortedStart = 0;   // file position where the unsorted area starts
};
// The areas of a data file of at least 256 bytes.
KxAreas Kx_Areas_Of(KxData& d);

// Walking the records of a data file in file order. Start with Kx_Walk_Start; each
// Kx_Walk_Next gives the next record (or run of records of length 0, inside one area)
// and whether it lies in the unsorted area, false at the end or when a read fails. A
// record cut short by the end of the file is the last one.
struct KxWalk {
  KxAreas Areas;
  uint32_t Pos = 0;
  bool InUnsorted = false;
  bool OnlyUnsorted = false;
};
void Kx_Walk_Start(KxWalk& w, KxData& d, bool only_unsorted);
bool Kx_Walk_Next(KxWalk& w, KxData& d, KxRecord& r);

// The notice of a data file larger than the readers read ("" when it is not): its size,
// and that only the first KxAddressableSize bytes are read.
std::string Kx_Beyond_Range_Notice(const KxDictionary& d);

// Code page 437 text as UTF-8, every code shown as its glyph (so no byte of a file can
// reach a terminal as a control).
std::string Kx_Utf8(const Text& t);
// The bucket key of slot s (0..17575), "AAA" to "ZZZ".
std::string Kx_Key_Of_Slot(int32_t s);
// A word typed on the command line, cleaned as the editor cleans a new word: upper-cased
// (a to z), then only A to Z, the apostrophe and the hyphen kept, in their order, and cut
// to 35 characters as the editor's duplicate check cuts it.
Text Kx_Clean_Word(const std::string& typed);
