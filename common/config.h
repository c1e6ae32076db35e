// The configuration lookup: KELVX.CFG in the KELVX directory, the current directory or
// the program's own directory.
#pragma once
#include <cstdint>
#include <string>
#include "common/text.h"

constexpr uint32_t ConfigRecordSize = 15360;
constexpr uint32_t DictionaryDirOffset = 757;
constexpr int MaxDictionaryDir = 60;

extern uint8_t ConfigRecord[ConfigRecordSize];
extern Text DictionaryDir;  // the field at offset 757, ending in a backslash after the lookup
extern Text ProductDir;     // where KELVX.CFG was found: full path with a trailing backslash

// Fills ConfigRecord, DictionaryDir and ProductDir, or writes "Cannot locate KELVX.CFG.
// Please run LEXIMEND from the Kelvaxion directory." and ends with exit code 1.
void Locate_Config();
// The same lookup for a command that only reads the dictionary (kxdict export, check,
// verify, stats): KELVX.CFG opened for reading, so a read-only one counts as found.
void Locate_Config_For_Reading();
// The same lookup with one place only: KELVX.CFG in the directory dir (a DOS path, or a
// host path, which is one too), opened for reading only when for_reading.
void Locate_Config_In(const Text& dir, bool for_reading);
// Either lookup (dir null: the three places) without ending the program: false when the
// configuration cannot be found or read, with the line the lookup would have written
// ("Cannot locate KELVX.CFG. ...", "Runtime error 100 at Locate_Config.") in message,
// without its line end.
bool Locate_Config_Quietly(std::string& message, bool for_reading, const Text* dir = nullptr);
void Reset_Config();
// Candidate k (1 to 3) of the places KELVX.CFG is looked for, in the order of the lookup:
// the KELVX directory, the current directory, the program's directory; each a full DOS
// path ending in a backslash.
Text Config_Candidate(int k);
