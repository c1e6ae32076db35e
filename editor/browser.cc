// The section browser. Words are never held in memory: the list keeps one file position
// per entry, and each row reads its word from DataFile when it is drawn.
#include "editor/browser.h"

#include <cstring>

#include "common/dict.h"
#include "common/personal_name.h"
#include "common/runstop.h"
#include "editor/personal.h"
#include "editor/state.h"
#include "screen/console.h"
#include "screen/kit.h"

namespace {

// Positions DataFile at HeaderSize + data offset. A negative offset (a damaged index or
// header) points into the header or before the file, and one beyond the range the format
// addresses points nowhere: each is treated like one beyond the end, nothing is there to
// read, so no entry is listed in the header, where a kill or an edit would overwrite the
// unsorted-area offset. Returns false in that case.
bool Seek_Data_Offset(int32_t offset, const char* where) {
  if (offset < 0 || offset > static_cast<int32_t>(MaxRecordOffset)) return false;
  int64_t pos = static_cast<int64_t>(HeaderSize) + offset;
  Check_IO(Dos_Seek(DataFile, static_cast<uint32_t>(pos)), where);
  return true;
}

Text Quoted_Letter(uint8_t letter) {
  return (Text_Of("\"") + letter) + Text_Of("\"");
}

// What the status line adds after a list that was cut.
Text Cut_Note() {
  return Text_Of(" (first ") + Long_To_Text(MaxListWords) + Text_Of(" words)");
}

}  // namespace

Text List_Cut_Note() { return ListCut ? Cut_Note() : Text(); }

void Write_Glyphs(const Text& t) {
  for (int i = 0; i < t.Len; i++) {
    uint8_t c = t.Ch[i];
    if (c == 7 || c == 8 || c == 10 || c == 13) {
      // A blank moves the cursor on exactly as an ordinary character does; the code
      // then goes into the cell the blank filled.
      int x = Con.CurX, y = Con.CurY;
      Con_Write_Char(' ');
      Con_Cell_Char(x, y) = c;
    } else {
      Con_Write_Char(c);
    }
  }
}

void Load_Section() {
  const bool unsorted = CurrentSection == '!';
  const uint8_t letter = CurrentSection;
  bool positioned = false;
  if (unsorted) {
    Status_Line(Text_Of("Loading unsorted dictionary section, please wait..."));
    Con_Present();
    positioned = Seek_Data_Offset(Read_Unsorted_Pointer(DataFile), "Load_Section");
  } else {
    Status_Line(Text_Of("Loading dictionary section ") + Quoted_Letter(letter) +
                Text_Of(", please wait..."));
    Con_Present();
    // The first bucket in use at or after the letter's first slot; the walk stops at
    // the end of the index.
    for (int32_t slot = (static_cast<int32_t>(letter) - 65) * 676; slot < SlotCount; slot++) {
      int32_t offset = Read_Slot(IndexFile, slot);
      if (offset != -1) {
        positioned = Seek_Data_Offset(offset, "Load_Section");
        break;
      }
    }
  }

  List_Clear();
  Text first, last;
  // The walk reads only records that start inside the range of data offsets.
  while (positioned) {
    uint32_t pos = 0;
    Check_IO(Dos_Position(DataFile, pos), "Load_Section");
    if (pos >= HeaderSize && pos - HeaderSize > MaxRecordOffset) break;
    uint32_t got = 0;
    bool end_of_file = false;
    Text word = Read_Word_Record(DataFile, got, end_of_file);
    if (end_of_file) break;
    // A record of length 0 reads as killed, as the rebuild and Add_Word take it: it is
    // not listed and the walk goes on behind it (behind the whole run of them at once).
    if (got == 0) Skip_Zero_Records(DataFile, "Load_Section");
    if (Is_Killed(word)) continue;
    if (!unsorted && word.Ch[0] != letter) break;
    if (!List_Add_Entry(pos)) break;
    if (ListCount == 1) first = word;
    last = word;
  }
  List_Fit();

  if (unsorted) {
    Status_Line(Text_Of("Current Dictionary Section: Unsorted Words") + List_Cut_Note());
  } else if (ListCount == 0) {
    Status_Line(Text_Of("Current Dictionary Section: ") + Quoted_Letter(letter) +
                Text_Of(" has no words"));
  } else {
    Status_Line(Text_Of("Current Dictionary Section: ") + first + Text_Of(" to ") + last +
                List_Cut_Note());
  }
}

