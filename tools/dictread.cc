// Reading the main dictionary for kxdict's read-only commands.
#include "tools/dictread.h"

#include <cstdlib>
#include <cstring>

#include "common/config.h"
#include "common/cp437.h"
#include "common/dict.h"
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
  const Text name = dir + Text_Of("KELVX.CFG");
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
  if (Dos_Resolve(dir + Text_Of("KELVX.CFG"), false, host) != DosOk) return "holds no KELVX.CFG";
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
    const Text name = ProductDir + Text_Of("KELVX.CFG");
    HostStat st;
    std::string host;
    bool short_file = Dos_Resolve(name, false, host) == DosOk && Host->Stat(host.c_str(), st) == 0 &&
                      st.Size < ConfigRecordSize;
    message = "cannot read " + Kx_Utf8(name) + ": " +
              (short_file ? "it holds " + std::to_string(st.Size) + " bytes, and a configuration is a record of " +
                                std::to_string(ConfigRecordSize) + " bytes"
                          : Kx_Dos_Error_Text(stop.Error));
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
      if (!in_the_way.empty()) in_the_way = Kx_Utf8(dir + Text_Of("KELVX.CFG")) + " " + in_the_way;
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
  size = file_size > KxAddressableSize ? KxAddressableSize : static_cast<uint32_t>(file_size);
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

int32_t Kx_Unsorted_Offset(const uint8_t* b) {
  static const uint8_t Markers[3][4] = {
      {0x73, 0x0D, 0x0A, 0x1A}, {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x01}};
  for (const auto& m : Markers) {
    if (std::memcmp(b, m, 4) == 0) return DefaultUnsortedOffset;
  }
  uint32_t v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return static_cast<int32_t>(v);
}

int32_t Kx_Slots_Present(uint64_t index_size) {
  uint64_t n = index_size / 4;
  return n > static_cast<uint64_t>(SlotCount) ? SlotCount : static_cast<int32_t>(n);
}

