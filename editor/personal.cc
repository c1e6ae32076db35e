// Personal dictionaries: the chooser of the users in KXUSRDIC.IDX who have a personal
// dictionary, the opening of one into the word list, and its packing when personal mode
// ends.
//
// The chooser keeps only a 16-bit record number per listed user and reads the name from
// KXUSRDIC.IDX again whenever a row is drawn. Packing writes "$$DICTMP.$$$" beside the
// personal file (beside the file it leads to, for a symbolic link) and puts it in place
// with one atomic rename; a file of more than one name is written in place under a
// record that the next start completes (common/pack_exchange.h). So the personal
// dictionary is never missing or half-written, whatever fails.
#include "editor/personal.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "common/pair/names.h"
#include "common/config.h"
#include "common/dict.h"
#include "common/pair/record.h"
#include "common/pack_exchange.h"
#include "common/personal_files.h"
#include "common/runstop.h"
#include "editor/browser.h"
#include "editor/files.h"
#include "editor/state.h"
#include "editor/words.h"
#include "screen/console.h"
#include "screen/kit.h"

namespace {

const char* const ChooseWhere = "Choose_Personal_Dictionary";
const char* const OpenWhere = "Open_Personal_Dictionary";
const char* const PackWhere = "Pack_Personal_Dictionary";

constexpr int ChooserRows = 8;
constexpr uint8_t KeyEnter = 13, KeyEsc = 27, ScanUp = 72, ScanDown = 80;

// The state of one run of the chooser and of one packing. Files are open only while
// those run; Reset_Personal_State closes what a stop left open.
struct PersonalState {
  DosFile UserFile;                   // KXUSRDIC.IDX while the chooser runs
  // Record numbers of the listed users, from 1: taken from the heap for the list being
  // built, 2 bytes a user.
  uint16_t* UserList;
  uint32_t UserRoom;
  uint32_t UserCount;
  uint32_t ChooserTop;                // listed users scrolled above the window
  int32_t ChooserRow;                 // 1..8
  Text PersonalFileName;              // of the user examined last, then of the chosen one
  DosFile EntryFile;                  // the personal file while it is opened
  DosFile PackSource, PackTarget;     // while packing
};
PersonalState Personal;

void Write_Markup_At(int x, int y, const char* markup) {
  Con_Goto_XY(x, y);
  Write_Markup(Text_Of(markup));
}

// The name in a 36-byte user record. A length byte above 35 reads as 35, the size of
// the field.
Text Name_Of_Record(const uint8_t* rec) {
  Text name;
  name.Len = rec[0] > MaxUserName ? static_cast<uint8_t>(MaxUserName) : rec[0];
  std::memcpy(name.Ch, rec + 1, name.Len);
  return name;
}

// Reads the name of user record k; a record the file no longer holds whole is a read
// that comes up short.
Text Read_User_Name(uint32_t k, const char* where) {
  Check_IO(Dos_Seek(Personal.UserFile, k * UserRecordSize), where);
  uint8_t rec[UserRecordSize];
  uint32_t got = 0;
  Check_IO(Dos_Read(Personal.UserFile, rec, UserRecordSize, got), where);
  if (got != UserRecordSize) IO_Stop(DosReadFault, where);
  return Name_Of_Record(rec);
}

Text File_Name_Of_User(const Text& name) {
  Text first, rest;
  Split_User_Name(name, first, rest);
  return Personal_File_Name(first, rest);
}

// Row `row` of the chooser's window: a blank and the name padded to 31 characters (a
// longer name shows its first 31), every code shown as its glyph.
void Write_Chooser_Row(int32_t row, const Text& name) {
  Con_Goto_XY(1, row);
  Write_Glyphs(Cut_Text(Text_Of(" ") + Pad_Right(Display_Name(name), 31), 32));
}

void Write_Listed_User(int32_t row, int32_t listed) {
  Write_Chooser_Row(row, Read_User_Name(Personal.UserList[listed], ChooseWhere));
}

void Add_User(uint32_t record) {
  if (Personal.UserCount >= Personal.UserRoom) {
    uint32_t room = Personal.UserRoom < 64 ? 64 : Personal.UserRoom * 2;
    if (room > MaxUsers) room = MaxUsers;
    void* p = std::realloc(Personal.UserList, (static_cast<size_t>(room) + 1) * sizeof(uint16_t));
    if (p == nullptr) IO_Stop(DosHeapExhausted, ChooseWhere);
    Personal.UserList = static_cast<uint16_t*>(p);
    Personal.UserRoom = room;
  }
  Personal.UserCount++;
  Personal.UserList[Personal.UserCount] = static_cast<uint16_t>(record);
}

void Free_User_List() {
  std::free(Personal.UserList);
  Personal.UserList = nullptr;
  Personal.UserRoom = 0;
  Personal.UserCount = 0;
}

// The users whose personal file exists, in file order. A trailing part shorter than a
// record is ignored; only the first 65536 records are looked at. Each file name is
// looked at once, however many records share it: the answer for a name met before is
// kept (a few bytes a name, while the list is built), so the time is that of the
// records read plus one look per file.
void Build_User_List() {
  Personal.UserCount = 0;
  OwnFileSet own;
  Find_Own_Files(DictionaryDir, ProductDir, own);
  if (Dos_Open(Personal.UserFile, ProductDir + Text_Of(UserListName)) != DosOk) return;
  Check_IO(Dos_Seek(Personal.UserFile, 0), ChooseWhere);
  std::unordered_map<std::string, bool> listed;  // file name: whether its users are listed
  for (uint32_t k = 0; k < MaxUserRecords && Personal.UserCount < MaxUsers; k++) {
    uint8_t rec[UserRecordSize];
    uint32_t got = 0;
    Check_IO(Dos_Read(Personal.UserFile, rec, UserRecordSize, got), ChooseWhere);
    if (got != UserRecordSize) break;
    Text name = Name_Of_Record(rec);
    if (name.Len == 0) continue;
    Personal.PersonalFileName = File_Name_Of_User(name);
    // A name that leads to one of the dictionary's own files (KELVX.CFG for "Cfg
    // Kelvx", or a link to KX_DIC.DAT) is left out as if it had no file: packing it
    // would rewrite that file.
    auto [at, fresh] = listed.emplace(Text_Bytes(Personal.PersonalFileName), false);
    if (fresh) {
      at->second = File_Exists(DictionaryDir + Personal.PersonalFileName) &&
                   Own_File_In(own, DictionaryDir, Personal.PersonalFileName).Len == 0;
    }
    if (at->second) Add_User(k);
  }
}

void No_Dictionaries_Notice() {
  Con_Window(1, 1, ScreenCols, ScreenRows);
  Draw_Box(18, 9, 43, 6);
  Write_Markup_At(20, 11, "^\\07Sorry, there are no personal dictionar-");
  Write_Markup_At(20, 12, "^\\07ies available for editing at this time.");
  Write_Markup_At(20, 14, "^\\07                         Press any key.");
  Wait_Any_Key();
}

void Chooser_Up() {
  Personal.ChooserRow = Personal.ChooserRow - 1;
  if (Personal.ChooserRow != 0) return;
  Personal.ChooserRow = 1;
  if (Personal.ChooserTop == 0) return;
  Personal.ChooserTop = Personal.ChooserTop - 1;
  Con_Goto_XY(1, 1);
  Con_Insert_Line();
  Con_Set_Attr(7);
  Write_Listed_User(1, Personal.ChooserTop + 1);
}

void Chooser_Down() {
  const int64_t count = Personal.UserCount;
  if (Personal.ChooserRow + 1 <= count) Personal.ChooserRow = Personal.ChooserRow + 1;
  if (Personal.ChooserRow != ChooserRows + 1) return;
  Personal.ChooserRow = ChooserRows;
  if (Personal.ChooserTop + ChooserRows + 1 > count) return;
  Personal.ChooserTop = Personal.ChooserTop + 1;
  Con_Goto_XY(1, 1);
  Con_Delete_Line();
  Con_Set_Attr(7);
  Write_Listed_User(ChooserRows, Personal.ChooserTop + ChooserRows);
}

// The chooser's key loop, until Enter has opened a dictionary or Esc.
void Run_Chooser() {
  Personal.ChooserTop = 0;
  Personal.ChooserRow = 1;
  Con_Set_Attr(7);
  Con_Clear_Window();
  const int32_t n = Personal.UserCount < ChooserRows ? static_cast<int32_t>(Personal.UserCount)
                                                      : ChooserRows;
  for (int32_t k = 1; k <= n; k++) Write_Listed_User(k, k);

  uint8_t key = 0;
  do {
    const uint32_t listed = Personal.ChooserTop + static_cast<uint32_t>(Personal.ChooserRow);
    const Text name = Read_User_Name(Personal.UserList[listed], ChooseWhere);
    Con_Set_Attr(31);
    Write_Chooser_Row(Personal.ChooserRow, name);
    key = Con_Read_Key();
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 32);
    Con_Set_Attr(7);
    Write_Chooser_Row(Personal.ChooserRow, name);
    if (key == KeyEnter) {
      Open_Personal_Dictionary(Personal.UserList[listed]);
      key = KeyEsc;
    } else if (key == 0) {
      const uint8_t scan = Con_Read_Key();
      if (scan == ScanUp) Chooser_Up();
      if (scan == ScanDown) Chooser_Down();
    }
  } while (key != KeyEsc);
}

