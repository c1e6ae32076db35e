// The size-and-hash digest of a file's bytes (XXH64, seed 0), read through the host seam.
#include "common/filehash.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "common/hostfs.h"

namespace {

// The XXH64 primes. Sums and products with them wrap modulo 2^64 on purpose, and changing one
// changes the hashes, so digests recorded earlier would no longer match.
constexpr uint64_t P1 = 11400714785074694791ull;
constexpr uint64_t P2 = 14029467366897019727ull;
constexpr uint64_t P3 = 1609587929392839161ull;
constexpr uint64_t P4 = 9650029242287828579ull;
constexpr uint64_t P5 = 2870177450012600261ull;

// r must stay within 1 to 63, since a shift by 64 is undefined.
inline uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian loads, whatever the host's byte order: one move each, a word at a time.
inline uint64_t Load_64(const uint8_t* p) {
  // Copied rather than cast, because p may be unaligned: after Hash_Add tops up Held, the rest of
  // the caller's bytes can start at an odd address.
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
inline uint64_t Load_32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline uint64_t Round(uint64_t acc, uint64_t input) { return Rotl(acc + input * P2, 31) * P1; }
inline uint64_t Merge_Round(uint64_t acc, uint64_t lane) {
  acc ^= Round(0, lane);
  return acc * P1 + P4;
}

// One stripe of 32 bytes into the four lanes.
inline void Stripe(uint64_t* lane, const uint8_t* p) {
  lane[0] = Round(lane[0], Load_64(p));
  lane[1] = Round(lane[1], Load_64(p + 8));
  lane[2] = Round(lane[2], Load_64(p + 16));
  lane[3] = Round(lane[3], Load_64(p + 24));
}

}  // namespace

void Hash_Begin(HashState& h) {
  h.Lane[0] = P1 + P2;
  h.Lane[1] = P2;
  h.Lane[2] = 0;
  h.Lane[3] = 0 - P1;
  h.Total = 0;
  h.HeldCount = 0;
}

// Fills a stripe left over from the previous call first, then hashes whole stripes straight from
// the caller's memory and holds the rest. Adding 20 bytes and then 50 takes 12 to complete the
// held stripe, hashes one more stripe of 32 and keeps 6.
void Hash_Add(HashState& h, const void* bytes, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  h.Total += n;
  if (h.HeldCount > 0) {
    size_t take = 32 - h.HeldCount < n ? 32 - h.HeldCount : n;
    std::memcpy(h.Held + h.HeldCount, p, take);
    h.HeldCount += static_cast<uint32_t>(take);
    p += take;
    n -= take;
    if (h.HeldCount < 32) return;
    Stripe(h.Lane, h.Held);
    h.HeldCount = 0;
  }
  for (; n >= 32; p += 32, n -= 32) Stripe(h.Lane, p);
  // n is below 32 here, so Held never keeps a full stripe between calls; Hash_End relies on that.
  std::memcpy(h.Held, p, n);
  h.HeldCount = static_cast<uint32_t>(n);
}

// Leaves the state unchanged. Below 32 bytes no stripe has reached the lanes, so they are left
// out. A held tail of 15 bytes goes in as one 8-byte word, one 4-byte word and three single bytes.
uint64_t Hash_End(const HashState& h) {
  uint64_t v;
  if (h.Total >= 32) {
    v = Rotl(h.Lane[0], 1) + Rotl(h.Lane[1], 7) + Rotl(h.Lane[2], 12) + Rotl(h.Lane[3], 18);
    for (int i = 0; i < 4; i++) v = Merge_Round(v, h.Lane[i]);
  } else {
    v = P5;  // the seed, 0, plus P5
  }
  v += h.Total;
  const uint8_t* p = h.Held;
  uint32_t n = h.HeldCount;
  for (; n >= 8; p += 8, n -= 8) v = Rotl(v ^ Round(0, Load_64(p)), 27) * P1 + P4;
  if (n >= 4) {
    v = Rotl(v ^ (Load_32(p) * P1), 23) * P2 + P3;
    p += 4;
    n -= 4;
  }
  for (; n > 0; p++, n--) v = Rotl(v ^ (*p * P5), 11) * P1;
  v ^= v >> 33;
  v *= P2;
  v ^= v >> 29;
  v *= P3;
  v ^= v >> 32;
  return v;
}

uint64_t Hash_Bytes(const void* bytes, size_t n) {
  HashState h;
  Hash_Begin(h);
  Hash_Add(h, bytes, n);
  return Hash_End(h);
}

int Digest_Host_File(const std::string& host_path, FileDigest& d) {
  d = FileDigest{};
  HostStat st;
  int e = Host->Stat(host_path.c_str(), st);
  if (e != 0) return e;
  if (!S_ISREG(st.Mode)) return ENOTSUP;
  int fd = -1;
  // Not blocking: a FIFO put in the file's place meanwhile is refused, never waited on.
  e = Host->Open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0, fd);
  if (e != 0) return e;
  // Checked again on the open descriptor, as the name may lead to another file since the Stat.
  e = Host->Fstat(fd, st);
  if (e == 0 && !S_ISREG(st.Mode)) e = ENOTSUP;
  // Shared by all calls, so two must not overlap.
  static uint8_t buffer[64 * 1024];
  HashState h;
  Hash_Begin(h);
  uint64_t at = 0;
  while (e == 0) {
    size_t got = 0;
    e = Host->Pread(fd, buffer, sizeof buffer, at, got);
    if (e != 0 || got == 0) break;
    Hash_Add(h, buffer, got);
    at += got;
  }
  Host->Close(fd);
  if (e != 0) return e;
  // The count of bytes read, not the size from Fstat, so that size and hash describe the same
  // bytes.
  d.Size = at;
  d.Hash = Hash_End(h);
  return 0;
}