int32_t Kx_Slot_Of(const std::vector<uint8_t>& index, int32_t s) {
  if (s < 0 || s >= Kx_Slots_Present(index.size())) return -1;
  const uint8_t* b = index.data() + 4 * static_cast<size_t>(s);
  uint32_t v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------------------------
// The window onto the data file

void Kx_Data_Of_File(KxData& d, DosFile& f, uint32_t size) {
  d = KxData{};
  d.File = &f;
  d.Size = size;
}

void Kx_Data_Of_Image(KxData& d, const std::vector<uint8_t>& img) {
  d = KxData{};
  d.Image = img.data();
  d.Size = img.size() > KxAddressableSize ? KxAddressableSize : static_cast<uint32_t>(img.size());
}

// Fills the window from a little before pos, as much of the file as it holds.
static void Refill(KxData& d, uint32_t pos) {
  uint32_t start = pos > KxWindowBehind ? pos - KxWindowBehind : 0;
  uint32_t want = d.Size - start < KxWindowSize ? d.Size - start : KxWindowSize;
  if (d.Window.size() < want) d.Window.resize(want);  // a small file takes a small window
  d.Start = start;
  d.Have = 0;
  int err = Dos_Seek(*d.File, start);
  while (err == DosOk && d.Have < want) {
    uint32_t got = 0;
    err = Dos_Read(*d.File, d.Window.data() + d.Have, want - d.Have, got);
    if (err == DosOk && got == 0) err = DosReadFault;  // shorter than it was when opened
    d.Have += got;
  }
  if (err != DosOk) {
    d.Error = err;
    d.Have = 0;
  }
}

const uint8_t* Kx_Bytes_At(KxData& d, uint32_t pos, uint32_t n, uint32_t& got) {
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
  return d.Window.data() + (pos - d.Start);
}

bool Kx_Data_Failed(const char* command, const KxData& d) {
  if (d.Error == DosOk) return false;
  std::string name = d.File != nullptr ? Kx_Utf8(d.File->Name) : std::string("KX_DIC.DAT");
  Say(command, "cannot read " + name + " (error " + std::to_string(d.Error) + ")");
  return true;
}

// Reads the record at pos into r, in place: a walk meets every record, and a fresh
// record would clear its 255 characters each time.
static void Read_Record_Into(KxData& d, uint32_t pos, KxRecord& r) {
  r.Pos = pos;
  r.Len = 0;
  r.Got = 0;
  r.Count = 1;
  r.Word.Len = 0;
  uint32_t got = 0;
  const uint8_t* b = Kx_Bytes_Near(d, pos, 256, got);
  if (got == 0) return;
  r.Len = b[0];
  r.Got = r.Len < got - 1 ? r.Len : got - 1;
  r.Word.Len = static_cast<uint8_t>(r.Got);
  if (r.Got > 0) std::memcpy(r.Word.Ch, b + 1, r.Got);
}

KxRecord Kx_Record_At(KxData& d, uint32_t pos) {
  KxRecord r;
  Read_Record_Into(d, pos, r);
  return r;
}

bool Kx_Is_Live(const KxRecord& r) { return r.Got > 0 && !Is_Killed(r.Word); }

// The number of zero bytes from pos on, up to limit.
static uint32_t Zero_Run(KxData& d, uint32_t pos, uint32_t limit) {
  constexpr uint32_t Piece = 1u << 16;
  uint32_t run = 0;
  while (pos < limit) {
    uint32_t got = 0;
    const uint8_t* b = Kx_Bytes_At(d, pos, limit - pos < Piece ? limit - pos : Piece, got);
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

KxAreas Kx_Areas_Of(KxData& d) {
  KxAreas a;
  uint32_t got = 0;
  const uint8_t* b = Kx_Bytes_At(d, 252, 4, got);
  static const uint8_t Zero[4] = {0, 0, 0, 0};
  a.UnsortedOffset = Kx_Unsorted_Offset(got == 4 ? b : Zero);
  int64_t data_area = static_cast<int64_t>(d.Size) - HeaderSize;
  a.UnsortedValid = a.UnsortedOffset >= 0 && a.UnsortedOffset <= data_area;
  if (a.UnsortedValid) {
    a.BucketEnd = HeaderSize + static_cast<uint32_t>(a.UnsortedOffset);
  } else {
    a.BucketEnd = d.Size;
  }
  a.UnsortedStart = a.BucketEnd;
  return a;
}

void Kx_Walk_Start(KxWalk& w, KxData& d, bool only_unsorted) {
  w.Areas = Kx_Areas_Of(d);
  w.OnlyUnsorted = only_unsorted;
  w.InUnsorted = only_unsorted;
  w.Pos = only_unsorted ? w.Areas.UnsortedStart : HeaderSize;
}

bool Kx_Walk_Next(KxWalk& w, KxData& d, KxRecord& r) {
  uint32_t size = d.Size;
  if (!w.InUnsorted && w.Pos >= w.Areas.BucketEnd) {
    // A last bucket record that runs over the start of the unsorted area has been read
    // whole; the unsorted area is read from where the header says it starts.
    w.InUnsorted = true;
    w.Pos = w.Areas.UnsortedStart;
  }
  if (w.Pos >= size) return false;
  Read_Record_Into(d, w.Pos, r);
  if (d.Error != DosOk) return false;
  if (r.Len == 0) {
    // Records of length 0 one after the other: as many as there are zero bytes, up to
    // the end of the area.
    uint32_t limit = w.InUnsorted ? size : w.Areas.BucketEnd;
    r.Count = Zero_Run(d, w.Pos, limit);
    if (d.Error != DosOk) return false;
    if (r.Count == 0) r.Count = 1;
    w.Pos += r.Count;
    return true;
  }
  uint64_t next = static_cast<uint64_t>(w.Pos) + 1 + r.Len;
  w.Pos = next > size ? size : static_cast<uint32_t>(next);
  return true;
}

std::string Kx_Beyond_Range_Notice(const KxDictionary& d) {
  if (d.DataFileSize <= KxAddressableSize) return "";
  return "KX_DIC.DAT holds " + std::to_string(d.DataFileSize) + " bytes; data offsets are signed 32-bit, so only its first " +
         std::to_string(KxAddressableSize) + " bytes are read";
}

std::string Kx_Utf8(const Text& t) {
  std::string s;
  for (int i = 0; i < t.Len; i++) Append_Glyph_Utf8(s, t.Ch[i]);
  return s;
}

std::string Kx_Key_Of_Slot(int32_t s) {
  std::string k = "AAA";
  k[0] = static_cast<char>('A' + s / 676);
  k[1] = static_cast<char>('A' + s / 26 % 26);
  k[2] = static_cast<char>('A' + s % 26);
  return k;
}

Text Kx_Clean_Word(const std::string& typed) {
  // Only ASCII survives the cleaning, so a UTF-8 character (two bytes or more, all
  // above 127) is dropped whole, as the editor drops any character it does not keep.
  Text up = Upper_Text(Text_Of(typed));
  Text clean;
  for (int i = 0; i < up.Len; i++) {
    uint8_t c = up.Ch[i];
    if ((c >= 'A' && c <= 'Z') || c == '\'' || c == '-') clean = clean + c;
  }
  return Cut_Text(clean, MaxWordLength);
}
