// The configuration lookup: KELVX.CFG in the KELVX directory, the current directory or
// the program's own directory, and the dictionary directory taken from it.
#include "common/pair/names.h"
#include "common/config.h"

#include <cstring>

#include "common/dosfile.h"
#include "common/dosproc.h"
#include "common/runstop.h"

uint8_t ConfigRecord[ConfigRecordSize];
Text DictionaryDir;
Text ProductDir;

void Reset_Config() {
  std::memset(ConfigRecord, 0, sizeof ConfigRecord);
  DictionaryDir = Text{};
  ProductDir = Text{};
}

// A backslash appended unless the text already ends in one (the empty text gets one).
static Text With_Trailing_Backslash(const Text& t) {
  if (t.Len > 0 && t.Ch[t.Len - 1] == '\\') return t;
  return t + static_cast<uint8_t>('\\');
}

Text Config_Candidate(int k) {
  if (k == 1) return With_Trailing_Backslash(Dos_Full_Path(Dos_Get_Env("KELVX")));
  if (k == 2) return Dos_Full_Path(Text{});
  return Dos_Full_Path(Dir_Of_Path(Dos_Program_Path()));
}

// The dictionary directory field at DictionaryDirOffset: a length byte and up to 60
// characters. A length byte above 60 is read as 60, so the text stays inside its field.
static Text Read_Dictionary_Field() {
  int n = ConfigRecord[DictionaryDirOffset];
  if (n > MaxDictionaryDir) n = MaxDictionaryDir;
  return Text_Of(std::string_view(
      reinterpret_cast<const char*>(ConfigRecord + DictionaryDirOffset + 1),
      static_cast<size_t>(n)));
}

static void Write_Dictionary_Field(const Text& t) {
  ConfigRecord[DictionaryDirOffset] = t.Len;
  std::memcpy(ConfigRecord + DictionaryDirOffset + 1, t.Ch, t.Len);
}

// The lookup, with the open that decides whether a place counts as found; with only_dir,
// that directory is the one place tried. The opens never wait: a FIFO (or any other file
// that is not a regular one) named KELVX.CFG is refused at once, as a place where it is
// not found.
static void Locate_With(int (*open)(DosFile&, const Text&), const Text* only_dir = nullptr) {
  DosFile f;
  bool found = false;
  for (int k = 1; k <= 3 && !found; k++) {
    if (only_dir != nullptr && k > 1) break;
    ProductDir = only_dir != nullptr ? With_Trailing_Backslash(Dos_Full_Path(*only_dir))
                                     : Config_Candidate(k);
    FileMode = 0x42;
    int err = open(f, ProductDir + Text_Of(ConfigName));
    FileMode = 2;
    found = err == DosOk;
  }
  if (!found) {
    Out_Str("Cannot locate KELVX.CFG.  Please run LEXIMEND from the Kelvaxion directory.");
    Out_Line_End();
    Stop_Program(ProgramNotDoneExit);
  }
  uint32_t got = 0;
  Check_IO(Dos_Read(f, ConfigRecord, ConfigRecordSize, got), "Locate_Config");
  if (got < ConfigRecordSize) IO_Stop(DosReadFault, "Locate_Config");
  Check_IO(Dos_Close(f), "Locate_Config");
  DictionaryDir = Cut_Text(With_Trailing_Backslash(Read_Dictionary_Field()), MaxDictionaryDir);
  Write_Dictionary_Field(DictionaryDir);
}

void Locate_Config() { Locate_With(Dos_Open); }

void Locate_Config_For_Reading() { Locate_With(Dos_Open_Read); }

void Locate_Config_In(const Text& dir, bool for_reading) {
  Locate_With(for_reading ? Dos_Open_Read : Dos_Open, &dir);
}

bool Locate_Config_Quietly(std::string& message, bool for_reading, const Text* dir) {
  bool saved_throws = StopThrows;
  std::string* saved_capture = OutCapture;
  std::string caught;
  StopThrows = true;
  OutCapture = &caught;
  bool found = true;
  try {
    Locate_With(for_reading ? Dos_Open_Read : Dos_Open, dir);
  } catch (const ProgramExit&) {
    found = false;
  }
  StopThrows = saved_throws;
  OutCapture = saved_capture;
  while (!caught.empty() && (caught.back() == '\n' || caught.back() == '\r')) caught.pop_back();
  message = caught;
  return found;
}
