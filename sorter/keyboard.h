// The sorter's keyboard: a key is waiting when its input has a key that can be read
// without waiting. On a terminal the input is switched to non-canonical mode without
// echo while the run lasts, and its bytes go through the terminal key decoder, so that
// an arrow or function key (an escape sequence) is one key and only Esc itself is the
// key 27. From a pipe or a file every byte is a key and the end of the input means that
// no key is waiting.
#pragma once
#include <cstdint>

// Starts reading keys from fd (-1: no keyboard). On a terminal, switches it to
// non-canonical mode without echo until Stop_Keyboard. (The sorter calls Stop_Keyboard
// from its exit hook, so the stops restore it too, and the signal table gives it back
// through Keyboard_Give_Back.)
void Start_Keyboard(int fd);
// Restores the terminal as it was found (unread typed keys are discarded) and forgets
// any key read ahead. Safe to call when nothing was started.
void Stop_Keyboard();
// True when a key is waiting. Never blocks. The signals noted are acted on here (as at
// every prefix boundary: the sorter's safe points).
bool Key_Waiting();
// On a terminal: when a lone Esc has been read and its delay is not yet over (it may
// still be the start of an escape sequence), waits for the rest of that delay, once,
// then decides it: the Esc key, or the sequence the bytes that came meanwhile make.
// True when there was such an Esc to decide (Key_Waiting then tells what came of it).
bool Decide_Pending_Esc();
// The waiting key (call only after Key_Waiting gave true; otherwise 0). An extended key
// is read whole and gives 0.
uint8_t Read_Key();

// For a stop: the terminal's own modes back (the keyboard stays started), and ours
// again when the sorter continues in the foreground. In the background the keyboard
// waits untouched until the shell brings the sorter to the foreground (SIGCONT).
void Keyboard_Give_Back();
void Keyboard_Take_Again();
