// Little-endian numbers of 16, 32 and 64 bits, as every file of the toolset stores them
// (the index slots, the unsorted-area offset, the user records' fields, the records of an
// exchange): the only place they are put together from bytes or taken apart into them.
#pragma once
#include <cstdint>

inline uint16_t Get_U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t Get_U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A signed 32-bit value (a data offset, -1 for an empty slot): the bits as stored.
inline int32_t Get_I32(const uint8_t* p) { return static_cast<int32_t>(Get_U32(p)); }

inline uint64_t Get_U64(const uint8_t* p) {
  return static_cast<uint64_t>(Get_U32(p)) | static_cast<uint64_t>(Get_U32(p + 4)) << 32;
}

inline void Put_U16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void Put_U32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline void Put_I32(uint8_t* p, int32_t v) { Put_U32(p, static_cast<uint32_t>(v)); }

inline void Put_U64(uint8_t* p, uint64_t v) {
  Put_U32(p, static_cast<uint32_t>(v));
  Put_U32(p + 4, static_cast<uint32_t>(v >> 32));
}
