// The editor's fixed screen layout and its legends.
#include "editor/layout.h"

#include "editor/state.h"
#include "screen/console.h"
#include "screen/kit.h"

namespace {

Text Title_Text() {
  return Text_Of("Kelvaxion v") + VersionText + Text_Of(" Dictionary Editor");
}

void Write_Markup_At(int x, int y, const char* markup) {
  Con_Goto_XY(x, y);
  Write_Markup(Text_Of(markup));
}

}  // namespace

void Draw_Legends() {
  Con_Window(1, 1, ScreenCols, ScreenRows);
  // The legends of the two modes differ in length; blank the legend area first (in the
  // legend box's own attribute) so that no letter of the other mode's legend stays
  // behind ("Main Dic" would otherwise read "Main Dicd").
  Con_Set_Attr(1);
  for (int row = 15; row <= 17; ++row) {
    Con_Goto_XY(45, row);
    Con_Write(Repeat_Char(30, ' '));
  }
  if (PersonalMode) {
    Write_Markup_At(45, 15, "^\\0FENTER^\\07 Edit Word  ^\\0FINS^\\07 Add Word");
    Write_Markup_At(45, 16, "^\\0FDEL  ^\\07 Kill Word  ^\\0FESC^\\07 Main Dic");
    Write_Markup_At(45, 17, "^\\0FPGUP ^\\07 Add word to main dic   ");
  } else {
    Write_Markup_At(45, 15, "^\\0FENTER^\\07 Edit Word  ^\\0FINS^\\07 Add Word");
    Write_Markup_At(45, 16, "^\\0FA-Z,!^\\07 Section    ^\\0FDEL^\\07 Kill Word");
    Write_Markup_At(45, 17, "^\\0FHOME ^\\07 Personal Dictionaries");
  }
  Con_Window(ListWinX1, ListWinY1, ListWinX2, ListWinY2);
}

void Draw_Main_Screen() {
  Con_Window(1, 1, ScreenCols, ScreenRows);
  Fill_Screen(0xB0, 7);

  Con_Set_Attr(15);  // the status line
  Con_Goto_XY(1, 1);
  Con_Clear_Eol();

  Con_Set_Attr(1);
  Con_Goto_XY(1, 2);
  Con_Write(Repeat_Char(80, 0xC4));
  Con_Goto_XY(1, 24);
  Con_Write(Repeat_Char(80, 0xC4));

  Con_Set_Attr(15);  // the bottom line: 79 characters, so that it does not scroll
  Con_Goto_XY(1, 25);
  Con_Clear_Eol();
  Con_Write(Text_Of(" Kelvaxion v") + VersionText + Text_Of(" Dictionary Editor") +
            Repeat_Char(30, ' ') + Text_Of("[ESC] to exit "));

  Draw_Box(4, 4, 72, 4);
  Con_Set_Attr(7);
  Centre_Text(Title_Text(), 6);
  Centre_Text(Text_Of(MakersNotice), 7);

  Draw_Box(3, 12, 36, 8);
  Draw_Box(43, 13, 34, 5);
  Draw_Legends();
  Con_Window(1, 1, ScreenCols, ScreenRows);
}

void Draw_Closing_Banner() {
  Con_Window(1, 1, ScreenCols, ScreenRows);
  Con_Set_Attr(7);
  Con_Clear_Window();
  Con_Set_Attr(1);
  Con_Write(Repeat_Char(79, 0xC4));
  Con_Write_Line_End();
  Con_Set_Attr(7);
  Con_Write(Repeat_Char(22, ' ') + Title_Text());
  Con_Write_Line_End();
  Con_Write(Repeat_Char(6, ' ') + Text_Of(MakersNotice));
  Con_Write_Line_End();
  Con_Set_Attr(1);
  Con_Write(Repeat_Char(79, 0xC4));
  Con_Write_Line_End();
  Con_Set_Attr(7);
  Con_Write_Line_End();
}
