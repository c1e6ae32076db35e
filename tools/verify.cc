// kxdict verify: reads the whole dictionary pair once and reports, one line each, every
// problem found in it, and what the next LexOrder run will meet.
#include <algorithm>
#include <set>

#include "common/dict.h"
#include "sorter/lexorder.h"
#include "tools/dictread.h"
#include "tools/kxdict.h"
#include "tools/rebuild_model.h"

static const char* const VerifyHelp =
    "Usage: kxdict verify\n"
    "\n"
    "Reads KX_DIC.IDX and KX_DIC.DAT of the dictionary that KELVX.CFG names (looked for\n"
    "in the KELVX directory, the current directory and kxdict's own directory) and\n"
    "reports, one line each, every problem found: an index of the wrong size; bucket or\n"
    "unsorted-area offsets that are negative, beyond their area, out of slot order or not\n"
    "at a record boundary; buckets that are unsorted or hold words of another key; live\n"
    "words that no bucket walk and no unsorted walk reaches (a rebuild would lose them);\n"
    "records cut short by the end of the file or of length 0; words over 35 characters;\n"
    "words without a slot in the bucket area; and what the next LexOrder run will meet:\n"
    "more unsorted records than MaxExtra (1500), and every prefix that gathers more than\n"
    "MaxEntries (3000) records, or more than MaxExtra while unsorted words are added.\n"
    "Offsets are data offsets, counted from the end of the 256-byte header.\n"
    "Nothing is written.\n"
    "\n"
    "Exit status: 0 when the files are sound, 1 when a problem is found, 2 when they\n"
    "cannot be read.\n";

// The kinds of problem, in the order in which the report lists them. At most
// LinesPerKind lines of one kind are written; a line after them gives the number left out.
enum : int {
  ProblemIndexSize,
  ProblemHeader,
  ProblemUnsortedOffset,
  ProblemSlotNegative,
  ProblemSlotBeyond,
  ProblemSlotOrder,
  ProblemSlotBoundary,
  ProblemBucketUnsorted,
  ProblemBucketOtherKey,
  ProblemUnreached,
  ProblemCutShort,
  ProblemZeroLength,
  ProblemTooLong,
  ProblemNoSlot,
  ProblemLoadOverflow,
  ProblemMaxEntries,
  ProblemMaxExtra,
  ProblemKinds
};
constexpr uint32_t LinesPerKind = 20;

static const char* const ProblemNames[ProblemKinds] = {
    "index size",          "header",
    "unsorted-area offset", "negative bucket offsets",
    "bucket offsets beyond the bucket area", "bucket offsets out of slot order",
    "bucket offsets not at a record boundary", "unsorted buckets",
    "buckets holding words of another key", "words no walk reaches",
    "records cut short",   "records of length 0",
    "words over 35 characters", "words without a slot in the bucket area",
    "unsorted-area overflow", "MaxEntries overflows",
    "MaxExtra overflows"};

// One run of the command: the files, the model of the rebuild and what was found.
struct VerifyRun {
  std::vector<uint8_t> Index;
  std::vector<uint8_t> Data;
  KxAreas Areas;
  RebuildModel Model;
  std::vector<bool> IsStart;  // by file position: a record of the bucket area starts here
  uint32_t Problems = 0;
  uint32_t PerKind[ProblemKinds] = {};
  std::string Lines[ProblemKinds];
  // Figures for the closing line.
  uint32_t BucketWords = 0;
  uint32_t UnsortedWords = 0;
  uint32_t Killed = 0;
  uint32_t NoSlotUnsorted = 0;
  std::string NoSlotExamples;
};

static void Problem(VerifyRun& v, int kind, const std::string& line) {
  v.Problems++;
  if (++v.PerKind[kind] <= LinesPerKind) v.Lines[kind] += line + "\n";
}

static std::string Num(int64_t n) { return std::to_string(n); }
static std::string At(uint32_t pos) { return "offset " + Num(static_cast<int64_t>(pos) - 256); }

// ---------------------------------------------------------------------------------
// The files as a whole

static bool Check_Sizes(VerifyRun& v) {
  uint32_t size = static_cast<uint32_t>(v.Index.size());
  if (size != IndexFileSize) {
    std::string line = "KX_DIC.IDX: " + Num(size) + " bytes, not " + Num(IndexFileSize);
    if (size < IndexFileSize) {
      line += " (" + Num(Kx_Slots_Present(size)) + " of " + Num(SlotCount) +
              " slots): LexOrder stops with error 100 at slot " +
              Kx_Key_Of_Slot(Kx_Slots_Present(size));
    }
    Problem(v, ProblemIndexSize, line);
  }
  if (v.Data.size() < HeaderSize) {
    Problem(v, ProblemHeader,
            "KX_DIC.DAT: " + Num(static_cast<int64_t>(v.Data.size())) +
                " bytes, shorter than its 256-byte header: LexOrder stops with error 100");
    return false;
  }
  return true;
}

