// F1: the keys of the current mode in a box over the screen, until any key.
#pragma once

// Saves the screen in slot 6, draws the help box, waits for a key (taken whole) and
// restores the screen cell for cell, with its window, cursor and attribute.
void Show_Help();
