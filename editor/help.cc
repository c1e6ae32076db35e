// The help box of F1: every key of the mode, those of the legends and the movement and
// find keys that the legend box has no room for.
#include "editor/help.h"

#include "editor/state.h"
#include "editor/words.h"
#include "screen/console.h"
#include "screen/kit.h"

namespace {

constexpr uint8_t HelpSlot = 6;
// The box: columns 17 to 62, rows 3 to 21 (17 inner rows), with its shadow.
constexpr int BoxX = 17, BoxY = 3, BoxWidth = 46, BoxHeight = 17;
constexpr int TextX = BoxX + 2;

struct HelpLine {
  const char* Keys;  // in attribute 15, padded to 21 columns
  const char* What;  // in attribute 7
};

const HelpLine MainKeys[] = {
    {"Up, Down", "one word up or down"},
    {"PgUp, PgDn", "one page up or down"},
    {"Ctrl-Home, Ctrl-PgUp", "the first word"},
    {"End, Ctrl-End, Ctrl-PgDn", nullptr},
    {"", "the last word"},
    {"F3 or /", "find a word"},
    {"A-Z, !", "list a section"},
    {"Enter", "edit the word"},
    {"Ins", "add a new word"},
    {"Del", "kill the word"},
    {"Home", "personal dictionaries"},
    {"F1", "this help"},
    {"Esc", "end the editor"},
};

const HelpLine PersonalKeys[] = {
    {"Up, Down", "one word up or down"},
    {"PgDn", "one page down"},
    {"Ctrl-Home, Ctrl-PgUp", "the first word"},
    {"End, Ctrl-End, Ctrl-PgDn", nullptr},
    {"", "the last word"},
    {"F3 or /", "find a word"},
    {"Enter", "edit the word"},
    {"Ins", "add a new word to main"},
    {"Del", "kill the word"},
    {"PgUp", "add the word to main"},
    {"F1", "this help"},
    {"Esc", "back to the main dic"},
};

void Write_Help_Line(int row, const HelpLine& line) {
  Con_Goto_XY(TextX, row);
  Text markup = Text_Of("^\\0F") + Text_Of(line.Keys);
  if (line.What != nullptr) {
    markup = markup + Repeat_Char(static_cast<uint8_t>(21 - Text_Of(line.Keys).Len), ' ') +
             Text_Of("^\\07") + Text_Of(line.What);
  }
  Write_Markup(markup);
}

}  // namespace

void Show_Help() {
  Save_Screen(HelpSlot);
  Con_Window(1, 1, ScreenCols, ScreenRows);
  Draw_Box(BoxX, BoxY, BoxWidth, BoxHeight);
  Con_Goto_XY(TextX, BoxY + 1);
  Write_Markup(Text_Of(PersonalMode ? "^\\0FKeys of a personal dictionary"
                                    : "^\\0FKeys of the main dictionary"));
  int row = BoxY + 3;
  if (PersonalMode) {
    for (const HelpLine& line : PersonalKeys) Write_Help_Line(row++, line);
  } else {
    for (const HelpLine& line : MainKeys) Write_Help_Line(row++, line);
  }
  Con_Goto_XY(TextX + 28, BoxY + BoxHeight);
  Write_Markup(Text_Of("^\\07Press any key."));
  Wait_Any_Key();
  Restore_Screen(HelpSlot);
}
