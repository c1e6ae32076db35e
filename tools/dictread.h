// Reading the main dictionary for kxdict's read-only commands (export, check, verify,
// stats): finding it as LEXIMEND and LexOrder do, opening it through the host file layer,
// reading its files whole and in order, and its words as UTF-8.
//
// Nothing here writes to a dictionary file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/dosfile.h"
#include "common/text.h"

// Exit code of a read-only command whose dictionary cannot be found or read.
constexpr int KxExitUnreadable = 2;

// The open pair. Sizes are taken when the files are opened.
struct KxDictionary {
  DosFile Index;
  DosFile Data;
  uint32_t IndexSize = 0;
  uint32_t DataSize = 0;
};

// Looks up KELVX.CFG as the programs do (the KELVX directory, the current directory, the
// program's directory) and opens DictionaryDir + KX_DIC.IDX, then KX_DIC.DAT. When that
// fails, the programs' own line ("Cannot locate KELVX.CFG. ...", "Could not locate
// ...KX_DIC.IDX!") goes to standard error after "kxdict COMMAND: ", nothing stays open,
// and the result is false.
bool Kx_Open_Dictionary(const char* command, KxDictionary& d);
void Kx_Close_Dictionary(KxDictionary& d);

// Reads a whole open file from its first byte to size, in large sequential pieces.
// False (message written) when a read fails or the file ends early.
bool Kx_Read_Whole(const char* command, DosFile& f, uint32_t size, std::vector<uint8_t>& bytes);

// The unsorted-area offset held in bytes 252..255 of a data file: the marker values
// 73 0D 0A 1A, 00 00 00 00 and 00 00 00 01 give 440061, any other value is used as it is.
int32_t Kx_Unsorted_Offset(const uint8_t* b);

// Slot s of an index image, or -1 when the index is too short to hold it.
int32_t Kx_Slot_Of(const std::vector<uint8_t>& index, int32_t s);
// Number of complete 4-byte slot records in an index of that many bytes (at most 17576).
int32_t Kx_Slots_Present(uint32_t index_size);

// One word record read from a byte image of KX_DIC.DAT exactly as Read_Word_Record reads
// it from the file: the length byte, then as many of its characters as the file holds.
struct KxRecord {
  uint32_t Pos = 0;   // file position of the length byte
  uint8_t Len = 0;    // stored length n (0 when pos lies at or beyond the end)
  uint32_t Got = 0;   // characters present; less than Len when the file ends first
  Text Word;          // those characters
};
KxRecord Kx_Record_At(const std::vector<uint8_t>& img, uint32_t pos);
// True when the record carries a word: characters obtained, and not all 0xFF.
bool Kx_Is_Live(const KxRecord& r);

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
// The areas of a data image of at least 256 bytes.
KxAreas Kx_Areas_Of(const std::vector<uint8_t>& img);

// Walking the records of a data image in file order. Start with Kx_Walk_Start; each
// Kx_Walk_Next gives the next record and whether it lies in the unsorted area, false at
// the end. A record of length 0 is one byte long; a record cut short by the end of the
// file is the last one.
struct KxWalk {
  KxAreas Areas;
  uint32_t Pos = 0;
  bool InUnsorted = false;
  bool OnlyUnsorted = false;
};
void Kx_Walk_Start(KxWalk& w, const std::vector<uint8_t>& img, bool only_unsorted);
bool Kx_Walk_Next(KxWalk& w, const std::vector<uint8_t>& img, KxRecord& r);

// Code page 437 text as UTF-8, every code shown as its glyph (so no byte of a file can
// reach a terminal as a control).
std::string Kx_Utf8(const Text& t);
// The bucket key of slot s (0..17575), "AAA" to "ZZZ".
std::string Kx_Key_Of_Slot(int32_t s);
// A word typed on the command line, cleaned as the editor cleans a new word: upper-cased
// (a to z), then only A to Z, the apostrophe and the hyphen kept, in their order, and cut
// to 35 characters as the editor's duplicate check cuts it.
Text Kx_Clean_Word(const std::string& typed);
