// The sizes and limits of the dictionary pair and of the programs that read and rebuild
// it, declared once for all of them.
#pragma once
#include <cstdint>

// The index: one slot of 4 bytes for every prefix AAA to ZZZ.
constexpr int32_t SlotCount = 17576;
constexpr uint32_t IndexFileSize = 4 * SlotCount;  // 70304
// The data file: a header of 256 bytes (the unsorted-area offset at 252), then the
// records; data offsets count from the end of the header.
constexpr uint32_t HeaderSize = 256;
constexpr uint32_t UnsortedPointerAt = 252;
// A dictionary never rebuilt holds one of the marker values at bytes 252..255 (73 0D
// 0A 1A, 00 00 00 00, 00 00 00 01): its unsorted area begins at this offset.
constexpr int32_t DefaultUnsortedOffset = 440061;
constexpr int32_t MarkerValues[3] = {436866419, 0, 16777216};
// A writer whose unsorted area would begin at a marker value first writes this killed
// record of length 1 (01 FF), so that the offset it stores reads back as itself.
constexpr uint8_t MarkerPadRecord[2] = {0x01, 0xFF};

// A stored word holds at most this many characters; a rebuild cuts a longer one.
constexpr int MaxWordLength = 35;

// The rebuild's tables: the words of one prefix, and the words of the old unsorted area.
constexpr uint16_t MaxEntries = 3000;
constexpr uint16_t MaxExtra = 1500;
// The free memory the rebuild asks for before it allocates them (3000 * 36 + 1500 * 36).
constexpr int64_t MinFreeMemory = 162000;

// Data offsets are signed 32-bit: the largest offset a record may start at (a record at
// 2^31 - 1 or beyond cannot be addressed, so none is appended there and readers stop
// before it), and the bytes of KX_DIC.DAT the readers read at most (a larger file is read
// as if it ended there).
constexpr uint32_t MaxRecordOffset = 0x7FFFFFFEu;
constexpr uint32_t AddressableSize = HeaderSize + 0x80000000u;

// The editor lists at most this many entries (a 16-bit count): of a section, of a
// personal dictionary, of the user chooser.
constexpr int MaxListWords = 65535;
