// The word operations. All additions go through Add_Word, which appends to the unsorted
// area of KX_DIC.DAT only what neither the word's bucket nor the unsorted area holds.
#include "editor/words.h"

#include "common/pair/names.h"
#include "common/config.h"
#include "common/dict.h"
#include "common/pair/walk.h"
#include "common/runstop.h"
#include "editor/browser.h"
#include "editor/files.h"
#include "editor/layout.h"
#include "editor/personal.h"
#include "editor/state.h"
#include "screen/console.h"
#include "screen/kit.h"

namespace {

const Text Blanks30 = Repeat_Char(30, ' ');

// Set by Add_Word when it dropped a record cut short at the end of KX_DIC.DAT: the new
// word now stands where that record was, and a list row that showed it is drawn again.
bool DroppedCutRecord = false;

void Write_Markup_At(int x, int y, const Text& markup) {
  Con_Goto_XY(x, y);
  Write_Markup(markup);
}

// Positions f at HeaderSize + data offset; false (nothing to read) when that lies
// before the start of the file, as with a damaged index or header.
bool Seek_Offset(DosFile& f, int32_t offset, const char* where) {
  int64_t pos = static_cast<int64_t>(HeaderSize) + offset;
  if (pos < 0) return false;
  Check_IO(Dos_Seek(f, static_cast<uint32_t>(pos)), where);
  return true;
}

// True while f's position is where a record may start: at a data offset the format
// can name.
bool Addressable(DosFile& f) {
  uint32_t pos = 0;
  Check_IO(Dos_Position(f, pos), "Add_Word");
  return pos < HeaderSize || pos - HeaderSize <= MaxRecordOffset;
}

void Already_Exists_Notice() {
  Save_Screen(4);
  Con_Window(1, 1, ScreenCols, ScreenRows);
  Write_Markup_At(45, 15, Text_Of("^\\07  Word already exists in main "));
  Write_Markup_At(45, 16, Text_Of("^\\07  dictionary!  Press any key. "));
  Write_Markup_At(45, 17, Text_Of("^\\07") + Blanks30);
  Wait_Any_Key();
  Restore_Screen(4);
}

// A data file whose end lies beyond the offsets a record may have (2 GiB): the word
// is not written.
void Dictionary_Full_Notice() {
  Save_Screen(4);
  Con_Window(1, 1, ScreenCols, ScreenRows);
  Write_Markup_At(45, 15, Text_Of("^\\07  KX_DIC.DAT is full (2 GB):  "));
  Write_Markup_At(45, 16, Text_Of("^\\07  not added.  Press any key.  "));
  Write_Markup_At(45, 17, Text_Of("^\\07") + Blanks30);
  Wait_Any_Key();
  Restore_Screen(4);
}

// DataFile is closed around an Add_Word call so that KX_DIC.DAT is never open through
// two handles at once; the reopened file sees what Add_Word appended.
void Add_Word_With_DataFile_Closed(const Text& word, const char* where) {
  Text name = DataFile.Name;
  Check_IO(Dos_Close(DataFile), where);
  Add_Word(word);
  Open_Guarded(DataFile, name, where);
}

// A record that no program of the toolset wrote (a damaged length byte, a walk begun off
// a record boundary) is left as it is, for kxdict verify to name: a kill or a rewrite
// would write over the words beside it. `what`: "changed", "killed" or "added".
bool Refused_As_Damaged(int32_t entry, const char* what) {
  if (Entry_Is_Sound(entry)) return false;
  Text note = Text_Of("Not ") + Text_Of(what) + Text_Of(": the entry at the cursor is a damaged record");
  if (!PersonalMode) note = note + Text_Of(" (see kxdict verify)");
  Status_Line(note);
  return true;
}

// A kill in a personal file is completed by the pack when personal mode ends, which makes
// the packed copy beside the file: a directory that cannot be written would stop the
// editor there, with the kill made. So no kill is made there; the file stays as it is.
bool Refused_Without_Pack(const char* what) {
  if (!PersonalMode || Dos_Dir_Writable(PersonalPath)) return false;
  Status_Line(Text_Of("Not ") + Text_Of(what) + Text_Of(": ") + Personal_Bare_Name() +
              Text_Of(" cannot be packed, its directory is not writable"));
  return true;
}

}  // namespace

void Wait_Any_Key() {
  if (Con_Read_Key() == 0) Con_Read_Key();
}

Text Clean_New_Word(const Text& typed) {
  Text clean;
  for (int i = 0; i < typed.Len; i++) {
    uint8_t c = typed.Ch[i];
    if ((c >= 'A' && c <= 'Z') || c == '\'' || c == '-') clean = clean + c;
  }
  return clean;
}

void Enter_New_Word() {
  const int x = Con_Where_X(), y = Con_Where_Y();
  const uint8_t attr = Con.Attr;
  const uint8_t x1 = Con.WinX1, y1 = Con.WinY1, x2 = Con.WinX2, y2 = Con.WinY2;

  Con_Window(1, 1, ScreenCols, ScreenRows);
  Write_Markup_At(45, 15, Text_Of("^\\07Enter new word to add:        "));
  Write_Markup_At(45, 17, Text_Of("^\\07") + Blanks30);
  Con_Goto_XY(45, 16);
  Con_Set_Attr(31);
  Text typed;
  Edit_Line(typed, 30, Text());

  Text word = Clean_New_Word(Upper_Text(typed));
  DroppedCutRecord = false;
  if (word.Len > 0) Add_Word_With_DataFile_Closed(word, "Enter_New_Word");

  Draw_Legends();
  Con_Set_Window_Corners(x1, y1, x2, y2);
  if (DroppedCutRecord) Redraw_List_Rows();
  Con_Goto_XY(x, y);
  Con_Set_Attr(attr);
}

