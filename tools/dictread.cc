// Reading the main dictionary for kxdict's read-only commands.
#include "tools/dictread.h"

#include <cstdlib>
#include <cstring>

#include "common/pair/names.h"
#include "common/config.h"
#include "common/cp437.h"
#include "common/hostfs.h"
#include "common/runstop.h"
#include "common/shown.h"
#include "tools/kxdict.h"
#include "tools/kxfind.h"

static void Say(const char* command, const std::string& line) {
  Kx_Err(std::string("kxdict ") + command + ": " + line + "\n");
}

// What stands in the place of KELVX.CFG in the directory dir (a DOS path ending in a
// backslash), for a lookup that passed over it: "" when nothing does (or the directory
// is not there), else the words for it ("is read-only", "is a FIFO, not a regular
// file", ...). only_reads: the lookup of a command that only reads, which takes a
// read-only KELVX.CFG.
static std::string Config_In_The_Way(const Text& dir, bool only_reads) {
  const Text name = dir + Text_Of(ConfigName);
  std::string host;
  if (Dos_Resolve(name, false, host) != DosOk) return "";
  const char* kind = Dos_Not_A_File(name, true);
  if (kind != nullptr) return std::string("is ") + kind + ", not a regular file";
  DosFile f;
  if (Dos_Open_Read(f, name) != DosOk) return "cannot be read";
  Dos_Close(f);
  if (only_reads) return "";
  if (Dos_Open(f, name) == DosOk) {
    Dos_Close(f);
    return "";
  }
  return "is read-only (it cannot be opened for writing), and LEXIMEND, LexOrder and the kxdict "
         "commands that change a dictionary pass over a read-only KELVX.CFG";
}

// Why the KELVX directory was passed over by a lookup that found KELVX.CFG elsewhere, or
// by one that found none: "" when KELVX is not set (or empty) or its KELVX.CFG can be used.
static std::string Kelvx_Passed_Over(bool only_reads) {
  const char* value = std::getenv("KELVX");
  if (value == nullptr || value[0] == 0) return "";
  const Text dir = Config_Candidate(1);
  std::string host;
  HostStat st;
  Text bare = dir;
  if (bare.Len > 3) bare.Len--;  // the directory itself, without its trailing backslash
  if (Dos_Resolve(bare, false, host) != DosOk || Host->Stat(host.c_str(), st) != 0) {
    return "does not exist";
  }
  if ((st.Mode & 0170000u) != 0040000u) return "is not a directory";
  if (Dos_Resolve(dir + Text_Of(ConfigName), false, host) != DosOk) return "holds no KELVX.CFG";
  std::string in_the_way = Config_In_The_Way(dir, only_reads);
  return in_the_way.empty() ? "" : "holds a KELVX.CFG that " + in_the_way;
}

// Locate_Config ends the program with its message when KELVX.CFG is nowhere to be found
// (or cannot be read). Here it runs with the stop turned into a false return, and the
// message is kxdict's own: the places looked in and what stands in the way at each (the
// programs' line sends the user to LEXIMEND, which cannot help), or the KELVX.CFG that
// could not be read.
bool Kx_Locate_Quietly(std::string& message, bool only_reads) {
  const StopRecord before = LastStop;
  LastStop = StopRecord{};
  bool found = Locate_Config_Quietly(message, only_reads);
  const StopRecord stop = LastStop;
  LastStop = before;
  const bool kelvx_set = std::getenv("KELVX") != nullptr && std::getenv("KELVX")[0] != 0;
  if (found || stop.Error != 0) {
    // A KELVX that names no usable KELVX.CFG is said once a run, before the command goes
    // on with the one found in its place (a typo in KELVX would otherwise pick another
    // dictionary without a word). Not with --dir, which names its directory itself.
    if (!KxGlobal.DirGiven && !KxGlobal.KelvxChecked && kelvx_set &&
        !(ProductDir == Config_Candidate(1))) {
      KxGlobal.KelvxChecked = true;
      std::string why = Kelvx_Passed_Over(only_reads);
      if (!why.empty()) {
        Kx_Err(std::string("kxdict: warning: KELVX names '") + Shown_Text(std::getenv("KELVX")) + "' (" +
               Kx_Utf8(Config_Candidate(1)) + "), which " + why + "; using the KELVX.CFG in " +
               Kx_Utf8(ProductDir) + (ProductDir == Config_Candidate(2) ? " (the current directory)"
                                                                          : " (kxdict's directory)") +
               "\n");
      }
    }
  }
  if (found) return true;
  if (stop.Error != 0) {
    // Found, but its record could not be read: ProductDir is where.
    const Text name = ProductDir + Text_Of(ConfigName);
    HostStat st;
    std::string host;
    bool short_file = Dos_Resolve(name, false, host) == DosOk && Host->Stat(host.c_str(), st) == 0 &&
                      st.Size < ConfigRecordSize;
    message = "cannot read " + Kx_Utf8(name) + ": " +
              (short_file ? "it holds " + std::to_string(st.Size) + " bytes, and a configuration is a record of " +
                                std::to_string(ConfigRecordSize) + " bytes"
                          : Dos_Error_Text(stop.Error));
    return false;
  }
  // With --dir, whose directory holds a KELVX.CFG (that was checked), the one there was
  // passed over: it is read-only for a command that writes, or something else is wrong.
  if (KxGlobal.DirGiven) {
    std::string in_the_way = Config_In_The_Way(KxGlobal.DirProduct, only_reads);
    message = "the KELVX.CFG in " + Kx_Utf8(KxGlobal.DirProduct) + " that --dir names " +
              (in_the_way.empty() ? std::string("cannot be used") : in_the_way);
    return false;
  }
  // Found nowhere: the places looked in, and what stands in the way where something does.
  static const char* const Places[] = {"KELVX", "the current directory", "kxdict's directory"};
  std::string places, notes;
  Text seen[3];
  int n = 0;
  for (int k = kelvx_set ? 1 : 2; k <= 3; k++) {
    const Text dir = Config_Candidate(k);
    bool again = false;
    for (int j = 0; j < n; j++) again = again || seen[j] == dir;
    if (again) continue;
    seen[n++] = dir;
    places += std::string(n == 1 ? "" : k == 3 ? " or " : ", ") + Kx_Utf8(dir) + " (" + Places[k - 1] + ")";
    std::string in_the_way = k == 1 ? Kelvx_Passed_Over(only_reads) : "";
    if (k == 1 && in_the_way.rfind("holds a KELVX.CFG that ", 0) == 0) in_the_way.clear();
    if (in_the_way.empty()) {
      in_the_way = Config_In_The_Way(dir, only_reads);
      if (!in_the_way.empty()) in_the_way = Kx_Utf8(dir + Text_Of(ConfigName)) + " " + in_the_way;
    } else {
      in_the_way = Kx_Utf8(dir) + " " + in_the_way;
    }
    if (!in_the_way.empty()) notes += "; " + in_the_way;
  }
  message = "no KELVX.CFG that can be used in " + places + notes +
            "; give --dir DIR, or set KELVX to the directory that holds KELVX.CFG";
  return false;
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
    Say(command, in_the_way.empty()
                     ? Kx_Utf8(Text_Of("Could not locate ") + name + static_cast<uint8_t>('!')) + Kx_Relocate_Hint()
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
  return Kx_Open_Located_Dictionary(command, d);
}

bool Kx_Open_Located_Dictionary(const char* command, KxDictionary& d) {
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
