// The terminal console back end: ncursesw presents the image on a real terminal.
#pragma once

// True when standard input and output are both terminals.
bool Have_Terminal();
// Takes over the terminal (locale, raw keyboard, short Esc delay, colours, signal and
// resize handling) and installs the terminal back end. Installs ExitHook so that every
// way out gives the terminal back.
void Start_Terminal();
// Gives the terminal back as it was found. With keep_text, the non-blank rows of the
// image from the top are written to the normal screen afterwards, so the user sees them
// above the next shell prompt.
void Stop_Terminal(bool keep_text);
// Gives the terminal back, clears the normal screen and writes the non-blank rows of
// the image from its top, each in the colours of its attributes: what the program wrote
// last on a cleared screen (the editor's closing banner) stays above the next prompt.
void Stop_Terminal_Cleared();
