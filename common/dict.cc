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
  bool appended = false;
  Check_IO(Append_Record(data, word, appended), "Append_Word_Record");
  return appended;
}

uint32_t Zero_Run_End(DosFile& data, uint32_t pos, uint32_t end, const char* where) {
  uint32_t after = pos;
  Check_IO(Zero_Run_Of_File(data, pos, end, after), where);
  return after;
}

void Skip_Zero_Records(DosFile& data, const char* where) {
  uint32_t pos = 0, size = 0;
  Check_IO(Dos_Position(data, pos), where);
  Check_IO(Dos_Size(data, size), where);
  Zero_Run_End(data, pos, size, where);
}

bool Drop_Cut_Record(DosFile& data, uint32_t pos, const char* where) {
  bool dropped = false;
  Check_IO(Drop_Cut_Record_Of_File(data, pos, dropped), where);
  return dropped;
}

void Kill_Word_Record(DosFile& data, uint32_t pos, uint8_t n) {
  Check_IO(Kill_Record(data, pos, n), "Kill_Word_Record");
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