Text Read_Word_At(int32_t entry) {
  if (entry < 1 || entry > static_cast<int32_t>(ListCount)) return Text();
  Check_IO(Dos_Seek(DataFile, ListPositions[entry]), "Read_Word_At");
  uint32_t got = 0;
  Text word = Read_Word_Record(DataFile, got);
  if (Is_Killed(word)) return Text_Of("[empty]");
  return word;
}

Text Read_Entry_Record(int32_t entry, bool& killed) {
  Check_IO(Dos_Seek(DataFile, ListPositions[entry]), "Read_Entry_Record");
  uint32_t got = 0;
  Text word = Read_Word_Record(DataFile, got);
  killed = Is_Killed(word);
  return word;
}

void Write_Word_At(int32_t entry, const Text& word) {
  if (entry < 1 || entry > static_cast<int32_t>(ListCount)) return;
  uint8_t record[256];
  record[0] = word.Len;
  for (int i = 0; i < word.Len; i++) record[1 + i] = word.Ch[i];
  Check_IO(Dos_Seek(DataFile, ListPositions[entry]), "Write_Word_At");
  Check_IO(Dos_Write(DataFile, record, static_cast<uint32_t>(word.Len) + 1), "Write_Word_At");
  // What the screen shows as done is on the disk before the next key is read.
  Check_IO(Dos_Sync(DataFile), "Write_Word_At");
}

namespace {

// True when a bucket of the index begins after data offset `from` and before `to`, that
// is inside a record that spans those bytes. The index is read a letter's 676 slots at
// a time, as far as it goes.
bool Bucket_Starts_Inside(uint32_t from, uint64_t to) {
  constexpr int32_t Piece = 676;
  static_assert(SlotCount % Piece == 0, "the index is read in whole pieces");
  uint8_t b[4 * Piece];
  for (int32_t slot = 0; slot < SlotCount; slot += Piece) {
    uint32_t got = 0;
    Check_IO(Dos_Seek(IndexFile, static_cast<uint32_t>(slot) * 4u), "Entry_Is_Sound");
    Check_IO(Dos_Read(IndexFile, b, sizeof b, got), "Entry_Is_Sound");
    // A short index (kxdict verify names it) bounds the record by the slots it holds.
    const int32_t held = static_cast<int32_t>(got / 4);
    for (int32_t i = 0; i < held; i++) {
      const int32_t offset = Get_I32(b + 4 * i);
      if (offset >= 0 && static_cast<uint32_t>(offset) > from && static_cast<uint64_t>(offset) < to) {
        return true;
      }
    }
    if (held < Piece) break;
  }
  return false;
}

}  // namespace

bool Entry_Is_Sound(int32_t entry) {
  if (entry < 1 || entry > static_cast<int32_t>(ListCount)) return true;
  const uint32_t pos = ListPositions[entry];
  uint32_t size = 0;
  Check_IO(Dos_Size(DataFile, size), "Entry_Is_Sound");
  uint8_t head[6] = {};
  uint32_t got = 0;
  Check_IO(Dos_Seek(DataFile, pos), "Entry_Is_Sound");
  Check_IO(Dos_Read(DataFile, head, sizeof head, got), "Entry_Is_Sound");
  if (got == 0) return false;
  const uint32_t n = head[0];
  const uint64_t end = static_cast<uint64_t>(pos) + 1 + n;
  // Cut short by the end of the file: a kill would write past it.
  if (end > size) return false;
  if (n > static_cast<uint32_t>(MaxWordLength)) {
    // Only a personal file's marker entry, "*PDF* " and a user's name, is longer.
    const bool marker = got == sizeof head && std::memcmp(head + 1, "*PDF*", 5) == 0;
    if (!PersonalMode || !marker || n > 6u + MaxUserName) return false;
  }
  if (PersonalMode) return true;
  // In the bucket area, a record ends where that area ends and runs into no bucket
  // that the index says begins after it.
  const int32_t unsorted = Read_Unsorted_Pointer(DataFile);
  if (unsorted < 0 || pos < HeaderSize || pos - HeaderSize >= static_cast<uint32_t>(unsorted)) {
    return true;
  }
  if (end > HeaderSize + static_cast<uint64_t>(unsorted)) return false;
  return !Bucket_Starts_Inside(pos - HeaderSize, end - HeaderSize);
}