void Add_Word(const Text& word) {
  DosFile& own = AddWordFile;
  Open_Guarded(own, DictionaryDir + Text_Of(DataName), "Add_Word");
  const Text sought = Cut_Text(word, MaxWordLength);
  const Text key = Prefix_Key(word);
  const int32_t slot = Prefix_Slot(key);
  bool found = false;

  // The bucket walk, for a word whose slot lies in the index (common/pair/walk.h): it
  // ends at the first record of another key; a killed record has the key of three 0xFF
  // and ends it too.
  if (slot >= 0 && slot < SlotCount) {
    int32_t offset = Read_Slot(IndexFile, slot);
    if (offset != -1 && static_cast<int64_t>(HeaderSize) + offset >= 0) {
      uint32_t size = 0;
      Check_IO(Dos_Size(own, size), "Add_Word");
      DataWindow bucket;
      Window_Of_File(bucket, own, size);
      found = Walk_Bucket_To_Killed(bucket, HeaderSize + static_cast<uint32_t>(offset), key,
                                    [&](const Text& record) { return record == sought; });
      Check_IO(bucket.Error, "Read_Word_Record");
    }
  }

  // The unsorted walk, to the end of the file or of the offsets a record may have. A
  // record of length 0 reads as killed, as the rebuild and section "!" take it: the
  // walk goes on behind it.
  if (!found && Seek_Offset(own, Read_Unsorted_Pointer(own), "Add_Word")) {
    for (;;) {
      if (!Addressable(own)) break;
      uint32_t got = 0;
      bool end_of_file = false;
      Text record = Read_Word_Record(own, got, end_of_file);
      if (end_of_file) break;
      if (got == 0) Skip_Zero_Records(own, "Add_Word");
      if (record == sought) {
        found = true;
        break;
      }
    }
  }

  if (found) {
    Already_Exists_Notice();
  } else {
    // A record cut short at the end of the file would take the new one in as its
    // missing characters: it is dropped first.
    const int32_t unsorted = Read_Unsorted_Pointer(own);
    if (unsorted >= 0 &&
        Drop_Cut_Record(own, HeaderSize + static_cast<uint32_t>(unsorted), "Add_Word")) {
      DroppedCutRecord = true;
    }
    Append_Word(own, sought);
  }
  Check_IO(Dos_Close(own), "Add_Word");
}

Text Fit_Added_Word(const Text& word) {
  constexpr int Room = 30 - 7;  // the legend area less " added."
  if (word.Len <= Room) return word;
  return Cut_Text(word, Room - 3) + Text_Of("...");
}

void Append_Word(DosFile& data, const Text& word) {
  if (word.Len == 0) return;
  if (!Append_Word_Record(data, word)) {
    // A record cut short that Add_Word dropped is dropped on the disk too.
    Check_IO(Dos_Sync(data), "Append_Word");
    Dictionary_Full_Notice();
    return;
  }
  // The word is on the disk before the notice says it was added.
  Check_IO(Dos_Sync(data), "Append_Word");
  Save_Screen(4);
  Con_Window(1, 1, ScreenCols, ScreenRows);
  Write_Markup_At(45, 15, Text_Of("^\\07") + Blanks30);
  Write_Markup_At(45, 15, Text_Of("^\\0F") + Fit_Added_Word(word) + Text_Of("^\\07 added."));
  Write_Markup_At(45, 16, Text_Of("^\\07Press any key.                "));
  Write_Markup_At(45, 17, Text_Of("^\\07") + Blanks30);
  Wait_Any_Key();
  Restore_Screen(4);
}

void Edit_Word_At_Cursor() {
  const int32_t entry = TopOffset + CursorRow;
  if (Read_Word_At(entry) == Text_Of("[empty]")) return;
  if (Refused_As_Damaged(entry, "changed")) return;
  Con_Goto_XY(2, CursorRow);
  const Text old_word = Read_Word_At(entry);
  Text new_word;
  EditNewLine = false;
  Edit_Line(new_word, 30, old_word);
  // The line editor shows its starting text as the console writes it: a word longer
  // than a row holds ran on past the window's last column, and a line feed in a word
  // moved on to the next row (on the last row either scrolled the window), so the rows
  // are drawn again.
  if (old_word.Len > 31 || Find_Text(old_word, Text_Of("\n")) != 0) Redraw_List_Rows();
  if (new_word.Len == old_word.Len && Cut_Text(new_word, 3) == Cut_Text(old_word, 3)) {
    Write_Word_At(entry, new_word);  // same length, same bucket: in place
  } else {
    if (Refused_Without_Pack("changed")) return;
    Write_Word_At(entry, Repeat_Char(old_word.Len, 0xFF));
    Add_Word_With_DataFile_Closed(new_word, "Edit_Word_At_Cursor");
    Reload_Personal_List();
  }
}

void Kill_Word_At_Cursor() {
  const int32_t entry = TopOffset + CursorRow;
  Text word = Read_Word_At(entry);
  if (word == Text_Of("[empty]")) return;
  if (Refused_As_Damaged(entry, "killed") || Refused_Without_Pack("killed")) return;
  Write_Word_At(entry, Repeat_Char(word.Len, 0xFF));
}

void Promote_Word_At_Cursor() {
  const int32_t entry = TopOffset + CursorRow;
  Text word = Read_Word_At(entry);
  if (word == Text_Of("[empty]")) return;
  if (Refused_As_Damaged(entry, "added")) return;
  Add_Word(word);
}
