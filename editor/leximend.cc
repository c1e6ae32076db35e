// LEXIMEND's main program: the start-up order, the key loop with the highlight bar and
// the dispatch of both modes, leaving personal mode, and the closing sequence.
#include "editor/leximend.h"

#include "common/pair/names.h"
#include "common/config.h"
#include "common/dict.h"
#include "common/exchange.h"
#include "common/dictlock.h"
#include "common/pack_exchange.h"
#include "common/runstop.h"
#include "editor/browser.h"
#include "editor/files.h"
#include "editor/find.h"
#include "editor/help.h"
#include "editor/layout.h"
#include "editor/personal.h"
#include "editor/state.h"
#include "editor/version.h"
#include "editor/words.h"
#include "screen/console.h"
#include "screen/kit.h"

namespace {

// Runs an editing session from start-up to closing banner. The key loop highlights one list row,
// reads a key and hands it to the dispatchers, which act on the main dictionary or on a personal
// one according to PersonalMode. Both modes share the DataFile handle, the list position in
// TopOffset and CursorRow, and LastKey, which ends the loop. Start-up must come before the run,
// since it opens the files and sets the section and version text that the run uses.
enum : uint8_t {
  KeyEnter = 13,
  KeyEsc = 27,
  KeySlash = '/',
  ScanF1 = 59,
  ScanF3 = 61,
  ScanHome = 71,
  ScanUp = 72,
  ScanPgUp = 73,
  ScanEnd = 79,
  ScanDown = 80,
  ScanPgDn = 81,
  ScanIns = 82,
  ScanDel = 83,
  ScanCtrlEnd = 117,
  ScanCtrlPgDn = 118,
  ScanCtrlHome = 119,
  ScanCtrlPgUp = 132,
};

void Enter_Personal_Mode() {
  Choose_Personal_Dictionary();
  // Still false after Esc or when no user has a dictionary; the chooser has then restored the
  // screen itself.
  if (!PersonalMode) return;
  CursorRow = 1;
  TopOffset = 0;
  Draw_List();
  Draw_Legends();
}

void Leave_Personal_Mode() {
  Con_Set_Attr(7);
  Con_Clear_Window();
  Status_Line(Text_Of("^\\0FPacking user dictionary, please wait..."));
  Con_Present();
  // Every change made in personal mode is on the disk before the file is packed.
  Check_IO(Dos_Sync(DataFile), "Leave_Personal_Mode");
  // DataFile is the personal file here. It is closed because packing opens that file by its path
  // and may replace it, and the handle is needed again for the main dictionary.
  Check_IO(Dos_Close(DataFile), "Leave_Personal_Mode");
  const bool packed = Pack_Personal_Dictionary();
  // Cleared before Draw_Legends, which chooses the legends by it.
  PersonalMode = false;
  Draw_Legends();
  Open_Guarded(DataFile, DictionaryDir + Text_Of(DataName), "Leave_Personal_Mode");
  Load_Section();
  if (!packed) {
    Status_Line(Personal_Bare_Name() + Text_Of(" not packed: its directory is not writable"));
  }
  // Key_Loop tests LastKey after the dispatch; the Esc that left personal mode would otherwise end
  // the editor too.
  LastKey = 255;
  TopOffset = 0;
  CursorRow = 1;
  Draw_List();
}

void Dispatch_Extended(uint8_t scan) {
  switch (scan) {
    case ScanDel:
      Kill_Word_At_Cursor();
      break;
    case ScanIns:
      Enter_New_Word();
      Reload_Personal_List();
      break;
    case ScanPgUp:
      if (PersonalMode) Promote_Word_At_Cursor();
      else List_Page_Up();
      break;
    case ScanPgDn:
      List_Page_Down();
      break;
    case ScanCtrlHome:
    case ScanCtrlPgUp:
      List_First();
      break;
    case ScanEnd:
    case ScanCtrlEnd:
    case ScanCtrlPgDn:
      List_Last();
      break;
    case ScanF3:
      Find_Word();
      break;
    case ScanF1:
      Show_Help();
      break;
    case ScanHome:
      if (!PersonalMode) Enter_Personal_Mode();
      break;
    case ScanUp:
      List_Up();
      break;
    case ScanDown:
      List_Down();
      break;
    default:
      break;
  }
}

// Expects letters already in upper case. A key of 0 announces an extended key, whose scan code is
// the next byte read.
void Dispatch(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || c == '!') {
    if (PersonalMode) return;
    CurrentSection = c;
    Load_Section();
    TopOffset = 0;
    CursorRow = 1;
    Draw_List();
  } else if (c == KeyEsc) {
    if (PersonalMode) Leave_Personal_Mode();
  } else if (c == KeyEnter) {
    Edit_Word_At_Cursor();
  } else if (c == KeySlash) {
    Find_Word();
  } else if (c == 0) {
    Dispatch_Extended(Con_Read_Key());
  }
}

}  // namespace

void Key_Loop() {
  do {
    Con_Set_Attr(31);
    // The entry number is the rows scrolled off plus the row of the bar: with TopOffset 20 and
    // CursorRow 3, entry 23.
    Write_List_Row(CursorRow, TopOffset + CursorRow);
    LastKey = Con_Read_Key();
    Con_Set_Attr(7);
    // The bar is taken off before the dispatch, which may move CursorRow or scroll the list.
    Write_List_Row(CursorRow, TopOffset + CursorRow);
    uint8_t c = LastKey;
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    Dispatch(c);
  } while (LastKey != KeyEsc);
}

void Leximend_Start_Up() {
  Locate_Config();
  Lock_Dictionary(DictLockExclusive, "LEXIMEND", 0);  // the whole session, before any file
  Complete_Exchange_At_Start();
  Complete_Pack_At_Start();  // a personal dictionary packed in place, stopped part-way
  Open_Dictionary(IndexFile, DataFile);
  Guard_File(IndexFile, "Leximend_Start_Up");
  Guard_File(DataFile, "Leximend_Start_Up");
  PersonalMode = false;
  CurrentSection = 'A';
  Text block;
  Decipher_Version(block);
  // The titles show just the first five characters of the deciphered block.
  VersionText = Cut_Text(block, 5);
}

void Leximend_Run() {
  Cursor_Hidden();
  Draw_Main_Screen();
  // Draw_Main_Screen leaves the full screen as window; the list rows are written relative to this
  // one.
  Con_Window(ListWinX1, ListWinY1, ListWinX2, ListWinY2);
  TopOffset = 0;
  CursorRow = 1;
  Load_Section();
  Draw_List();
  Key_Loop();

  Draw_Closing_Banner();
  Check_IO(Dos_Close(IndexFile), "Leximend_Run");
  // The session's changes are on the disk before the editor ends.
  Check_IO(Dos_Sync(DataFile), "Leximend_Run");
  Check_IO(Dos_Close(DataFile), "Leximend_Run");
  Cursor_Normal();
}

int Leximend_Main() {
  Leximend_Start_Up();
  Leximend_Run();
  return 0;
}
