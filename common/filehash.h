// What identifies a file's bytes wherever the file is: its size and a 64-bit hash of all
// its bytes (XXH64 with seed 0, eight bytes at a time). The exchange of the pair and the
// packing of a personal dictionary record it, so that a start finds their files again
// after the file system was mounted again or the directory copied with `cp -a`, which
// change device and inode numbers but never the bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The hash of bytes given piece by piece: the same result whatever the pieces.
struct HashState {
  uint64_t Lane[4];
  uint64_t Total = 0;     // bytes added so far
  uint8_t Held[32];       // bytes of an unfinished stripe of 32
  uint32_t HeldCount = 0;
};
void Hash_Begin(HashState& h);
void Hash_Add(HashState& h, const void* bytes, size_t n);
uint64_t Hash_End(const HashState& h);
uint64_t Hash_Bytes(const void* bytes, size_t n);

// A file's size and hash.
struct FileDigest {
  uint64_t Size = 0;
  uint64_t Hash = 0;
};
inline bool operator==(const FileDigest& a, const FileDigest& b) {
  return a.Size == b.Size && a.Hash == b.Hash;
}

// Reads the whole file at the host path (a symbolic link followed) through the host seam
// and gives its digest. Only a regular file is read: anything else (a FIFO, which would
// wait, a directory, a device) is ENOTSUP, without a read. Returns 0 or an errno value.
int Digest_Host_File(const std::string& host_path, FileDigest& d);
