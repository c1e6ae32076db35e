// The sorter's keyboard: a key is waiting when its input has a byte that can be read
// without waiting. On a terminal the input is switched to non-canonical mode without
// echo while the run lasts; from a pipe or a file every byte is a key and the end of
// the input means that no key is waiting.
#pragma once
#include <cstdint>

// Starts reading keys from fd (-1: no keyboard). On a terminal, switches it to
// non-canonical mode without echo, and makes sure it is restored on every way out:
// the normal end (Stop_Keyboard), Stop_Program and the I/O-error stop (ExitHook), and
// SIGINT, SIGTERM and SIGHUP.
void Start_Keyboard(int fd);
// Restores the terminal as it was found (unread typed keys are discarded), removes the
// signal handlers and forgets any key read ahead. Safe to call when nothing was started.
void Stop_Keyboard();
// True when a key is waiting. Never blocks.
bool Key_Waiting();
// The waiting key (call only after Key_Waiting gave true; otherwise 0).
uint8_t Read_Key();
