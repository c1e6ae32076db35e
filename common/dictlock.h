// One writer per dictionary: the advisory lock every program holds on the dictionary
// directory for as long as it has any file of the dictionary open.
//
// The lock is flock(2) on the directory itself, opened read-only: the directory holds the
// pair, the backups, the personal dictionaries and the temporaries, and it is the one
// object that a rebuild does not rename. The operating system lets the lock go when the
// process ends in any way, SIGKILL included, so no stale lock is ever left behind, and no
// file is added to the dictionary directory.
#pragma once
#include <cstdint>

#include "common/text.h"

enum DictLockKind { DictLockShared, DictLockExclusive };

// How long a reader waits for a rebuild to end before it gives up (milliseconds).
constexpr int DictLockReaderWaitMs = 5000;

// The lock this process holds: one at most, on one directory.
struct DictLockState {
  int Fd = -1;                  // the directory, opened read-only; -1 while none is held
  DictLockKind Kind = DictLockShared;
  uint64_t Dev = 0, Ino = 0;    // the directory locked
};
extern DictLockState DictLock;

// Takes the lock on the directory DictionaryDir names (Locate_Config has run). When it
// cannot be had within wait_ms milliseconds (0: at once), writes the one line naming the
// dictionary and, where it can be told, the program and process holding it, and ends
// the program with exit code 1. An editor session (a holder named LEXIMEND) is never
// waited for. program: this program's name, which the line of another program shows
// for this process (it becomes the process's name, as /proc/PID/comm tells it).
// A directory that cannot be opened is not locked: the opens of its files that follow
// report it as they always do.
void Lock_Dictionary(DictLockKind kind, const char* program, int wait_ms);

// The same, for callers that report a refusal themselves (kxdict writes it to standard
// error): false when the lock could not be had; refusal is then the line, without a
// line end. dir: the DOS name of the directory, as the line shows it.
bool Try_Lock_Dictionary(const Text& dir, DictLockKind kind, const char* program, int wait_ms,
                         Text& refusal);

// Lets the lock go (the operating system does so too when the process ends).
void Unlock_Dictionary();

// Who holds a flock on the file (dev, ino), other than this process: its process id and
// its name, as Linux tells them (/proc/locks, /proc/PID/comm). False when it cannot be
// told (no /proc, a holder in another pid namespace, or none left).
bool Dict_Lock_Holder(uint64_t dev, uint64_t ino, int& pid, std::string& name);