static void Check_Unsorted_Offset(VerifyRun& v) {
  int32_t p = v.Areas.UnsortedOffset;
  int64_t data_area = static_cast<int64_t>(v.Data.size()) - HeaderSize;
  if (p < 0) {
    Problem(v, ProblemUnsortedOffset,
            "KX_DIC.DAT: the unsorted-area offset " + Num(p) + " is negative");
  } else if (p > data_area) {
    Problem(v, ProblemUnsortedOffset,
            "KX_DIC.DAT: the unsorted-area offset " + Num(p) +
                " lies beyond the end of the data area (" + Num(data_area) +
                " bytes): words the editor adds are found by no walk");
  }
}

// ---------------------------------------------------------------------------------
// Every record, in file order

static void Check_Record(VerifyRun& v, const KxRecord& r, bool unsorted) {
  if (r.Len == 0) {
    Problem(v, ProblemZeroLength,
            At(r.Pos) + ": record of length 0 (it reads as killed: a rebuild drops it)");
  }
  if (r.Got < r.Len) {
    Problem(v, ProblemCutShort,
            At(r.Pos) + ": record cut short by the end of the file (" + Num(r.Got) + " of " +
                Num(r.Len) + " characters)");
  }
  if (!Kx_Is_Live(r)) {
    v.Killed++;
    return;
  }
  (unsorted ? v.UnsortedWords : v.BucketWords)++;
  std::string word = Kx_Utf8(r.Word);
  if (r.Got > static_cast<uint32_t>(MaxWordLength)) {
    Problem(v, ProblemTooLong,
            At(r.Pos) + ": " + word + " has " + Num(r.Got) +
                " characters, over 35 (a rebuild cuts it)");
  }
  Text key = Prefix_Key(r.Word);
  if (!Key_Has_Slot(key)) {
    if (!unsorted) {
      Problem(v, ProblemNoSlot,
              At(r.Pos) + ": " + word + " lies in the bucket area but its key " +
                  Kx_Utf8(key) + " has no slot");
    } else {
      v.NoSlotUnsorted++;
      if (v.NoSlotUnsorted <= 3) v.NoSlotExamples += (v.NoSlotUnsorted > 1 ? ", " : "") + word;
    }
  }
  if (!v.Model.Taken[r.Pos]) {
    Problem(v, ProblemUnreached,
            At(r.Pos) + ": " + word +
                " is reached by no bucket walk and not by the unsorted walk: a rebuild loses it");
  }
}

static void Check_Records(VerifyRun& v) {
  v.IsStart.assign(v.Data.size() + 1, false);
  KxWalk w;
  Kx_Walk_Start(w, v.Data, false);
  KxRecord r;
  uint64_t bucket_end_seen = HeaderSize;  // where the last bucket-area record ends
  while (Kx_Walk_Next(w, v.Data, r)) {
    if (!w.InUnsorted) {
      v.IsStart[r.Pos] = true;
      bucket_end_seen = static_cast<uint64_t>(r.Pos) + 1 + r.Len;
    }
    Check_Record(v, r, w.InUnsorted);
  }
  // The bucket area ends where the unsorted area starts, at a record boundary; a record
  // that the end of the file cuts short has been reported already.
  uint64_t size = v.Data.size();
  bool cut_at_end = bucket_end_seen > size && v.Areas.BucketEnd == size;
  if (v.Areas.UnsortedValid && bucket_end_seen != v.Areas.BucketEnd && !cut_at_end) {
    Problem(v, ProblemUnsortedOffset,
            "KX_DIC.DAT: the unsorted-area offset " + Num(v.Areas.UnsortedOffset) +
                " is not at a record boundary");
  }
  if (v.Areas.BucketEnd <= size) v.IsStart[v.Areas.BucketEnd] = true;
}

// ---------------------------------------------------------------------------------
// The index and the buckets

