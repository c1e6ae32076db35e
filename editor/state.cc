// LEXIMEND's program-wide state, kept in this one place.
#include "editor/state.h"

#include "editor/personal.h"

DosFile IndexFile;
DosFile DataFile;
DosFile AddWordFile;
bool PersonalMode = false;
uint8_t CurrentSection = 'A';
Text VersionText;
uint8_t LastKey = 0;

int32_t ListPositions[MaxListWords + 1];
uint16_t ListCount = 0;
int32_t TopOffset = 0;
int32_t CursorRow = 1;

Text PersonalPath;

const char* const MakersNotice = "Kelvaxion Systems - dictionary maintenance";

void Reset_Editor_State() {
  if (IndexFile.Fd >= 0) Dos_Close(IndexFile);
  if (DataFile.Fd >= 0) Dos_Close(DataFile);
  if (AddWordFile.Fd >= 0) Dos_Close(AddWordFile);
  IndexFile = DosFile();
  DataFile = DosFile();
  AddWordFile = DosFile();
  PersonalMode = false;
  CurrentSection = 'A';
  VersionText = Text();
  LastKey = 0;
  for (int32_t& p : ListPositions) p = 0;
  ListCount = 0;
  TopOffset = 0;
  CursorRow = 1;
  PersonalPath = Text();
  Reset_Personal_State();
}
