// Personal dictionaries: the chooser that opens one (Home in main mode) and the packing
// of the open one when personal mode ends (Esc in personal mode).
#pragma once

// Returns with the screen, window, cursor and attribute as at the call. When the user
// opened a personal dictionary: PersonalMode is true, DataFile holds the personal file,
// ListPositions/ListCount list its entries, PersonalPath names it.
void Choose_Personal_Dictionary();
// Rewrites the file named by PersonalPath without its killed entries. DataFile is
// closed when it is called.
void Pack_Personal_Dictionary();
