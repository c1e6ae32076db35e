// The Data Encryption Standard block transformation (FIPS 46).
#pragma once
#include <cstdint>

// Enciphers (Mode not 0) or deciphers (Mode 0) the 8-byte Input under the 8-byte Key
// into Output. Bit 1 of a block is the most significant bit of its first byte. The
// least significant bit of each key byte is a parity bit and is ignored. Input and Key
// are read completely before Output is written, so Output may be the same bytes as
// Input (or as Key).
void DES_Block(const uint8_t Input[8], uint8_t Output[8], const uint8_t Key[8], uint8_t Mode);
