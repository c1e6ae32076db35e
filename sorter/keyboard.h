// The sorter's keyboard: a key is waiting when its input has a byte that can be read
// without waiting. On a terminal the input is switched to non-canonical mode without
// echo while the run lasts; from a pipe or a file every byte is a key and the end of
// the input means that no key is waiting.
#pragma once
#include <cstdint>

// Starts reading keys from fd (-1: no keyboard). On a terminal, switches it to
// non-canonical mode without echo until Stop_Keyboard, and restores it itself when
// SIGINT, SIGTERM or SIGHUP ends the program. (The sorter calls Stop_Keyboard from its
// exit hook, so the stops restore it too.)
void Start_Keyboard(int fd);
// Restores the terminal as it was found (unread typed keys are discarded), removes the
// signal handlers and forgets any key read ahead. Safe to call when nothing was started.
void Stop_Keyboard();
// True when a key is waiting. Never blocks.
bool Key_Waiting();
// The waiting key (call only after Key_Waiting gave true; otherwise 0).
uint8_t Read_Key();
