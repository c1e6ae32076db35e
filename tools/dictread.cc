// Reading the main dictionary for kxdict's read-only commands.
#include "tools/dictread.h"

#include <cstring>

#include "common/pair/names.h"
#include "common/config.h"
#include "common/cp437.h"
#include "common/hostfs.h"
#include "common/runstop.h"
#include "tools/kxdict.h"
#include "tools/kxfind.h"

static void Say(const char* command, const std::string& line) {
  Kx_Err(std::string("kxdict ") + command + ": " + line + "\n");
}

// Locate_Config ends the program with its message when KELVX.CFG is nowhere to be found
// (or cannot be read). Here it runs with the stop turned into an exception and its
// console line caught, so that the command can pass the line on to standard error and
// end with its own exit code.
bool Kx_Locate_Quietly(std::string& message, bool only_reads) {
  bool found = Locate_Config_Quietly(message, only_reads);
  // A KELVX.CFG that is a FIFO, a directory or a device counts as missing; the line
  // names it, so that the user knows what is in the way.
  for (int k = 1; k <= 3 && !found; k++) {
    std::string in_the_way = Kx_Not_A_File_Text(Config_Candidate(k) + Text_Of(ConfigName));
    if (!in_the_way.empty()) {
      message += " (" + in_the_way + ")";
      break;
    }
  }
  return found;
}

// Opens one file of the pair and takes its size. The host layer's size is 32-bit; the
// file's own status gives the whole of it, so that a file of 4 GiB or more is not taken
// for a small one.
static bool Open_One(const char* command, DosFile& f, const char* bare, uint64_t& file_size,
                     uint32_t& size) {
  Text name = DictionaryDir + Text_Of(bare);
  // The commands that only read open it read-only: a dictionary the user may not write
  // (a read-only copy) can be read too.
  int err = Kx_Command_Only_Reads(command) ? Dos_Open_Read(f, name) : Dos_Open(f, name);
  if (err != DosOk) {
    // A FIFO or another file that is not a regular one is named as what it is.
    std::string in_the_way = Kx_Not_A_File_Text(name);
    Say(command, in_the_way.empty() ? Kx_Utf8(Text_Of("Could not locate ") + name + static_cast<uint8_t>('!'))
                                    : in_the_way);
    return false;
  }
  uint32_t small = 0;
  err = Dos_Size(f, small);
  if (err != DosOk) {
    Say(command, "cannot read " + Kx_Utf8(name) + " (error " + std::to_string(err) + ")");
    Dos_Close(f);
    return false;
  }
  file_size = small;
  HostStat st;
  if (Host->Fstat(f.Fd, st) == 0 && st.Size > file_size) file_size = st.Size;
  size = file_size > AddressableSize ? AddressableSize : static_cast<uint32_t>(file_size);
  return true;
}

bool Kx_Open_Dictionary(const char* command, KxDictionary& d) {
  std::string message;
  if (!Kx_Locate_Quietly(message, Kx_Command_Only_Reads(command))) {
    Say(command, message);
    return false;
  }
  if (!Kx_Lock_Dictionary(command)) return false;  // shared for readers, exclusive for writers
  if (!Open_One(command, d.Index, KxGlobal.ReadIndexName, d.IndexFileSize, d.IndexSize)) return false;
  if (!Open_One(command, d.Data, KxGlobal.ReadDataName, d.DataFileSize, d.DataSize)) {
    Dos_Close(d.Index);
    return false;
  }
  return true;
}

void Kx_Close_Dictionary(KxDictionary& d) {
  // Only read: a failed close loses nothing.
  if (d.Index.Fd >= 0) Dos_Close(d.Index);
  if (d.Data.Fd >= 0) Dos_Close(d.Data);
}

bool Kx_Read_Whole(const char* command, DosFile& f, uint32_t size, std::vector<uint8_t>& bytes) {
  bytes.assign(size, 0);
  int err = Dos_Seek(f, 0);
  uint32_t done = 0;
  // Pieces larger than the file layer's buffer are read straight into place.
  constexpr uint32_t Piece = 1u << 20;
  while (err == DosOk && done < size) {
    uint32_t want = size - done < Piece ? size - done : Piece;
    uint32_t got = 0;
    err = Dos_Read(f, bytes.data() + done, want, got);
    if (err == DosOk && got == 0) err = DosReadFault;  // shorter than it was a moment ago
    done += got;
  }
  if (err != DosOk) {
    Say(command, "cannot read " + Kx_Utf8(f.Name) + " (error " + std::to_string(err) + ")");
    return false;
  }
  return true;
}

bool Kx_Data_Failed(const char* command, const DataWindow& d) {
  if (d.Error == DosOk) return false;
  std::string name = d.File != nullptr ? Kx_Utf8(d.File->Name) : std::string(DataName);
  Say(command, "cannot read " + name + " (error " + std::to_string(d.Error) + ")");
  return true;
}

std::string Kx_Beyond_Range_Notice(const KxDictionary& d) {
  if (d.DataFileSize <= AddressableSize) return "";
  return "KX_DIC.DAT holds " + std::to_string(d.DataFileSize) + " bytes; data offsets are signed 32-bit, so only its first " +
         std::to_string(AddressableSize) + " bytes are read";
}

std::string Kx_Utf8(const Text& t) {
  std::string s;
  for (int i = 0; i < t.Len; i++) Append_Glyph_Utf8(s, t.Ch[i]);
  return s;
}

std::string Kx_Key_Of_Slot(int32_t s) { return Text_Bytes(Key_Of_Slot(s)); }