bool Is_Marker(const Text& chars) {
  return chars.Len >= 5 && std::memcmp(chars.Ch, "*PDF*", 5) == 0;
}

}  // namespace

bool Read_Personal_Entry(DosFile& f, uint8_t& n, Text& chars, const char* where) {
  chars = Text();
  RecordRead r;
  Check_IO(Read_Record(f, chars, r), where);
  n = r.Len;
  if (r.EndOfFile) return false;
  return n == 0 || r.Got > 0;
}

void Choose_Personal_Dictionary() {
  Save_Screen(5);
  Con_Window(1, 1, ScreenCols, ScreenRows);
  Write_Markup_At(45, 15, "^\\0FENTER^\\07 Edit user's dictionary ");
  Write_Markup_At(45, 16, "^\\0FESC  ^\\07 Back to main dictionary ");
  Con_Goto_XY(45, 17);
  Write_Markup(Repeat_Char(29, ' '));
  Con_Window(ListWinX1, ListWinY1, ListWinX2, ListWinY2);
  Save_Screen(3);
  // A long user list takes a moment to read, as a section does: the wait is shown first.
  Status_Line(Text_Of("Loading user list, please wait..."));
  Con_Present();
  Build_User_List();
  Status_Line(Text_Of("^\\0FCurrent Dictionary: Personal User Dictionaries"));
  if (Personal.UserCount == 0) {
    No_Dictionaries_Notice();
    if (Personal.UserFile.Fd >= 0) Check_IO(Dos_Close(Personal.UserFile), ChooseWhere);
    Free_User_List();
    Restore_Screen(3);
    Restore_Screen(5);
    return;
  }

  Run_Chooser();
  Free_User_List();
  Restore_Screen(3);
  Restore_Screen(5);
  Check_IO(Dos_Close(Personal.UserFile), ChooseWhere);
  if (PersonalMode) {
    Status_Line(Text_Of("^\\0FCurrent Dictionary: Personal Dictionary, ") +
                Personal.PersonalFileName + List_Cut_Note());
  }
}

