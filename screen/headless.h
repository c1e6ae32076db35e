// The headless console back end: the image stays in memory and keys come from a script.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Installs the headless back end with an empty key script and resets the console.
void Start_Headless();
// Appends DOS key codes to the script (an extended key as "\0" followed by its scan code).
void Headless_Keys(std::string_view codes);
// Keys still unread.
int Headless_Keys_Left();
// Thrown when the program reads a key after the script has run out, so a test never hangs.
struct HeadlessKeysExhausted {};
// Number of bells written since Start_Headless.
extern int HeadlessBells;
// The status line (row 1, trailing blanks removed) of each presented image that changed
// it, in order: what a user would have seen there.
extern std::vector<std::string> HeadlessStatusShown;
// Called, when set, before each key code is taken, with the number of codes taken so
// far: a test changes the world there between two keys. Start_Headless clears it.
extern void (*HeadlessKeyHook)(int keys_read);
