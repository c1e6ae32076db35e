// Reading the main dictionary for kxdict's read-only commands (export, check, verify,
// stats): finding it as LEXIMEND and LexOrder do, opening it through the host file layer,
// and its words as UTF-8. Its records are read with the format's own readers
// (common/pair/): the window, the records, the walks.
//
// Nothing here writes to a dictionary file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/dosfile.h"
#include "common/pair/record.h"
#include "common/pair/walk.h"
#include "common/text.h"

// Exit code of a read-only command whose dictionary cannot be found or read.
constexpr int KxExitUnreadable = 2;

// The open pair. Sizes are taken when the files are opened.
struct KxDictionary {
  DosFile Index;
  DosFile Data;
  uint64_t IndexFileSize = 0;  // the files' sizes
  uint64_t DataFileSize = 0;
  uint32_t IndexSize = 0;      // the bytes the readers read: the file's size, at most
  uint32_t DataSize = 0;       // AddressableSize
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

// Says "kxdict COMMAND: cannot read ..." for the failed read of d; true when there was one.
bool Kx_Data_Failed(const char* command, const DataWindow& d);

// The notice of a data file larger than the readers read ("" when it is not): its size,
// and that only the first AddressableSize bytes are read.
std::string Kx_Beyond_Range_Notice(const KxDictionary& d);

// Code page 437 text as UTF-8, every code shown as its glyph (so no byte of a file can
// reach a terminal as a control).
std::string Kx_Utf8(const Text& t);
// The bucket key of slot s (0..17575), "AAA" to "ZZZ".
std::string Kx_Key_Of_Slot(int32_t s);
