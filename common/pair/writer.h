// Writing a new pair as a rebuild leaves it: the header's first 252 bytes as given, the
// buckets back to back in slot order, one index record per slot in slot order, then the
// unsorted area (the words without a bucket of their own) and its offset at bytes 252..255.
//
// The index record of a slot is the data offset of its bucket's first record; -1 for a
// slot that gathered no record; and for a slot that gathered records but keeps none
// (all killed, say), the offset at which the next record begins, so that a reader finds
// no word of its key there. An unsorted area that would begin at a marker value (which
// reads back as offset 440061) is moved on by the killed record MarkerPadRecord.
//
// Three writers share that layout (PairOutput), each a small class with the same calls,
// so that the rebuild, a template over its writer, calls them without a virtual call per
// record: FilePairWriter writes two open files, gathering the records in a buffer of its
// own and writing it out in large pieces; MemoryPairWriter builds both files in memory;
// CountingPairWriter keeps only the figures (kxdict verify). The calls, in order:
//   Header(h)                 the 256 bytes of the old header (bytes 252..255 are then set)
//   Slot(s, gathered)         before the records of slot s (slots in ascending order)
//   Record(w, n)              one record: the length byte n, then the n characters at w
//   Room(n, e), Wrote(b, k)   records put in place by the caller: room for n bytes (null,
//                             with the error in e, when the writer could not make it),
//                             then b of them written, k records
//   Unsorted_Start()          after the last bucket, before the unsorted words
//   Finish()                  the index and the unsorted offset written
// Each returns a DOS error (0 when done); after an error the writer is not used again.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/dosfile.h"
#include "common/pair/coding.h"
#include "common/pair/limits.h"
#include "common/pair/record.h"

// What every writer keeps: the index gathered in slot order, and where the data file
// stands.
struct PairOutput {
  std::vector<uint8_t> Slots;     // IndexFileSize bytes, written in one piece at the end
  uint64_t DataSize = 0;          // bytes of the data file so far, header included
  uint32_t Records = 0;           // records written after the header
  int32_t UnsortedOffset = 0;     // set by Unsorted_Start
};
// Sets the output up for a new pair (every slot -1 until Slot sets it).
void Start_Pair_Output(PairOutput& o);
// The index record of slot s, as the layout above gives it.
inline void Put_Slot(PairOutput& o, int32_t s, bool gathered) {
  const int32_t v = gathered ? static_cast<int32_t>(o.DataSize - HeaderSize) : -1;
  Put_I32(o.Slots.data() + 4 * static_cast<uint32_t>(s), v);
}
// True when the unsorted area, begun now, would need the marker pad record first.
inline bool Needs_Marker_Pad(const PairOutput& o) {
  return Is_Marker_Offset(static_cast<int32_t>(o.DataSize - HeaderSize));
}

// The new pair into two files open for writing, both empty: records gathered in a buffer
// of BufferBytes and written out with one Dos_Write each time it fills; at Finish the
// index in one write, the data written out, the unsorted offset at 252, both synced.
class FilePairWriter {
 public:
  static constexpr bool WantsWords = true;
  static constexpr uint32_t BufferBytes = 1u << 20;
  FilePairWriter(DosFile& index, DosFile& data);
  int Header(const uint8_t* header);
  void Slot(int32_t s, bool gathered) { Put_Slot(Out, s, gathered); }
  int Record(const uint8_t* w, uint32_t n) {
    if (Used + 1 + n > BufferBytes) {
      int e = Write_Out();
      if (e != DosOk) return e;
    }
    Buffer[Used] = static_cast<uint8_t>(n);
    std::memcpy(Buffer.get() + Used + 1, w, n);
    Used += 1 + n;
    Out.DataSize += 1 + n;
    Out.Records++;
    return DosOk;
  }
  uint8_t* Room(uint32_t n, int& e) {
    e = DosOk;
    if (Used + n > BufferSize) {
      e = Write_Out();
      if (e != DosOk) return nullptr;
      if (n > BufferSize) {
        Buffer.reset(new uint8_t[n]);
        BufferSize = n;
      }
    }
    return Buffer.get() + Used;
  }
  void Wrote(uint32_t bytes, uint32_t records) {
    Used += bytes;
    Out.DataSize += bytes;
    Out.Records += records;
  }
  int Unsorted_Start();
  int Finish();
  PairOutput Out;

 private:
  int Write_Out();
  DosFile* Index;
  DosFile* Data;
  // Left uninitialised (only the bytes before Used are ever read): a small rebuild
  // touches a page or two of it, not the whole buffer.
  std::unique_ptr<uint8_t[]> Buffer;
  uint32_t BufferSize = 0;
  uint32_t Used = 0;
};

// The new pair as two strings (a fuzz target's check, a test).
class MemoryPairWriter {
 public:
  static constexpr bool WantsWords = true;
  MemoryPairWriter();
  int Header(const uint8_t* header);
  void Slot(int32_t s, bool gathered) { Put_Slot(Out, s, gathered); }
  int Record(const uint8_t* w, uint32_t n) {
    DataBytes.resize(static_cast<size_t>(Out.DataSize));  // a room given and not used
    DataBytes.push_back(static_cast<char>(n));
    DataBytes.append(reinterpret_cast<const char*>(w), n);
    Out.DataSize += 1 + n;
    Out.Records++;
    return DosOk;
  }
  // The room lies after the bytes written (Out.DataSize of them); it is theirs only once
  // Wrote says so.
  uint8_t* Room(uint32_t n, int& e) {
    e = DosOk;
    DataBytes.resize(static_cast<size_t>(Out.DataSize) + n);
    return reinterpret_cast<uint8_t*>(DataBytes.data()) + Out.DataSize;
  }
  void Wrote(uint32_t bytes, uint32_t records) {
    Out.DataSize += bytes;
    Out.Records += records;
    DataBytes.resize(static_cast<size_t>(Out.DataSize));
  }
  int Unsorted_Start();
  int Finish();
  PairOutput Out;
  std::string IndexBytes, DataBytes;
};

// Only the figures: what a rebuild would write, without its bytes. PairCounter<false>
// (CountingPairWriter) wants no words: the rebuild then neither keeps nor sorts them, and
// counts past its limits where its rules say so. PairCounter<true> (DiscardingPairWriter)
// takes the words as the file writer does, so that the pass gathers and sorts them and
// keeps each word once, and keeps nothing.
template <bool Words>
class PairCounter {
 public:
  static constexpr bool WantsWords = Words;
  int Header(const uint8_t*) {
    Out.DataSize = HeaderSize;
    return DosOk;
  }
  void Slot(int32_t, bool) {}
  int Record(const uint8_t*, uint32_t n) {
    Out.DataSize += 1 + n;
    Out.Records++;
    return DosOk;
  }
  uint8_t* Room(uint32_t n, int& e) {
    e = DosOk;
    if (Scratch.size() < n) Scratch.resize(n);
    return Scratch.data();
  }
  void Wrote(uint32_t bytes, uint32_t records) {
    Out.DataSize += bytes;
    Out.Records += records;
  }
  int Unsorted_Start() {
    if (Needs_Marker_Pad(Out)) Out.DataSize += sizeof MarkerPadRecord;
    Out.UnsortedOffset = static_cast<int32_t>(Out.DataSize - HeaderSize);
    return DosOk;
  }
  int Finish() { return DosOk; }
  PairOutput Out;

 private:
  std::vector<uint8_t> Scratch;
};
using CountingPairWriter = PairCounter<false>;
using DiscardingPairWriter = PairCounter<true>;