// The records from start up to end (file positions) belong to slot s: each must be
// killed or of its key, and the live ones ascending. A record that runs over end belongs
// to no bucket (end is a misplaced offset of a later slot, reported on its own). One line
// per bucket at most.
static void Check_Bucket(VerifyRun& v, int32_t s, uint32_t start, uint32_t end) {
  std::string key_name = Kx_Key_Of_Slot(s);
  Text key = Text_Of(key_name);
  Text previous;
  bool have_previous = false;
  bool unsorted_seen = false;
  uint64_t pos = start;
  while (pos < end) {
    KxRecord r = Kx_Record_At(v.Data, static_cast<uint32_t>(pos));
    pos += 1 + static_cast<uint64_t>(r.Len);
    if (pos > end && end < v.Areas.BucketEnd) return;
    if (!Kx_Is_Live(r)) continue;
    if (!(Prefix_Key(r.Word) == key)) {
      Problem(v, ProblemBucketOtherKey,
              "bucket " + key_name + ": holds " + Kx_Utf8(r.Word) + " of another key at " +
                  At(r.Pos));
      return;
    }
    if (have_previous && Compare_Text(previous, r.Word) > 0 && !unsorted_seen) {
      unsorted_seen = true;
      Problem(v, ProblemBucketUnsorted,
              "bucket " + key_name + ": not sorted: " + Kx_Utf8(previous) + " comes before " +
                  Kx_Utf8(r.Word) + " at " + At(r.Pos));
    }
    previous = r.Word;
    have_previous = true;
  }
}

static void Check_Index(VerifyRun& v) {
  int32_t slots = Kx_Slots_Present(static_cast<uint32_t>(v.Index.size()));
  int64_t bucket_area = static_cast<int64_t>(v.Areas.BucketEnd) - HeaderSize;
  // Offsets usable as bucket starts, by slot (-1: none), and every offset inside the
  // bucket area, where a bucket of an earlier slot must end at the latest.
  std::vector<int32_t> usable(SlotCount, -1);
  std::vector<int32_t> inside(SlotCount, -1);
  int32_t highest = -1;
  int32_t highest_slot = -1;
  for (int32_t s = 0; s < slots; s++) {
    int32_t o = Kx_Slot_Of(v.Index, s);
    if (o == -1) continue;
    std::string head = "slot " + Kx_Key_Of_Slot(s) + ": offset " + Num(o);
    if (o < 0) {
      Problem(v, ProblemSlotNegative, head + " is negative");
      continue;
    }
    if (o > bucket_area) {
      Problem(v, ProblemSlotBeyond,
              head + " lies beyond the bucket area (offsets 0 to " + Num(bucket_area) + ")");
      continue;
    }
    inside[s] = o;
    if (o < highest) {
      Problem(v, ProblemSlotOrder,
              head + " is below offset " + Num(highest) + " of slot " +
                  Kx_Key_Of_Slot(highest_slot) + ": out of slot order");
    } else {
      highest = o;
      highest_slot = s;
    }
    if (!v.IsStart[HeaderSize + static_cast<uint32_t>(o)]) {
      Problem(v, ProblemSlotBoundary, head + " is not at a record boundary");
      continue;
    }
    usable[s] = o;
  }
  // A bucket reaches up to the next bucket of a later slot that starts at or after it.
  std::set<int32_t> later;
  for (int32_t s = SlotCount - 1; s >= 0; s--) {
    int32_t o = usable[s];
    if (o >= 0) {
      auto next = later.lower_bound(o);
      uint32_t end = next == later.end() ? v.Areas.BucketEnd : HeaderSize + static_cast<uint32_t>(*next);
      Check_Bucket(v, s, HeaderSize + static_cast<uint32_t>(o), end);
    }
    if (inside[s] >= 0) later.insert(inside[s]);
  }
}

// ---------------------------------------------------------------------------------
// The next rebuild

static void Check_Rebuild(VerifyRun& v) {
  const RebuildModel& m = v.Model;
  if (m.UnsortedRecords > MaxExtra) {
    Problem(v, ProblemLoadOverflow,
            "LexOrder: the unsorted area holds " + Num(m.UnsortedRecords) +
                " records (killed ones included), more than MaxExtra " + Num(MaxExtra) +
                ": the run stops while loading it");
  }
  for (int32_t s = 0; s < m.SlotsPresent; s++) {
    bool max_entries = false;
    if (!Model_Slot_Overflows(m, s, max_entries)) continue;
    uint32_t b = m.BucketCount[s];
    uint32_t u = m.UnsortedCount[s];
    std::string prefix = "LexOrder: prefix " + Kx_Key_Of_Slot(s) + " gathers ";
    if (max_entries) {
      Problem(v, ProblemMaxEntries,
              prefix + Num(b) + " records from its bucket (killed ones included), more than MaxEntries " +
                  Num(MaxEntries));
    } else {
      Problem(v, ProblemMaxExtra,
              prefix + Num(b + u) + " records (" + Num(b) + " from its bucket, " + Num(u) +
                  " unsorted), more than MaxExtra " + Num(MaxExtra) +
                  " while unsorted words are added");
    }
  }
}

