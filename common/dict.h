// The main dictionary files KX_DIC.IDX and KX_DIC.DAT as LEXIMEND and LexOrder use them:
// the routines of the format (common/pair/) that end the program through the I/O-error
// stop when a file operation fails, and the opening of the pair.
#pragma once
#include <cstdint>
#include "common/dosfile.h"
#include "common/pair/limits.h"
#include "common/pair/record.h"
#include "common/text.h"

// Reads slot s of the open index (-1: empty). A short or failed read is the I/O stop.
int32_t Read_Slot(DosFile& index, int32_t slot);
// The data offset of the unsorted area, with the marker values giving 440061.
int32_t Read_Unsorted_Pointer(DosFile& data);

// Reads one record at the current position: the length byte, then up to n characters.
// got is the number of character bytes obtained (0 at the end of the file and for a
// record of length 0; the word is then not to be used).
Text Read_Word_Record(DosFile& data, uint32_t& got);
// The same reads, telling the two apart: end_of_file is true only when no length byte
// could be read. A record of length 0 (or one whose characters the end of the file cut
// off entirely) gives got 0 and the empty word, which reads as killed.
Text Read_Word_Record(DosFile& data, uint32_t& got, bool& end_of_file);
// Appends the record of word at the end of the file (nothing for the empty word).
// Returns false, with nothing written, when the record would start beyond
// MaxRecordOffset (a data file of 2 GiB or more).
bool Append_Word_Record(DosFile& data, const Text& word);
// Walks the records from byte position pos to the end of the file (or to where no
// record may start; a record of length 0 is stepped over); when the last one is cut short by the end
// (a write stopped half-way by a kill or a crash), cuts the file back to where that
// record begins, as the stopped write would have been undone, so that a record appended
// next is whole and the walk reaches it. A cut record longer than a word can be
// (MaxWordLength) is left alone: no program of the toolset wrote it, so the walk did not
// start at a record boundary. Returns true when a record was dropped. Stops through
// Check_IO(where).
bool Drop_Cut_Record(DosFile& data, uint32_t pos, const char* where);
// The position of the first byte at or after pos that is not 0 (at most end), read a
// window at a time; the file is left positioned there. A walk that meets a record of
// length 0 calls it to step over the whole run of them at once. Stops through
// Check_IO(where).
uint32_t Zero_Run_End(DosFile& data, uint32_t pos, uint32_t end, const char* where);
// After a record of length 0 was read: steps over the zero bytes that follow it.
void Skip_Zero_Records(DosFile& data, const char* where);
// Kills the record at byte position pos whose stored length is n.
void Kill_Word_Record(DosFile& data, uint32_t pos, uint8_t n);

// Opens DictionaryDir + KX_DIC.IDX, then DictionaryDir + KX_DIC.DAT. A failed open
// writes "Could not locate <dir>KX_DIC.IDX!" (or .DAT) as a line and ends with exit code
// 1 (ProgramNotDoneExit).
void Open_Dictionary(DosFile& index, DosFile& data);
