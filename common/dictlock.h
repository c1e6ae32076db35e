// One writer per dictionary: the advisory lock every program holds on the dictionary
// directory for as long as it has any file of the dictionary open.
#pragma once
#include "common/text.h"

enum DictLockKind { DictLockShared, DictLockExclusive };

// Takes the lock on the directory DictionaryDir names (Locate_Config has run). When it
// cannot be had within wait_ms milliseconds (0: at once), writes the one line naming the
// dictionary and, where it can be told, the program and process holding it, and ends
// the program with exit code 1. program: this program's name, as the line shows it.
void Lock_Dictionary(DictLockKind kind, const char* program, int wait_ms);

// Lets the lock go (the operating system does so too when the process ends).
void Unlock_Dictionary();
