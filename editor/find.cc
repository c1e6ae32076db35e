// Find: the prompt in the legend area and the search of the list shown.
#include "editor/find.h"

#include "editor/browser.h"
#include "editor/layout.h"
#include "editor/state.h"
#include "screen/console.h"
#include "screen/kit.h"

namespace {

bool Is_Letter(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// The first live entry from `from` to `to`, 0 when all of them are killed.
int32_t Live_Entry_From(int32_t from, int32_t to, Text& word) {
  for (int32_t i = from; i <= to; i++) {
    bool killed = false;
    word = Read_Entry_Record(i, killed);
    if (!killed) return i;
  }
  return 0;
}

// Lower bound over the sorted entries: the first live entry whose word is not below the
// text, ListCount + 1 when there is none. Killed entries have no word to compare and
// are stepped over.
int32_t Search_Sorted(const Text& sought) {
  int32_t lo = 1, hi = static_cast<int32_t>(ListCount) + 1;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    Text word;
    const int32_t live = Live_Entry_From(mid, hi - 1, word);
    if (live == 0) {
      hi = mid;
    } else if (Compare_Text(word, sought) < 0) {
      lo = live + 1;
    } else {
      hi = live;
    }
  }
  // lo may be a killed entry just before the live one found: the bar goes to that.
  Text word;
  const int32_t live = Live_Entry_From(lo, static_cast<int32_t>(ListCount), word);
  return live == 0 ? static_cast<int32_t>(ListCount) + 1 : live;
}

// The walk of an unsorted list: the first entry equal to the text, else the smallest
// entry above it (the first of equals in list order), ListCount + 1 when none is above.
int32_t Search_Unsorted(const Text& sought) {
  int32_t best = 0;
  Text best_word;
  for (int32_t i = 1; i <= static_cast<int32_t>(ListCount); i++) {
    bool killed = false;
    const Text word = Read_Entry_Record(i, killed);
    if (killed) continue;
    const int c = Compare_Text(word, sought);
    if (c == 0) return i;
    if (c > 0 && (best == 0 || Compare_Text(word, best_word) < 0)) {
      best = i;
      best_word = word;
    }
  }
  return best == 0 ? static_cast<int32_t>(ListCount) + 1 : best;
}

// The prompt and the line editor in the legend area, as Ins has them; the legends of the
// mode come back afterwards. Returns false for Esc.
bool Prompt_Find(Text& typed) {
  const int x = Con_Where_X(), y = Con_Where_Y();
  const uint8_t attr = Con.Attr;
  const uint8_t x1 = Con.WinX1, y1 = Con.WinY1, x2 = Con.WinX2, y2 = Con.WinY2;
  Con_Window(1, 1, ScreenCols, ScreenRows);
  Con_Goto_XY(45, 15);
  Write_Markup(Text_Of("^\\07Find word:") + Repeat_Char(20, ' '));
  Con_Goto_XY(45, 17);
  Write_Markup(Text_Of("^\\07") + Repeat_Char(30, ' '));
  Con_Goto_XY(45, 16);
  Con_Set_Attr(31);
  EditNewLine = false;
  EditEscEnds = true;
  Edit_Line(typed, 30, Text());
  const bool escaped = EditEscaped;
  Draw_Legends();
  Con_Set_Window_Corners(x1, y1, x2, y2);
  Con_Goto_XY(x, y);
  Con_Set_Attr(attr);
  return !escaped;
}

}  // namespace

int32_t Find_Entry(const Text& sought) {
  if (ListCount == 0) return 0;
  const bool sorted = !PersonalMode && CurrentSection != '!';
  const int32_t found = sorted ? Search_Sorted(sought) : Search_Unsorted(sought);
  return found > static_cast<int32_t>(ListCount) ? static_cast<int32_t>(ListCount) : found;
}

void Find_Word() {
  Text typed;
  if (!Prompt_Find(typed)) return;
  const Text sought = Upper_Text(typed);
  if (sought.Len == 0) return;
  if (!PersonalMode && CurrentSection != '!' && Is_Letter(sought.Ch[0]) &&
      sought.Ch[0] != CurrentSection) {
    CurrentSection = sought.Ch[0];
    Load_Section();
    TopOffset = 0;
    CursorRow = 1;
    Draw_List();
  }
  Con_Present();
  List_Go_To(Find_Entry(sought), 1);
}
