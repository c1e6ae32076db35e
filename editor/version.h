// The editor's version text, held only as a DES-enciphered block and deciphered at start-up.
#pragma once
#include <cstdint>
#include "common/text.h"

// The version block as DES ciphertext, and the key it was enciphered under. The key
// only keeps the version text out of plain sight in the program file; it guards nothing.
extern const uint8_t EncipheredVersion[8];
extern const uint8_t VersionKey[8];

// Deciphers EncipheredVersion under VersionKey into VersionBuffer's 8 character bytes;
// VersionBuffer then holds those 8 characters.
void Decipher_Version(Text& VersionBuffer);

// The version text the editor shows: the first 5 characters of the deciphered block.
// The last three deciphered bytes are never used.
Text Version_Text();
