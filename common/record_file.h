// The small synced records that tell the next start what to complete: the exchange of
// the dictionary's pair (KX_DIC.XCH, common/exchange.h) and the pack of a personal
// dictionary in place ($$DICTMP.XCH, common/pack_exchange.h). How they are made, read
// and removed, and the checksum they share (their little-endian fields: common/pair/coding.h).
#pragma once
#include <cstdint>

#include "common/pair/coding.h"
#include "common/text.h"

// FNV-1a over n bytes.
uint32_t Record_Checksum(const uint8_t* p, uint32_t n);

// Creates the record `name` (a DOS name) exclusively, never through a link, with mode
// 0644 whatever the umask (so that the programs can open it again), writes the n bytes,
// syncs it and then its directory. A file of that name already there is error 5. When
// it fails part-way, what was made is erased again.
int Write_Record_File(const Text& name, const uint8_t* bytes, uint32_t n);

// Reads up to room bytes of the record `name`. found: there is an entry of that name;
// regular: it is a regular file (mode: what it is, from lstat); got: the bytes read
// (only of a regular file, which is opened without waiting and without following a
// link).
int Read_Record_File(const Text& name, bool& found, bool& regular, uint32_t& mode,
                     uint8_t* bytes, uint32_t room, uint32_t& got);

// Removes the record once what it led to is done: the directory synced first (so the
// renames before it are durable), then the record erased and the directory synced again.
int Remove_Record_File(const Text& name);

// " ■ NAME is in the way: it is a FIFO, not OF_WHAT; remove it (nothing was changed)".
Text In_The_Way_Line(const Text& name, uint32_t mode, const char* of_what);
