// Find (F3 or "/"): a word typed in the legend area, and the bar moved to it.
#pragma once
#include <cstdint>
#include "common/text.h"

// Prompts "Find word:" in the legend area (Esc or an empty text: nothing happens),
// upper-cases the text and moves the bar to the entry found by Find_Entry. In main
// mode, a text whose first character is a letter other than that of the letter section
// shown loads that letter's section first.
void Find_Word();
// The entry for the text in the list shown: the first entry at or after it in the
// list's order, an entry equal to it when there is one; the last entry when none is at
// or after it; 0 for an empty list. A letter section is sorted: it is searched by
// halves, reading some log2(ListCount) words (and the killed entries next to them). The
// unsorted section and a personal list are walked: the first entry equal to the text,
// else the smallest entry above it.
int32_t Find_Entry(const Text& sought);
