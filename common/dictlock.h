// One writer per dictionary: the advisory locks every program holds, for as long as it
// has any file of the dictionary open, on the dictionary directory and on every file of
// the dictionary that it may write, wherever a link leads.
//
// Why these objects:
// - The dictionary directory holds the pair, the backups, the personal dictionaries and
//   the temporaries, and it is the one object of the dictionary that a rebuild does not
//   rename. It is locked through a descriptor of the directory itself, opened read-only.
// - A directory lock does not cover a file that is also reached from another directory
//   (a dictionary whose KX_DIC.IDX/KX_DIC.DAT are symbolic or hard links to another
//   one's). So the inode of each file of the dictionary that a program writes or renames
//   is locked too: the pair, the backups, the names the pair passes through in an
//   exchange ($KX_DIC.IDX, $KX_DIC.DAT, $KX_IDX.BAK, $KX_DAT.BAK) and the user list
//   KXUSRDIC.IDX of the product directory; two programs that would write one file, by
//   any of its names, always meet on its inode. The pair and the user list are written
//   through a symbolic link the user made, so there the link is followed, and the
//   directory its target lies in is locked as well: a rebuild of the dictionary the link
//   leads into (which renames the target's name to a new file) keeps this one out too.
//   The other names are never written through a link, so a link there is not followed.
// - A lock on a file follows its inode while a rebuild renames names to other inodes, so
//   every name is looked at again once everything is locked: when a name no longer leads
//   to the inode locked for it (or has appeared or gone meanwhile), all is let go and
//   taken anew.
// - A user may write a dictionary whose directory he may not read (mode 0733), and on
//   NFS an exclusive lock needs a descriptor open for writing, which a directory cannot
//   have. So a writer opens each file for reading and writing to lock it, and the file
//   locks alone are enough where the directory cannot be locked: every program that
//   writes a dictionary holds its pair, so two writers always meet on it. Readers take
//   the same locks shared, through descriptors opened read-only.
// - Several locks are taken all or nothing, none of them waiting in the kernel: when one
//   is held by another program, every lock taken is let go and the whole set is tried
//   again (every 20 ms, up to the wait). So two programs never deadlock, and a signal is
//   acted on at once.
// - When a lock cannot be had for another reason (a file system without locks, no lock
//   left), or no object of the dictionary can be locked at all, a writer is refused with
//   one line saying why; a reader goes on, and is given one line saying that it reads
//   unlocked. A dictionary directory that does not exist is not locked: the opens of its
//   files that follow report it as they always do.
// The operating system lets every lock go when the process ends in any way, SIGKILL
// included, so no stale lock is ever left behind, and no file is added to the dictionary.
// Personal dictionaries are covered by the lock of the dictionary directory they are in
// (and, through the pair, by the locks of every program that writes that dictionary).
#pragma once
#include <cstdint>
#include <string>

#include "common/text.h"

enum DictLockKind { DictLockShared, DictLockExclusive };

// How long a reader waits for a rebuild to end before it gives up (milliseconds).
constexpr int DictLockReaderWaitMs = 5000;

// One object locked: its descriptor and identity.
struct DictLockObject {
  int Fd = -1;
  uint64_t Dev = 0, Ino = 0;
};
// The directory, and each locked file with the directory its link leads into.
constexpr int DictLockMaxObjects = 1 + 2 * 9;

// The locks this process holds: those of one dictionary at most.
struct DictLockState {
  bool Held = false;            // a lock was granted (in full, or a reader's in part)
  DictLockKind Kind = DictLockShared;
  uint64_t Dev = 0, Ino = 0;    // the dictionary directory, locked or not
  bool Unlocked = false;        // a reader going on without all of its locks
  int Count = 0;
  DictLockObject Objects[DictLockMaxObjects];
};
extern DictLockState DictLock;

// Takes the locks of the dictionary in the directory DictionaryDir names (Locate_Config
// has run). When they cannot be had within wait_ms milliseconds (0: at once), writes the
// one line naming the dictionary and, where it can be told, the program and process
// holding it, and ends the program with exit code 1. An editor session (a holder named
// LEXIMEND) is never waited for. A writer that cannot lock the dictionary at all writes
// the line saying why and ends the same way, except where nothing of the dictionary is
// there to be locked (a directory that may not be read, holding none of its files): the
// pair cannot be opened there either, and the line is then "Could not locate " +
// DictionaryDir + "KX_DIC.IDX!". A reader writes the line saying that it reads unlocked
// and goes on. program: this program's name, which the line of
// another program shows for this process (it becomes the process's name, as
// /proc/PID/comm tells it).
void Lock_Dictionary(DictLockKind kind, const char* program, int wait_ms);

// The same, for callers that report a refusal themselves (kxdict writes it to standard
// error): false when the locks could not be had; line is then the refusal, without a
// line end. True when they are held; line is then empty, or, the first time a reader is
// let go on without them, the line saying that it reads unlocked (to be shown once).
// dir: the DOS name of the directory, as the line shows it. Asked again for the
// dictionary whose locks are held, an exclusive lock covers every need and a shared one
// is taken anew as exclusive. nothing_there (when given) tells of a writer's refusal
// that nothing of the dictionary could be locked because none of its files is there.
// by_editor (when given) tells of a refusal that the holder is an editor session.
bool Try_Lock_Dictionary(const Text& dir, DictLockKind kind, const char* program, int wait_ms,
                         Text& line, bool* nothing_there = nullptr, bool* by_editor = nullptr);

// Lets every lock go (the operating system does so too when the process ends).
void Unlock_Dictionary();

// Who holds a flock on the file (dev, ino), other than this process: its process id and
// its name, as Linux tells them (/proc/locks, /proc/PID/comm). False when it cannot be
// told (no /proc, a holder in another pid namespace, or none left).
bool Dict_Lock_Holder(uint64_t dev, uint64_t ino, int& pid, std::string& name);
