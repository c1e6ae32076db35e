// Reading the main dictionary for kxdict's read-only commands.
#include "tools/dictread.h"

#include <cstring>

#include "common/config.h"
#include "common/cp437.h"
#include "common/dict.h"
#include "common/runstop.h"
#include "tools/kxdict.h"

static void Say(const char* command, const std::string& line) {
  Kx_Err(std::string("kxdict ") + command + ": " + line + "\n");
}

// Locate_Config ends the program with its message when KELVX.CFG is nowhere to be found
// (or cannot be read). Here it runs with the stop turned into an exception and its
// console line caught, so that the command can pass the line on to standard error and
// end with its own exit code.
static bool Locate_Quietly(std::string& message, bool only_reads) {
  bool saved_throws = StopThrows;
  std::string* saved_capture = OutCapture;
  std::string caught;
  StopThrows = true;
  OutCapture = &caught;
  bool found = true;
  try {
    if (only_reads) Locate_Config_For_Reading();
    else Locate_Config();
  } catch (const ProgramExit&) {
    found = false;
  }
  StopThrows = saved_throws;
  OutCapture = saved_capture;
  while (!caught.empty() && (caught.back() == '\n' || caught.back() == '\r')) caught.pop_back();
  message = caught;
  return found;
}

static bool Open_One(const char* command, DosFile& f, const char* bare, uint32_t& size) {
  Text name = DictionaryDir + Text_Of(bare);
  int err = Kx_Command_Only_Reads(command) ? Dos_Open_Read(f, name) : Dos_Open(f, name);
  if (err != DosOk) {
    Say(command, Kx_Utf8(Text_Of("Could not locate ") + name + static_cast<uint8_t>('!')));
    return false;
  }
  err = Dos_Size(f, size);
  if (err != DosOk) {
    Say(command, "cannot read " + Kx_Utf8(name) + " (error " + std::to_string(err) + ")");
    Dos_Close(f);
    return false;
  }
  return true;
}

bool Kx_Open_Dictionary(const char* command, KxDictionary& d) {
  std::string message;
  if (!Locate_Quietly(message, Kx_Command_Only_Reads(command))) {
    Say(command, message);
    return false;
  }
  if (!Kx_Lock_Dictionary(command)) return false;  // shared for readers, exclusive for writers
  if (!Open_One(command, d.Index, "KX_DIC.IDX", d.IndexSize)) return false;
  if (!Open_One(command, d.Data, "KX_DIC.DAT", d.DataSize)) {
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

int32_t Kx_Slots_Present(uint32_t index_size) {
  uint32_t n = index_size / 4;
  return n > static_cast<uint32_t>(SlotCount) ? SlotCount : static_cast<int32_t>(n);
}

int32_t Kx_Slot_Of(const std::vector<uint8_t>& index, int32_t s) {
  if (s < 0 || s >= Kx_Slots_Present(static_cast<uint32_t>(index.size()))) return -1;
  const uint8_t* b = index.data() + 4 * static_cast<size_t>(s);
  uint32_t v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return static_cast<int32_t>(v);
}

KxRecord Kx_Record_At(const std::vector<uint8_t>& img, uint32_t pos) {
  KxRecord r;
  r.Pos = pos;
  uint64_t size = img.size();
  if (pos >= size) return r;
  r.Len = img[pos];
  uint64_t left = size - pos - 1;
  r.Got = r.Len < left ? r.Len : static_cast<uint32_t>(left);
  r.Word.Len = static_cast<uint8_t>(r.Got);
  if (r.Got > 0) std::memcpy(r.Word.Ch, img.data() + pos + 1, r.Got);
  return r;
}

bool Kx_Is_Live(const KxRecord& r) { return r.Got > 0 && !Is_Killed(r.Word); }

KxAreas Kx_Areas_Of(const std::vector<uint8_t>& img) {
  KxAreas a;
  uint32_t size = static_cast<uint32_t>(img.size());
  a.UnsortedOffset = Kx_Unsorted_Offset(img.data() + 252);
  int64_t data_area = static_cast<int64_t>(size) - HeaderSize;
  a.UnsortedValid = a.UnsortedOffset >= 0 && a.UnsortedOffset <= data_area;
  if (a.UnsortedValid) {
    a.BucketEnd = HeaderSize + static_cast<uint32_t>(a.UnsortedOffset);
  } else {
    a.BucketEnd = size;
  }
  a.UnsortedStart = a.BucketEnd;
  return a;
}

void Kx_Walk_Start(KxWalk& w, const std::vector<uint8_t>& img, bool only_unsorted) {
  w.Areas = Kx_Areas_Of(img);
  w.OnlyUnsorted = only_unsorted;
  w.InUnsorted = only_unsorted;
  w.Pos = only_unsorted ? w.Areas.UnsortedStart : HeaderSize;
}

bool Kx_Walk_Next(KxWalk& w, const std::vector<uint8_t>& img, KxRecord& r) {
  uint32_t size = static_cast<uint32_t>(img.size());
  if (!w.InUnsorted && w.Pos >= w.Areas.BucketEnd) {
    // A last bucket record that runs over the start of the unsorted area has been read
    // whole; the unsorted area is read from where the header says it starts.
    w.InUnsorted = true;
    w.Pos = w.Areas.UnsortedStart;
  }
  if (w.Pos >= size) return false;
  r = Kx_Record_At(img, w.Pos);
  uint64_t next = static_cast<uint64_t>(w.Pos) + 1 + r.Len;
  w.Pos = next > size ? size : static_cast<uint32_t>(next);
  return true;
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
