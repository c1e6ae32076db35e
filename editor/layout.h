// The editor's fixed screen: background, rules, bottom line, title box, list box and
// legend box, and the key legends of both modes.
#pragma once

// Draws the whole start-up screen with the full screen as window, in the fixed order.
void Draw_Main_Screen();
// Redraws the three legend rows (rows 15 to 17 from column 45) for the current mode;
// the window is the full screen meanwhile and the list window afterwards.
void Draw_Legends();
// The closing banner on a cleared full screen.
void Draw_Closing_Banner();