// ---------------------------------------------------------------------------------

// The report: the problems kind by kind, the note on words without a slot, and the
// closing line.
static std::string Closing_Lines(const VerifyRun& v) {
  std::string s;
  for (int k = 0; k < ProblemKinds; k++) {
    s += v.Lines[k];
    if (v.PerKind[k] > LinesPerKind) {
      s += "... and " + Num(v.PerKind[k] - LinesPerKind) + " more " + ProblemNames[k] + "\n";
    }
  }
  if (v.NoSlotUnsorted > 0) {
    bool one = v.NoSlotUnsorted == 1;
    s += "note: " + Num(v.NoSlotUnsorted) + (one ? " unsorted word" : " unsorted words") +
         " without a bucket of " + (one ? "its" : "their") + " own (" + v.NoSlotExamples +
         (v.NoSlotUnsorted > 3 ? ", ..." : "") + "): a rebuild keeps " + (one ? "it" : "them") +
         " in the unsorted area\n";
  }
  if (v.Problems == 0) {
    s += "sound: " + Num(v.BucketWords + v.UnsortedWords) + " words (" + Num(v.BucketWords) +
         " in buckets, " + Num(v.UnsortedWords) + " unsorted), " + Num(v.Killed) +
         " killed records; the next rebuild keeps every word\n";
  } else {
    s += Num(v.Problems) + (v.Problems == 1 ? " problem" : " problems") + " found\n";
  }
  return s;
}

int Kx_Verify(int argc, char** argv) {
  if (Kx_Wants_Help(argc, argv, VerifyHelp)) return KxExitOk;
  if (argc > 1) {
    if (argv[1][0] == '-') return Kx_Usage_Error("verify", std::string("unknown option '") + argv[1] + "'");
    return Kx_Usage_Error("verify", std::string("unexpected argument '") + argv[1] + "'");
  }
  KxDictionary d;
  if (!Kx_Open_Dictionary("verify", d)) return KxExitUnreadable;
  VerifyRun v;
  bool read = Kx_Read_Whole("verify", d.Index, d.IndexSize, v.Index) &&
              Kx_Read_Whole("verify", d.Data, d.DataSize, v.Data);
  Kx_Close_Dictionary(d);
  if (!read) return KxExitUnreadable;
  if (Check_Sizes(v)) {
    v.Areas = Kx_Areas_Of(v.Data);
    Model_Rebuild(v.Index, v.Data, v.Model);
    Check_Unsorted_Offset(v);
    Check_Records(v);
    Check_Index(v);
    Check_Rebuild(v);
  }
  Kx_Out(Closing_Lines(v));
  return v.Problems == 0 ? KxExitOk : KxExitFailed;
}

// The checks of kxdict verify on another pair than the current one (kxdict restore checks
// the backups with them): index_name and data_name are opened read-only and read.
// Returns false, with the reason in report, when one cannot be opened or read;
// otherwise problems is their number and report holds verify's lines.
bool Kx_Verify_Named_Pair(const Text& index_name, const Text& data_name, std::string& report,
                          uint64_t& problems) {
  problems = 0;
  VerifyRun v;
  const Text* names[2] = {&index_name, &data_name};
  std::vector<uint8_t>* images[2] = {&v.Index, &v.Data};
  for (int k = 0; k < 2; k++) {
    DosFile f;
    int e = Dos_Open_Read(f, *names[k]);
    uint32_t size = 0;
    if (e == DosOk) e = Dos_Size(f, size);
    images[k]->assign(size, 0);
    uint32_t got = 0;
    if (e == DosOk && size > 0) e = Dos_Seek(f, 0);
    if (e == DosOk && size > 0) e = Dos_Read(f, images[k]->data(), size, got);
    if (e == DosOk && got != size) e = DosReadFault;
    if (f.Fd >= 0) Dos_Close(f);
    if (e != DosOk) {
      report = "cannot read " + Kx_Utf8(*names[k]) + " (error " + std::to_string(e) + ")";
      return false;
    }
  }
  if (Check_Sizes(v)) {
    v.Areas = Kx_Areas_Of(v.Data);
    Model_Rebuild(v.Index, v.Data, v.Model);
    Check_Unsorted_Offset(v);
    Check_Records(v);
    Check_Index(v);
    Check_Rebuild(v);
  }
  report = Closing_Lines(v);
  problems = v.Problems;
  return true;
}
