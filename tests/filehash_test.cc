// The digest of a file's bytes: XXH64 (seed 0) as the reference tool computes it, the
// same whatever pieces the bytes arrive in, and refusing anything but a regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/filehash.h"

namespace {

// Bytes (i * 7 + 3) mod 256 for i = 0 .. n - 1.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

// Values from xxhsum -H1 (xxHash 0.8.1) of the pattern: every tail length of the
// algorithm, below and above one stripe of 32 bytes, and the size of an index file.
TEST(FileHash, MatchesTheReferenceValues) {
  struct Case { size_t n; uint64_t hash; } cases[] = {
      {0, 0xef46db3751d8e999}, {1, 0x1f25c8d0bc1f4bb6},  {3, 0x31d2363f52e564c9},
      {4, 0x9bb64b7d66ee9fda}, {5, 0xc7608efddb7051fe},  {7, 0x9a7b149959ce60d8},
      {8, 0xdab99d95c6f90092}, {9, 0x170bb6bf975b4c02},  {15, 0x1b47cb8243cc8e32},
      {16, 0x434850232b787be2}, {31, 0xa2aa5f33cc4a6119}, {32, 0x23c3c17ef790fd97},
      {33, 0x50a7cfc7ba588784}, {63, 0x5e3e54b431c7493c}, {64, 0x0eb64b3ef6eeb01f},
      {65, 0xa383b724b2bd12f1}, {100, 0xa61f8d4c170fe531}, {1000, 0x5f235fa033f1a3fb},
      {70304, 0x6786571b4178684e},
  };
  for (const Case& c : cases) {
    std::string bytes = Pattern(c.n);
    EXPECT_EQ(Hash_Bytes(bytes.data(), bytes.size()), c.hash) << c.n;
  }
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(Hash_Bytes(fox.data(), fox.size()), 0x0b242d361fda71bcu);
}

TEST(FileHash, PiecesGiveTheSameHashAsTheWhole) {
  const std::string bytes = Pattern(1000);
  const uint64_t whole = Hash_Bytes(bytes.data(), bytes.size());
  for (size_t piece : {size_t{1}, size_t{5}, size_t{31}, size_t{32}, size_t{33}, size_t{999}}) {
    HashState h;
    Hash_Begin(h);
    for (size_t at = 0; at < bytes.size(); at += piece) {
      Hash_Add(h, bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(Hash_End(h), whole) << piece;
  }
}

TEST(FileHash, DigestOfAFileAndOfWhatIsNotOne) {
  char tmpl[] = "/tmp/kxhash.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  const std::string bytes = Pattern(200000);  // more than one read of the layer
  std::ofstream(dir / "f", std::ios::binary) << bytes;
  std::filesystem::create_symlink(dir / "f", dir / "link");
  FileDigest d;
  ASSERT_EQ(Digest_Host_File((dir / "f").string(), d), 0);
  EXPECT_EQ(d.Size, bytes.size());
  EXPECT_EQ(d.Hash, Hash_Bytes(bytes.data(), bytes.size()));
  FileDigest l;
  ASSERT_EQ(Digest_Host_File((dir / "link").string(), l), 0);
  EXPECT_TRUE(l == d);
  // A FIFO is refused at once, never waited on; a directory too; a missing file is ENOENT.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(Digest_Host_File((dir / "fifo").string(), d), ENOTSUP);
  EXPECT_EQ(Digest_Host_File(dir.string(), d), ENOTSUP);
  EXPECT_EQ(Digest_Host_File((dir / "none").string(), d), ENOENT);
  std::filesystem::remove_all(dir);
}

}  // namespace
