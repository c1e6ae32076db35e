// Personal dictionaries: the chooser that opens one (Home in main mode) and the packing
// of the open one when personal mode ends (Esc in personal mode).
//
// KXUSRDIC.IDX in ProductDir lists the users, one 36-byte record each: a length byte
// (0: no user) and up to 35 characters of the name. A user's personal dictionary is the
// file DictionaryDir + Personal_File_Name(...) of the name: entries back to back from
// byte 0, each a length byte and that many characters. Entries that begin with "*PDF*"
// are markers, kept but not listed when the dictionary is opened.
#pragma once
#include <cstdint>
#include "common/dosfile.h"
#include "common/personal_name.h"
#include "common/text.h"

// Users the chooser can list: every record that a 16-bit record number reaches.
constexpr uint32_t MaxUsers = 65536;
// The user records and the file-name rule: common/personal_name.h.

// Returns with the screen, window, cursor and attribute as at the call. When the user
// opened a personal dictionary: PersonalMode is true, DataFile holds the personal file,
// ListPositions/ListCount list its entries, PersonalPath names it.
void Choose_Personal_Dictionary();
// Reads record `record_number` of the chooser's open user file and switches the editor
// to that user's personal dictionary (marker entries are not listed).
void Open_Personal_Dictionary(int32_t record_number);
// Rewrites the file named by PersonalPath without its killed entries. DataFile is
// closed when it is called. The personal file is replaced in one atomic step, so at
// every moment it is complete: the old one or the packed one. When its directory cannot
// be written (Dos_Dir_Writable), nothing is written: returns false when the file then
// keeps killed entries that a pack would have dropped, true otherwise.
bool Pack_Personal_Dictionary();
// The file name of the open personal dictionary (OWL.NIG), without its directory.
Text Personal_Bare_Name();

// Reads the personal entry at f's current position: its length byte n and the
// characters that follow (fewer than n when the file ends inside the entry). Returns
// false at the end of the file, which is also where a length byte has no character
// behind it. An entry of length 0 is an entry (with no characters), read like a
// killed one, so that the entries behind it are still reached.
bool Read_Personal_Entry(DosFile& f, uint8_t& n, Text& chars, const char* where);

// Closes whatever the chooser and the packing left open (after a stop in tests) and
// empties their state.
void Reset_Personal_State();
