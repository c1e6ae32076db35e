// The section browser: the table of listed positions, the loading of a section, the
// reading and writing of one entry, the list window and its scrolling.
#pragma once
#include <cstdint>
#include "common/text.h"

// Fills ListPositions/ListCount with the live entries of CurrentSection (main mode) and
// writes the loading and the section message on the status line.
void Load_Section();
// The word of entry (1..ListCount), "[empty]" for a killed record; the empty text for an
// entry beyond the list (the file is then not touched).
Text Read_Word_At(int32_t entry);
// The record of entry (1..ListCount) as it is in the file; killed is true for a killed
// record (its word is then not to be used).
Text Read_Entry_Record(int32_t entry, bool& killed);
// Writes the record of word over entry's record (callers pass a word of its length) and
// syncs DataFile, so that the change is on the disk before the next key is read.
void Write_Word_At(int32_t entry, const Text& word);
// True when entry's record is one a program of the toolset writes, so that it may be
// killed or rewritten in place: at most MaxWordLength characters (in a personal file a
// marker entry, "*PDF* " and a user's name, may be longer), whole before the end of the
// file, and in the bucket area of KX_DIC.DAT ending before the unsorted area and before
// any bucket that the index says begins after the record. A damaged length byte, or a
// walk started off a record boundary, reads as a record over its neighbours, which a
// kill would overwrite. An entry beyond the list is sound (nothing is written there).
bool Entry_Is_Sound(int32_t entry);
// Clears the list window and draws entries 1 to 8.
void Draw_List();
// Personal mode only: lists every record of the personal file again and redraws.
void Reload_Personal_List();
// Writes row `row` of the list window with entry `entry` in the current attribute:
// a blank and the word padded to 31 characters (a longer word shows its first 31).
void Write_List_Row(int32_t row, int32_t entry);
// Draws rows 1 to 8 again with entries TopOffset + 1 to TopOffset + 8, each row cleared
// to the window's edge first, in attribute 7.
void Redraw_List_Rows();
// The Up and Down keys of the key loop.
void List_Up();
void List_Down();
// PgDn: the window a page (8 entries) on, the bar on its row; near the end, the last
// entry. PgUp (main mode): the same back; near the start, the first entry.
void List_Page_Down();
void List_Page_Up();
// Ctrl-Home, Ctrl-PgUp: the first entry. End, Ctrl-End, Ctrl-PgDn: the last entry.
void List_First();
void List_Last();
// Puts the bar on entry (cut to 1..ListCount): on the window when it is there already,
// else the window moved so that the entry is on `row` as far as the list allows.
// Nothing for an empty list.
void List_Go_To(int32_t entry, int32_t row);
// " (first 65535 words)" when the list last built was cut, else the empty text.
Text List_Cut_Note();

// Writes t at the cursor in the current attribute, showing every code as its glyph:
// the console's control codes 7, 8, 10 and 13 are put in their cells like any other.
// The text must stay clear of the window's last column (no wrap, no scroll).
void Write_Glyphs(const Text& t);
