// The walk of the data file in file order.
#include "common/pair/walk.h"

void File_Walk_Start(FileWalk& w, DataWindow& d, bool only_unsorted) {
  w.Areas = Areas_Of(d);
  w.OnlyUnsorted = only_unsorted;
  w.InUnsorted = only_unsorted;
  w.Pos = only_unsorted ? w.Areas.UnsortedStart : HeaderSize;
}

bool File_Walk_Next(FileWalk& w, DataWindow& d, PairRecord& r) {
  const uint32_t size = d.Size;
  if (!w.InUnsorted && w.Pos >= w.Areas.BucketEnd) {
    w.InUnsorted = true;
    w.Pos = w.Areas.UnsortedStart;
  }
  if (w.Pos >= size) return false;
  Read_Record_At(d, w.Pos, r);
  if (d.Error != DosOk) return false;
  if (r.Len == 0) {
    // Records of length 0 one after the other: as many as there are zero bytes, up to
    // the end of the area.
    const uint32_t limit = w.InUnsorted ? size : w.Areas.BucketEnd;
    r.Count = Zero_Run(d, w.Pos, limit);
    if (d.Error != DosOk) return false;
    if (r.Count == 0) r.Count = 1;
    w.Pos += r.Count;
    return true;
  }
  const uint64_t next = static_cast<uint64_t>(w.Pos) + 1 + r.Len;
  w.Pos = next > size ? size : static_cast<uint32_t>(next);
  return true;
}
