// LEXIMEND's program-wide state, kept in this one place.
#include "editor/state.h"

#include <cstdlib>

#include "common/runstop.h"
#include "editor/personal.h"

// Defines the editor's shared globals and manages the word list's heap table. A list is built by
// List_Clear, then List_Add_Entry per entry, then List_Fit. Clearing leaves ListCapacity alone, so
// the next build starts in the room already held.
DosFile IndexFile;
DosFile DataFile;
DosFile AddWordFile;
bool PersonalMode = false;
uint8_t CurrentSection = 'A';
Text VersionText;
uint8_t LastKey = 0;

uint32_t* ListPositions = nullptr;
uint32_t ListCapacity = 0;
uint16_t ListCount = 0;
bool ListCut = false;
int32_t TopOffset = 0;
int32_t CursorRow = 1;

Text PersonalPath;

const char* const MakersNotice = "Kelvaxion Systems - dictionary maintenance";

void Reset_Editor_State() {
  // Dos_Close's result is dropped, so a failed close does not interrupt the reset.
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
  std::free(ListPositions);
  ListPositions = nullptr;
  ListCapacity = 0;
  ListCount = 0;
  ListCut = false;
  TopOffset = 0;
  CursorRow = 1;
  PersonalPath = Text();
  Reset_Personal_State();
}

namespace {

// Room for `entries` entries (and the unused index 0), or the stop of an exhausted heap.
void List_Resize(uint32_t entries, const char* where) {
  // The extra element for index 0 also keeps the size above zero when List_Fit shrinks an empty
  // list.
  void* p = std::realloc(ListPositions, (static_cast<size_t>(entries) + 1) * sizeof(uint32_t));
  if (p == nullptr) IO_Stop(DosHeapExhausted, where);
  ListPositions = static_cast<uint32_t*>(p);
  ListCapacity = entries;
}

}  // namespace

void List_Clear() {
  ListCount = 0;
  ListCut = false;
}

bool List_Add_Entry(uint32_t pos) {
  // Stopping here keeps the 16-bit ListCount from wrapping to 0.
  if (ListCount >= MaxListWords) {
    ListCut = true;
    return false;
  }
  if (ListCount >= ListCapacity) {
    // From an empty table room goes 64, 128, up to 32768; the next doubling, 65536, is cut to
    // 65535.
    uint32_t room = ListCapacity < 64 ? 64 : ListCapacity * 2;
    if (room > MaxListWords) room = MaxListWords;
    List_Resize(room, "List_Add_Entry");
  }
  ListCount = static_cast<uint16_t>(ListCount + 1);
  ListPositions[ListCount] = pos;
  return true;
}

void List_Fit() {
  // With 100 entries in room for 128, the table shrinks to 101 elements, 404 bytes.
  if (ListCapacity > ListCount) List_Resize(ListCount, "List_Fit");
}
