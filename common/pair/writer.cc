// The writers of a new pair.
#include "common/pair/writer.h"

// Both writers below call this when constructed and again from Header, so a Header call drops
// whatever slots and figures were gathered before it.
void Start_Pair_Output(PairOutput& o) {
  // Four 0xFF bytes read back as the 32-bit value -1, so the fill needs no loop over the slots.
  o.Slots.assign(IndexFileSize, 0xFF);
  o.DataSize = HeaderSize;
  o.Records = 0;
  o.UnsortedOffset = 0;
}

// ---------------------------------------------------------------------------------
// Files

FilePairWriter::FilePairWriter(DosFile& index, DosFile& data) : Index(&index), Data(&data) {
  Start_Pair_Output(Out);
  Buffer.reset(new uint8_t[BufferBytes]);
  BufferSize = BufferBytes;
}

// Used returns to 0 even when the write fails, so the buffered records cannot be written a second
// time.
int FilePairWriter::Write_Out() {
  if (Used == 0) return DosOk;
  int e = Dos_Write(*Data, Buffer.get(), Used);
  Used = 0;
  return e;
}

int FilePairWriter::Header(const uint8_t* header) {
  Start_Pair_Output(Out);
  int e = Dos_Seek(*Data, 0);
  if (e == DosOk) e = Dos_Write(*Data, header, HeaderSize);
  return e;
}

int FilePairWriter::Unsorted_Start() {
  if (Needs_Marker_Pad(Out)) {
    if (Used + sizeof MarkerPadRecord > BufferBytes) {
      int e = Write_Out();
      if (e != DosOk) return e;
    }
    // The pad goes through the buffer like a record, but it counts in DataSize only, not in
    // Records.
    std::memcpy(Buffer.get() + Used, MarkerPadRecord, sizeof MarkerPadRecord);
    Used += sizeof MarkerPadRecord;
    Out.DataSize += sizeof MarkerPadRecord;
  }
  // With 10 bytes of records after the 256-byte header, DataSize is 266 and the offset is 10.
  Out.UnsortedOffset = static_cast<int32_t>(Out.DataSize - HeaderSize);
  return DosOk;
}

int FilePairWriter::Finish() {
  int e = Dos_Write(*Index, Out.Slots.data(), IndexFileSize);
  // The buffered tail must go out before the seek below, since Write_Out writes at the current
  // file position and would otherwise land on the header.
  if (e == DosOk) e = Write_Out();
  uint8_t at[4];
  Put_I32(at, Out.UnsortedOffset);
  if (e == DosOk) e = Dos_Seek(*Data, UnsortedPointerAt);
  if (e == DosOk) e = Dos_Write(*Data, at, 4);
  // The new pair is complete on disk before anything is renamed.
  if (e == DosOk) e = Dos_Sync(*Index);
  if (e == DosOk) e = Dos_Sync(*Data);
  return e;
}

// ---------------------------------------------------------------------------------
// Memory

MemoryPairWriter::MemoryPairWriter() { Start_Pair_Output(Out); }

int MemoryPairWriter::Header(const uint8_t* header) {
  Start_Pair_Output(Out);
  DataBytes.assign(reinterpret_cast<const char*>(header), HeaderSize);
  return DosOk;
}

int MemoryPairWriter::Unsorted_Start() {
  // Cuts off any room given but not used, so that the pad is appended exactly at DataSize.
  DataBytes.resize(static_cast<size_t>(Out.DataSize));
  if (Needs_Marker_Pad(Out)) {
    DataBytes.append(reinterpret_cast<const char*>(MarkerPadRecord), sizeof MarkerPadRecord);
    Out.DataSize += sizeof MarkerPadRecord;
  }
  Out.UnsortedOffset = static_cast<int32_t>(Out.DataSize - HeaderSize);
  return DosOk;
}

int MemoryPairWriter::Finish() {
  DataBytes.resize(static_cast<size_t>(Out.DataSize));
  IndexBytes.assign(reinterpret_cast<const char*>(Out.Slots.data()), IndexFileSize);
  uint8_t at[4];
  Put_I32(at, Out.UnsortedOffset);
  // Four bytes replace four, so the records after the header stay where they are.
  DataBytes.replace(UnsortedPointerAt, 4, reinterpret_cast<const char*>(at), 4);
  return DosOk;
}

// ---------------------------------------------------------------------------------
// Figures only

