// The ten screen save slots, and the kit's heap behind them and the fill buffer.
//
// The slots are independent, not a stack: each holds its own snapshot of the image and of
// the console state, and any occupied one can be restored at any time.
#include <cstring>
#include <new>

#include "common/runstop.h"
#include "common/text.h"
#include "screen/console.h"
#include "screen/kit.h"

SavedScreen* ScreenSlots[ScreenSlotCount + 1] = {};
KitHeapFaultState KitHeapFaults;

namespace {

// One more request of the kit's heap: false when a test has made this one fail.
bool Heap_Grants() {
  KitHeapFaults.Count++;
  return KitHeapFaults.FailAt == 0 || KitHeapFaults.Count != KitHeapFaults.FailAt;
}

bool Slot_In_Range(uint8_t slot) { return slot >= 1 && slot <= ScreenSlotCount; }

// The out-of-range stop: the message at column x of row 12 of the current window, in
// attribute 7, then the program ends with exit code 1 (ProgramNotDoneExit).
[[noreturn]] void Slot_Out_Of_Range(int x, const char* head, uint8_t slot, const char* tail) {
  Con_Goto_XY(x, 12);
  Con_Set_Attr(7);
  Con_Write(Text_Of(head) + Long_To_Text(slot) + Text_Of(tail));
  Stop_Program(ProgramNotDoneExit);
}

}  // namespace

uint8_t* Kit_Alloc_Bytes(int n) {
  if (n <= 0 || !Heap_Grants()) return nullptr;
  return new (std::nothrow) uint8_t[static_cast<size_t>(n)];
}

void Kit_Free_Bytes(uint8_t* p) { delete[] p; }

SavedScreen* Kit_Alloc_Saved_Screen() {
  if (!Heap_Grants()) return nullptr;
  return new (std::nothrow) SavedScreen;
}

void Kit_Free_Saved_Screen(SavedScreen* s) { delete s; }

// Saving into an occupied slot replaces its snapshot; the earlier one is released.
void Save_Screen(uint8_t slot) {
  if (!Slot_In_Range(slot)) {
    Slot_Out_Of_Range(19, " Save_Screen ptr ", slot, " out of range, cannot save! ");
  }
  SavedScreen* s = Kit_Alloc_Saved_Screen();
  if (s == nullptr) IO_Stop(203, "Save_Screen");
  Kit_Free_Saved_Screen(ScreenSlots[slot]);
  ScreenSlots[slot] = s;
  s->CursorX = static_cast<uint8_t>(Con_Where_X());
  s->CursorY = static_cast<uint8_t>(Con_Where_Y());
  s->Attr = Con.Attr;
  s->WindowTopLeft = static_cast<uint16_t>((Con.WinX1 - 1) | ((Con.WinY1 - 1) << 8));
  s->WindowBottomRight = static_cast<uint16_t>((Con.WinX2 - 1) | ((Con.WinY2 - 1) << 8));
  std::memcpy(s->Image, Con_Video_Memory(), ScreenBytes);
}

// Restoring an empty slot changes nothing.
void Restore_Screen(uint8_t slot) {
  if (!Slot_In_Range(slot)) {
    Slot_Out_Of_Range(18, " Restore_Screen ptr ", slot, " out of range, cannot restore! ");
  }
  SavedScreen* s = ScreenSlots[slot];
  if (s == nullptr) return;
  std::memcpy(Con_Video_Memory(), s->Image, ScreenBytes);
  Con_Set_Window_Corners((s->WindowTopLeft & 0xFF) + 1, (s->WindowTopLeft >> 8) + 1,
                         (s->WindowBottomRight & 0xFF) + 1, (s->WindowBottomRight >> 8) + 1);
  Con_Goto_XY(s->CursorX, s->CursorY);
  Con_Set_Attr(s->Attr);
  Kit_Free_Saved_Screen(s);
  ScreenSlots[slot] = nullptr;
}

void Reset_Screen_Slots() {
  for (SavedScreen*& s : ScreenSlots) {
    Kit_Free_Saved_Screen(s);
    s = nullptr;
  }
}

void Reset_Kit() {
  Reset_Screen_Slots();
  EditNewLine = true;
  EditEscEnds = false;
  EditEscaped = false;
  KitHeapFaults = KitHeapFaultState{};
}
