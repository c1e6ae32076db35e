// The version text: one 8-byte block, DES-enciphered under a fixed key.
#include "editor/version.h"

#include "editor/des.h"

// The block's first five bytes are the version text; the three after it are a carriage
// return, a line feed and an end-of-file mark, which must never reach the screen.
const uint8_t EncipheredVersion[8] = {0x36, 0x23, 0xA5, 0xB3, 0xF5, 0x6E, 0x1A, 0x6E};
const uint8_t VersionKey[8] = {0x4B, 0x45, 0x4C, 0x56, 0x58, 0x31, 0x31, 0x30};

void Decipher_Version(Text& VersionBuffer) {
  DES_Block(EncipheredVersion, VersionBuffer.Ch, VersionKey, 0);
  VersionBuffer.Len = 8;
}

Text Version_Text() {
  Text VersionBuffer;
  Decipher_Version(VersionBuffer);
  return Cut_Text(VersionBuffer, 5);
}
