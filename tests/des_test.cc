// DES block routine against published test vectors, and the editor's version text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "editor/des.h"
#include "editor/version.h"

namespace {

struct Block {
  uint8_t B[8];
};

Block From_Hex(const char* hex) {
  Block r{};
  for (int i = 0; i < 8; i++) {
    r.B[i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
  }
  return r;
}

std::string To_Hex(const uint8_t* b) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 8; i++) {
    s += Digits[b[i] >> 4];
    s += Digits[b[i] & 15];
  }
  return s;
}

struct Vector {
  const char* Key;
  const char* Plain;
  const char* Cipher;
};

// Published DES known-answer vectors: the worked example of the standard's usual
// tutorial, the NBS variable-plaintext, variable-key, permutation and substitution
// tests, the "Now is t" block and the NBS validation triples.
const Vector Vectors[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    // variable plaintext, key 0101010101010101
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    // variable key, plaintext 0
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"2001010101010101", "0000000000000000", "7AD16FFB79C45926"},
    {"1001010101010101", "0000000000000000", "D3746294CA6A6CF3"},
    // permutation operation
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    // substitution tables
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
    // the NBS validation triples with all-zero, all-one and mixed blocks
    {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
    {"3000000000000000", "1000000000000001", "958E6E627A05557B"},
    {"0123456789ABCDEF", "1111111111111111", "17668DFC7292532D"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},
};

TEST(DesBlock, PublishedVectorsBothDirections) {
  for (const Vector& v : Vectors) {
    SCOPED_TRACE(std::string("key ") + v.Key + " plain " + v.Plain);
    Block key = From_Hex(v.Key), plain = From_Hex(v.Plain), cipher = From_Hex(v.Cipher);
    uint8_t out[8];
    DES_Block(plain.B, out, key.B, 1);
    EXPECT_EQ(To_Hex(out), v.Cipher);
    DES_Block(cipher.B, out, key.B, 0);
    EXPECT_EQ(To_Hex(out), v.Plain);
  }
}

TEST(DesBlock, EveryNonZeroModeEnciphers) {
  const Vector& v = Vectors[0];
  Block key = From_Hex(v.Key), plain = From_Hex(v.Plain);
  for (int mode : {1, 2, 0x80, 0xFF}) {
    uint8_t out[8];
    DES_Block(plain.B, out, key.B, static_cast<uint8_t>(mode));
    EXPECT_EQ(To_Hex(out), v.Cipher) << "mode " << mode;
  }
}

// The least significant bit of each key byte is parity: flipping any of them changes
// neither direction.
TEST(DesBlock, KeyParityBitsAreIgnored) {
  for (const Vector& v : Vectors) {
    Block plain = From_Hex(v.Plain), cipher = From_Hex(v.Cipher);
    for (int mask : {0xFF, 0x01, 0x80, 0x5A}) {
      SCOPED_TRACE(std::string("key ") + v.Key + " parity mask " + std::to_string(mask));
      Block key = From_Hex(v.Key);
      for (int i = 0; i < 8; i++) {
        if (mask & (0x80 >> i)) key.B[i] ^= 1u;
      }
      uint8_t out[8];
      DES_Block(plain.B, out, key.B, 1);
      EXPECT_EQ(To_Hex(out), v.Cipher);
      DES_Block(cipher.B, out, key.B, 0);
      EXPECT_EQ(To_Hex(out), v.Plain);
    }
  }
}

TEST(DesBlock, DecipheringUndoesEnciphering) {
  const char* Keys[] = {"0000000000000000", "FFFFFFFFFFFFFFFF", "FEDCBA9876543210", "3B3898371520F75E"};
  const char* Blocks[] = {"0000000000000000", "FFFFFFFFFFFFFFFF", "0123456789ABCDEF", "A5A5A5A55A5A5A5A"};
  for (const char* k : Keys) {
    for (const char* b : Blocks) {
      SCOPED_TRACE(std::string("key ") + k + " block " + b);
      Block key = From_Hex(k), block = From_Hex(b);
      uint8_t cipher[8], back[8];
      DES_Block(block.B, cipher, key.B, 1);
      EXPECT_NE(To_Hex(cipher), b);
      DES_Block(cipher, back, key.B, 0);
      EXPECT_EQ(To_Hex(back), b);
    }
  }
}

// Input and key are read in full before the output is written, so the output may
// overwrite either of them in place.
TEST(DesBlock, OutputMayOverwriteInputOrKey) {
  for (const Vector& v : Vectors) {
    SCOPED_TRACE(std::string("key ") + v.Key + " plain " + v.Plain);
    Block key = From_Hex(v.Key);
    Block buf = From_Hex(v.Plain);
    DES_Block(buf.B, buf.B, key.B, 1);
    EXPECT_EQ(To_Hex(buf.B), v.Cipher);
    DES_Block(buf.B, buf.B, key.B, 0);
    EXPECT_EQ(To_Hex(buf.B), v.Plain);

    Block keyInPlace = From_Hex(v.Key);
    Block plain = From_Hex(v.Plain);
    DES_Block(plain.B, keyInPlace.B, keyInPlace.B, 1);
    EXPECT_EQ(To_Hex(keyInPlace.B), v.Cipher);
  }
}

TEST(VersionText, StoredBlockDeciphersToTheVersion) {
  Text buffer;
  std::memset(buffer.Ch, 0xEE, sizeof buffer.Ch);
  Decipher_Version(buffer);
  ASSERT_EQ(buffer.Len, 8);
  EXPECT_EQ(Text_Bytes(buffer).substr(0, 5), "1.10a");
  // Only the 8 bytes of the block are written.
  EXPECT_EQ(buffer.Ch[8], 0xEE);

  // The stored block is the encipherment of that buffer under the stored key.
  uint8_t again[8];
  DES_Block(buffer.Ch, again, VersionKey, 1);
  EXPECT_EQ(To_Hex(again), To_Hex(EncipheredVersion));
}

TEST(VersionText, HasExactlyFiveCharacters) {
  Text shown = Version_Text();
  EXPECT_EQ(shown.Len, 5);
  EXPECT_EQ(Text_Bytes(shown), "1.10a");
  // The trailing bytes of the block hold control codes, which the cut keeps off screen.
  Text buffer;
  Decipher_Version(buffer);
  bool trailingHasControl = false;
  for (int i = 5; i < 8; i++) trailingHasControl |= buffer.Ch[i] < 32;
  EXPECT_TRUE(trailingHasControl);
}

}  // namespace