void Open_Personal_Dictionary(int32_t record_number) {
  const Text name = Read_User_Name(static_cast<uint32_t>(record_number), OpenWhere);
  List_Clear();
  Personal.PersonalFileName = File_Name_Of_User(name);
  // One of the dictionary's own files (a link made after the list was built) is taken
  // as a file that is not there, as one erased meanwhile is.
  if (Is_Dictionary_Own_File(Personal.PersonalFileName)) IO_Stop(DosFileNotFound, OpenWhere);
  DosFile& f = Personal.EntryFile;
  Check_IO(Dos_Open(f, DictionaryDir + Personal.PersonalFileName), OpenWhere);
  // Positions are byte offsets from the start of the file; an entry of length 0 is
  // listed (it reads as "[empty]") and the walk goes on behind it.
  uint32_t pos = 0;
  uint8_t n = 0;
  Text chars;
  while (pos <= MaxRecordOffset && Read_Personal_Entry(f, n, chars, OpenWhere)) {
    if (!Is_Marker(chars) && !List_Add_Entry(pos)) break;
    pos += 1u + chars.Len;
  }
  List_Fit();
  Check_IO(Dos_Close(f), OpenWhere);
  PersonalMode = true;
  Check_IO(Dos_Close(DataFile), OpenWhere);
  PersonalPath = DictionaryDir + Personal.PersonalFileName;
  Open_Guarded(DataFile, PersonalPath, OpenWhere);
}

