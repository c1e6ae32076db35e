// The word operations: adding a new word (Ins), editing (Enter), killing (Del) and, in
// personal mode, promoting a personal word into the main dictionary (PgUp).
#pragma once
#include "common/dosfile.h"
#include "common/text.h"

// Prompts for a new word in the legend area, cleans it and adds it to the main dictionary.
void Enter_New_Word();
// Keeps the apostrophe, the hyphen and the letters A to Z, in their order.
Text Clean_New_Word(const Text& typed);
// Looks the word (cut to 35 characters) up in its bucket and in the unsorted area of
// KX_DIC.DAT, through a handle of its own, and appends it when it is not there.
// The caller closes DataFile first when it refers to KX_DIC.DAT.
void Add_Word(const Text& word);
// Appends the word's record at the end of the file open as `data`, syncs the file and
// shows the added notice; on a data file of 2 GiB (no offset left for a record) writes
// nothing and shows the notice that the file is full.
void Append_Word(DosFile& data, const Text& word);
// The word as the added notice shows it: whole when it and " added." fit in the 30
// columns of the legend area, else its first 20 characters and "...".
Text Fit_Added_Word(const Text& word);

// The key handlers, working on the entry at the cursor.
void Edit_Word_At_Cursor();
void Kill_Word_At_Cursor();
void Promote_Word_At_Cursor();

// Waits for one key, taking both codes of an extended key.
void Wait_Any_Key();