void Write_List_Row(int32_t row, int32_t entry) {
  Con_Goto_XY(1, row);
  Write_Glyphs(Cut_Text(Text_Of(" ") + Pad_Right(Read_Word_At(entry), 31), 32));
}

void Draw_List() {
  Con_Set_Attr(7);
  Con_Clear_Window();
  int32_t n = ListCount < ListRows ? ListCount : ListRows;
  for (int32_t k = 1; k <= n; k++) Write_List_Row(k, k);
}

void Redraw_List_Rows() {
  Con_Set_Attr(7);
  for (int32_t k = 1; k <= ListRows; k++) {
    Con_Goto_XY(1, k);
    Con_Clear_Eol();
    Write_List_Row(k, TopOffset + k);
  }
}

void Reload_Personal_List() {
  if (!PersonalMode) return;
  Check_IO(Dos_Seek(DataFile, 0), "Reload_Personal_List");
  List_Clear();
  for (;;) {
    uint32_t pos = 0;
    Check_IO(Dos_Position(DataFile, pos), "Reload_Personal_List");
    if (pos > MaxRecordOffset) break;
    // An entry of length 0 is listed too, so that the entries behind it are reached.
    uint8_t n = 0;
    Text chars;
    if (!Read_Personal_Entry(DataFile, n, chars, "Reload_Personal_List")) break;
    if (!List_Add_Entry(pos)) break;
  }
  List_Fit();
  TopOffset = 0;
  CursorRow = 1;
  Draw_List();
}

void List_Up() {
  CursorRow = CursorRow - 1;
  if (CursorRow == 0) {
    CursorRow = 1;
    if (TopOffset > 0) {
      TopOffset = TopOffset - 1;
      Con_Goto_XY(1, 1);
      Con_Insert_Line();
      Con_Set_Attr(7);
      Write_List_Row(1, TopOffset + 1);
    }
  }
}

void List_Down() {
  const int32_t count = static_cast<int32_t>(ListCount);
  if (CursorRow + 1 <= count) CursorRow = CursorRow + 1;
  if (CursorRow == ListRows + 1) {
    CursorRow = ListRows;
    if (TopOffset + CursorRow + 1 <= count) {
      TopOffset = TopOffset + 1;
      Con_Goto_XY(1, 1);
      Con_Delete_Line();
      Con_Set_Attr(7);
      Write_List_Row(ListRows, TopOffset + ListRows);
    }
  }
}

void List_Go_To(int32_t entry, int32_t row) {
  const int32_t count = static_cast<int32_t>(ListCount);
  if (count == 0) return;
  if (entry < 1) entry = 1;
  if (entry > count) entry = count;
  if (entry > TopOffset && entry <= TopOffset + ListRows) {
    CursorRow = entry - TopOffset;  // on the window already: only the bar moves
    return;
  }
  const int32_t max_top = count > ListRows ? count - ListRows : 0;
  int32_t top = entry - row;
  if (top > max_top) top = max_top;
  if (top < 0) top = 0;
  TopOffset = top;
  CursorRow = entry - top;
  Redraw_List_Rows();
}

void List_Page_Down() {
  const int32_t entry = TopOffset + CursorRow;
  const int32_t count = static_cast<int32_t>(ListCount);
  if (count == 0) return;
  if (entry + ListRows >= count) {
    List_Go_To(count, ListRows);
    return;
  }
  // A page on: the window moves by eight entries, the bar stays on its row.
  const int32_t max_top = count > ListRows ? count - ListRows : 0;
  int32_t top = TopOffset + ListRows;
  if (top > max_top) top = max_top;
  TopOffset = top;
  CursorRow = entry + ListRows - top;
  Redraw_List_Rows();
}

void List_Page_Up() {
  const int32_t entry = TopOffset + CursorRow;
  if (ListCount == 0) return;
  if (entry - ListRows <= 1) {
    List_Go_To(1, 1);
    return;
  }
  int32_t top = TopOffset - ListRows;
  if (top < 0) top = 0;
  TopOffset = top;
  CursorRow = entry - ListRows - top;
  Redraw_List_Rows();
}

void List_First() { List_Go_To(1, 1); }

void List_Last() { List_Go_To(static_cast<int32_t>(ListCount), ListRows); }
