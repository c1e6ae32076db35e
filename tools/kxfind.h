// Finding the dictionary for kxdict's commands that change it (add, kill, merge,
// restore, user) and for the user commands that read a personal dictionary: KELVX.CFG
// looked up as LEXIMEND and LexOrder look it up, the dictionary lock taken right after,
// then the pair opened.
#pragma once
#include "common/dictlock.h"
#include "tools/dictread.h"

// Locate_Config without ending the program: false, with the programs' line ("Cannot
// locate KELVX.CFG. ...") written to standard error after "kxdict COMMAND: ", when the
// configuration cannot be found or read. On success the dictionary lock of that kind is
// taken (a lock that cannot be had ends kxdict with its one line and exit code 1).
bool Kx_Find_Config(const char* command, DictLockKind lock);

// Opens DictionaryDir + KX_DIC.IDX, then KX_DIC.DAT, for reading and writing (for
// reading only when read_only), with their sizes. False, with "Could not locate
// ...KX_DIC.IDX!" (or .DAT) written, when one cannot be opened; nothing stays open.
bool Kx_Open_Pair(const char* command, KxDictionary& d, bool read_only);

// For the message of an open that failed: "C:\DICT\KX_DIC.DAT is a FIFO, not a regular
// file" when the DOS name leads to something other than a regular file (the programs
// open nothing else, and no open waits for one), else "" (the caller's own message
// stands). follow_links: as the open follows them.
std::string Kx_Not_A_File_Text(const Text& name, bool follow_links = true);

// For the message of a pair that cannot be opened: when the dictionary directory that
// KELVX.CFG names lacks the file and the directory of KELVX.CFG holds the pair (a
// dictionary copied or moved with its KELVX.CFG), the advice to run kxdict relocate
// (" (...)"); else "".
std::string Kx_Relocate_Hint();

