// LEXIMEND's program-wide state: the open dictionary files, the mode, the listed section
// and the word list with its cursor. One instance of each, for the whole run.
#pragma once
#include <cstdint>
#include "common/dosfile.h"
#include "common/pair/limits.h"
#include "common/text.h"

// Entries the word list can hold, the range of the 16-bit ListCount; a longer list is cut
// there and the status line says so.
// (MaxListWords, 65535, of common/pair/limits.h.)
constexpr int ListRows = 8;         // rows of the list window

// The list window: columns 5 to 37, rows 13 to 20 of the screen.
constexpr int ListWinX1 = 5, ListWinY1 = 13, ListWinX2 = 37, ListWinY2 = 20;

extern DosFile IndexFile;      // KX_DIC.IDX, open for the whole run, only ever read
extern DosFile DataFile;       // KX_DIC.DAT in main mode, the personal file in personal mode
extern DosFile AddWordFile;    // Add_Word's own handle on KX_DIC.DAT, open only during a call
extern bool PersonalMode;
extern uint8_t CurrentSection;  // 'A'..'Z' or '!' (the unsorted words)
extern Text VersionText;        // 5 characters
extern uint8_t LastKey;         // the key code the loop read last; 27 ends the loop

// The listed entries: ListPositions[i] is the byte position (header included) of entry
// i's record in DataFile, for i = 1..ListCount. Index 0 is unused. The table is taken
// from the heap for the list being shown, 4 bytes an entry (List_Add_Entry grows it
// while a list is built, List_Fit gives back what the finished list does not use).
// Positions are unsigned: a record at a data offset up to 2^31 - 2 lies beyond the
// signed range once the 256-byte header is added.
extern uint32_t* ListPositions;
extern uint32_t ListCapacity;  // entries the table has room for
extern uint16_t ListCount;
extern bool ListCut;           // the last list built had more entries than MaxListWords
extern int32_t TopOffset;  // entries above the list window
extern int32_t CursorRow;  // 1..ListRows; the entry at the cursor is TopOffset + CursorRow

// Empties the list (the table is kept for the next one).
void List_Clear();
// Appends an entry; false (nothing added, ListCut set) when the list holds MaxListWords.
// A heap that cannot grow the table ends the program with run-time error 203.
bool List_Add_Entry(uint32_t pos);
// Shrinks the table to the entries of the finished list.
void List_Fit();

// DictionaryDir + the file name of the open personal dictionary (valid in personal mode).
extern Text PersonalPath;

// The maker's notice, on row 7 of the title box and in the closing banner.
extern const char* const MakersNotice;

// Back to the state before start-up: files closed (without the I/O stop), main mode,
// section 'A', empty list. Tests call it before each run.
void Reset_Editor_State();