Text Personal_Bare_Name() { return Personal.PersonalFileName; }

bool Pack_Personal_Dictionary() {
  DosFile& source = Personal.PackSource;
  DosFile& target = Personal.PackTarget;
  // The name may have been made a link to one of the dictionary's own files while the
  // personal file was open: that file is never packed, it is taken as a file that is not
  // there, as Open_Personal_Dictionary takes it.
  if (Is_Dictionary_Own_File(Personal.PersonalFileName)) IO_Stop(DosFileNotFound, PackWhere);
  Check_IO(Dos_Open(source, PersonalPath), PackWhere);
  // The packed copy is made beside the file. Where that directory cannot be written (the
  // editor then made no kill), the file stays as it is: true when it holds nothing that a
  // pack would drop, false when killed entries left by an earlier session remain.
  if (!Dos_Dir_Writable(PersonalPath)) {
    bool killed = false;
    uint8_t n = 0;
    Text chars;
    while (!killed && Read_Personal_Entry(source, n, chars, PackWhere)) killed = Is_Killed(chars);
    Check_IO(Dos_Close(source), PackWhere);
    return !killed;
  }
  // "$$DICTMP.$$$" beside the personal file (or beside the file its link leads to), with
  // its mode and owners. A pack in place still to be completed is never overwritten.
  PackWay way = PackByRename;
  int cut = PersonalPath.Len;
  while (cut > 0 && PersonalPath.Ch[cut - 1] != '\\' && PersonalPath.Ch[cut - 1] != '/' &&
         PersonalPath.Ch[cut - 1] != ':') {
    cut--;
  }
  const Text dir = Copy_Text(PersonalPath, 1, cut), bare = Copy_Text(PersonalPath, cut + 1, PersonalPath.Len - cut);
  Check_IO(Pack_Way_Of(PersonalPath, way), PackWhere);
  if (Pack_Record_There(dir)) IO_Stop(DosAccessDenied, PackWhere);
  Check_IO(Create_Pack_Copy(target, PersonalPath, way), PackWhere);
  // Killed entries, and entries of length 0, are dropped; every other one, markers
  // included, is copied byte for byte in the order of the file.
  bool dropped = false;
  uint8_t n = 0;
  Text chars;
  while (Read_Personal_Entry(source, n, chars, PackWhere)) {
    if (Is_Killed(chars)) {
      dropped = true;
      continue;
    }
    uint8_t rec[256];
    rec[0] = n;
    std::memcpy(rec + 1, chars.Ch, chars.Len);
    Check_IO(Dos_Write(target, rec, 1u + chars.Len), PackWhere);
  }
  Check_IO(Dos_Close(source), PackWhere);
  if (!dropped) {
    Check_IO(Dos_Discard_Temp(target), PackWhere);
    return true;
  }
  // Synced, put in place by one rename and the directory synced (or written in place
  // under its record).
  Check_IO(Commit_Pack_Copy(target, dir, bare, way), PackWhere);
  return true;
}

void Reset_Personal_State() {
  for (DosFile* f : {&Personal.UserFile, &Personal.EntryFile, &Personal.PackSource,
                     &Personal.PackTarget}) {
    if (f->Fd >= 0) Dos_Close(*f);
    *f = DosFile();
  }
  Free_User_List();
  Personal.ChooserTop = 0;
  Personal.ChooserRow = 1;
  Personal.PersonalFileName = Text();
}
