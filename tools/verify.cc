// kxdict verify: reports, one line each, every problem found in the dictionary pair, and
// what the next LexOrder run will meet. The data file is read through a window of fixed
// size twice: by the rebuild's own pass (common/pair/rebuild.h), with a writer that keeps
// nothing and rules that count past every limit, so that what verify foresees is what
// LexOrder does; then in one walk in file order for the checks of its structure. A word is
// made UTF-8 only for a line that shows it.
#include <algorithm>
#include <cstdint>
#include <set>

#include "common/config.h"
#include "common/pair/names.h"
#include "common/pair/rebuild.h"
#include "common/pair/writer.h"
#include "tools/dictread.h"
#include "tools/kxdict.h"
#include "tools/pairbuild.h"
#include "tools/verify.h"

static const char* const VerifyHelp =
    "Usage: kxdict verify\n"
    "\n"
    "Reads KX_DIC.IDX and KX_DIC.DAT of the dictionary that KELVX.CFG names (looked\n"
    "for in the KELVX directory, the current directory and kxdict's own directory)\n"
    "and reports, one line each, every problem found: an index of the wrong size;\n"
    "bucket or unsorted-area offsets that are negative, beyond their area, out of\n"
    "slot order or not at a record boundary; buckets that are unsorted or hold words\n"
    "of another key; live words that no bucket walk and no unsorted walk reaches (a\n"
    "rebuild would lose them); records cut short by the end of the file or of\n"
    "length 0; words over 35 characters; words without a slot in the bucket area;\n"
    "and what the next LexOrder run will meet: more unsorted records than MaxExtra\n"
    "(1500), and every prefix that gathers more than MaxEntries (3000) records, or\n"
    "more than MaxExtra while unsorted words are added.\n"
    "Offsets are data offsets, counted from the end of the 256-byte header.\n"
    "Notes, which are not problems: unsorted words without a bucket of their own,\n"
    "and a section (the words of one first letter) that holds more words than the\n"
    "65535 LEXIMEND lists in one section: the editor lists the first 65535 and\n"
    "cannot show the others (check, export and a rebuild still find them).\n"
    "After the problems, a line for each kind of them, 'to mend the ...', names the\n"
    "command that mends it (a rebuild by kxdict merge, when merge's own pass would\n"
    "take the pair; see 'kxdict merge --help'), or the limit of the format that stops\n"
    "it, or says that no command of kxdict mends it.\n"
    "Nothing is written.\n"
    "\n"
    "Exit status: 0 when the files are sound, 1 when a problem is found, 2 when they\n"
    "cannot be read.\n";

// The kinds of problem, in the order in which the report lists them. At most
// LinesPerKind lines of one kind are written; a line after them gives the number left out.
enum : int {
  ProblemIndexSize,
  ProblemHeader,
  ProblemBeyondRange,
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
    "data beyond the offset range", "unsorted-area offset", "negative bucket offsets",
    "bucket offsets beyond the bucket area", "bucket offsets out of slot order",
    "bucket offsets not at a record boundary", "unsorted buckets",
    "buckets holding words of another key", "words no walk reaches",
    "records cut short",   "records of length 0",
    "words over 35 characters", "words without a slot in the bucket area",
    "unsorted-area overflow", "MaxEntries overflows",
    "MaxExtra overflows"};

// A bucket whose records are being checked as the walk reaches them: the slot whose
// offset starts it at a record boundary, and where it ends at the latest.
struct BucketCheck {
  int32_t Slot = 0;
  uint32_t End = 0;
  Text Previous;
  bool HavePrevious = false;
  bool UnsortedSeen = false;
};
// A problem of a bucket, kept until the walk ends: the report lists them by descending slot.
struct BucketLine {
  int32_t Slot;
  int Kind;
  std::string Line;
};

// One run of the command: the files, the model of the rebuild and what was found.
struct VerifyRun {
  std::vector<uint8_t> Index;  // the slot records (the first 70304 bytes at most)
  uint64_t IndexBytes = 0;     // the sizes of the two files
  uint64_t DataBytes = 0;
  DataWindow Data;
  PairAreas Areas;
  // What the next rebuild meets: its pass's counts (by slot, the records its walk of the
  // bucket gathers and the unsorted records of its key; the records it loads), and the
  // records each of its walks took, from the first to the file position after the last.
  std::vector<uint32_t> BucketCount;
  std::vector<uint32_t> UnsortedCount;
  uint32_t UnsortedRecords = 0;
  int32_t SlotsPresent = 0;
  std::vector<std::pair<uint32_t, uint32_t>> Walks;
  // While the walk in file order goes on: the walks started (Walks[0..NextWalk-1]) that
  // have not met it yet, each with its next record, and where those that met it end.
  size_t NextWalk = 0;
  std::vector<std::pair<uint32_t, uint32_t>> Pending;  // (its next record, its end)
  uint64_t JoinedUntil = 0;
  // Slot offsets inside the bucket area, as (file position, slot) in ascending order;
  // the walk takes them in turn and notes which lie at a record boundary.
  std::vector<std::pair<uint32_t, int32_t>> Starts;
  size_t NextStart = 0;
  std::vector<bool> AtBoundary;      // by slot
  std::vector<uint32_t> BucketLimit; // by slot: where its bucket ends at the latest
  std::vector<BucketCheck> Checking;
  std::vector<BucketLine> BucketLines;
  uint64_t Problems = 0;
  uint64_t PerKind[ProblemKinds] = {};
  std::string Lines[ProblemKinds];
  // Figures for the closing line.
  uint64_t BucketWords = 0;
  uint64_t UnsortedWords = 0;
  uint64_t Killed = 0;
  uint64_t NoSlotUnsorted = 0;
  std::string NoSlotExamples;
  // When set: the records (cut to 35 characters) of the live words no walk reaches.
  std::string* LostRecords = nullptr;
  uint64_t Lost = 0;
  // The letter sections as LEXIMEND lists them (Load_Section): each walk starts at the
  // first slot in use at or after the letter's first slot and takes the live records in
  // file order while they begin with the letter; the list holds MaxSectionWords of them.
  // The walks are followed along the one walk of the file, each from the record where
  // it starts (a start that is not at a record boundary is reported as a problem and
  // its walk is not followed).
  std::vector<std::pair<uint32_t, int>> SectionStarts;  // (file position, letter 0..25), ascending
  size_t NextSection = 0;
  std::vector<int> SectionsWalking;
  uint64_t SectionWords[26] = {};
  Text SectionLastListed[26];
  Text SectionFirstUnlisted[26];
  // The lines that say what mends the problems found (kxdict verify itself: Mend_Lines).
  std::string Mends;
  bool CutAddDrops = false;  // the record cut short is one that kxdict add drops
};

// Entries LEXIMEND's list of one section holds (its 16-bit count).
constexpr uint64_t MaxSectionWords = 65535;

static void Problem(VerifyRun& v, int kind, const std::string& line) {
  v.Problems++;
  if (++v.PerKind[kind] <= LinesPerKind) v.Lines[kind] += line + "\n";
}

// The same for a line that is made only when it will be shown (the words in it are
// turned into UTF-8 for it): line() gives it.
template <class Line>
static void Problem_Of(VerifyRun& v, int kind, Line&& line) {
  v.Problems++;
  if (++v.PerKind[kind] <= LinesPerKind) v.Lines[kind] += line() + "\n";
}

static std::string Num(int64_t n) { return std::to_string(n); }
static std::string At(uint32_t pos) { return "offset " + Num(static_cast<int64_t>(pos) - 256); }

// ---------------------------------------------------------------------------------
// The files as a whole

static bool Check_Sizes(VerifyRun& v) {
  uint64_t size = v.IndexBytes;
  if (size != IndexFileSize) {
    std::string line = "KX_DIC.IDX: " + std::to_string(size) + " bytes, not " + Num(IndexFileSize);
    if (size < IndexFileSize) {
      line += " (" + Num(Slots_Present(size)) + " of " + Num(SlotCount) +
              " slots): LexOrder stops with error 100 at slot " +
              Kx_Key_Of_Slot(Slots_Present(size));
    }
    Problem(v, ProblemIndexSize, line);
  }
  if (v.DataBytes > AddressableSize) {
    Problem(v, ProblemBeyondRange,
            "KX_DIC.DAT: " + std::to_string(v.DataBytes) + " bytes, more than the " +
                Num(AddressableSize) +
                " that signed 32-bit data offsets reach: no program can reach the rest, and it is not read");
  }
  if (v.Data.Size < HeaderSize) {
    Problem(v, ProblemHeader,
            "KX_DIC.DAT: " + Num(v.Data.Size) +
                " bytes, shorter than its 256-byte header: LexOrder stops with error 100");
    return false;
  }
  return true;
}

static void Check_Unsorted_Offset(VerifyRun& v) {
  int32_t p = v.Areas.UnsortedOffset;
  int64_t data_area = static_cast<int64_t>(v.Data.Size) - HeaderSize;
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
// The index, before the walk: where each bucket starts and where it ends at the latest

// Every offset inside the bucket area, of any slot, ends the buckets of earlier slots
// that start at or before it: a bucket reaches up to the next offset of a later slot
// that lies at or after its own, or to the end of the bucket area.
static void Plan_Buckets(VerifyRun& v) {
  int32_t slots = Slots_Present(v.Index.size());
  int64_t bucket_area = static_cast<int64_t>(v.Areas.BucketEnd) - HeaderSize;
  v.AtBoundary.assign(SlotCount, false);
  v.BucketLimit.assign(SlotCount, v.Areas.BucketEnd);
  std::set<int32_t> later;
  for (int32_t s = slots - 1; s >= 0; s--) {
    int32_t o = Index_Slot(v.Index.data(), v.Index.size(), s);
    if (o < 0 || o > bucket_area) continue;
    auto next = later.lower_bound(o);
    if (next != later.end()) v.BucketLimit[s] = HeaderSize + static_cast<uint32_t>(*next);
    later.insert(o);
    v.Starts.push_back({HeaderSize + static_cast<uint32_t>(o), s});
  }
  std::sort(v.Starts.begin(), v.Starts.end());
}

// ---------------------------------------------------------------------------------
// Every record, in file order

// The slot offsets that fall inside the bucket-area record r: at a record boundary when
// r starts there (anywhere in a run of records of length 0); the bucket of such a slot
// is checked from here on.
static void Take_Starts(VerifyRun& v, const PairRecord& r) {
  uint64_t end = std::min<uint64_t>(Record_End(r), v.Areas.BucketEnd);
  while (v.NextStart < v.Starts.size() && v.Starts[v.NextStart].first < end) {
    auto [pos, s] = v.Starts[v.NextStart++];
    if (pos != r.Pos && !(r.Len == 0 && pos >= r.Pos)) continue;
    v.AtBoundary[s] = true;
    BucketCheck c;
    c.Slot = s;
    c.End = v.BucketLimit[s];
    v.Checking.push_back(c);
  }
}

// The buckets being checked meet the live bucket-area record r: each must be of their
// key, and the live words of a bucket ascending. A record that runs over a bucket's end
// belongs to no bucket (the end is a misplaced offset of a later slot, reported on its
// own). One line per bucket at most for each kind.
static void Check_Buckets_At(VerifyRun& v, const PairRecord& r) {
  if (v.Checking.empty() || !Record_Is_Live(r)) return;
  Text key = Prefix_Key(r.Word);
  int32_t slot = Key_Has_Slot(key) ? Prefix_Slot(key) : -1;
  uint64_t after = static_cast<uint64_t>(r.Pos) + 1 + r.Len;
  for (size_t i = 0; i < v.Checking.size();) {
    BucketCheck& c = v.Checking[i];
    bool done = false;
    if (r.Pos >= c.End || (after > c.End && c.End < v.Areas.BucketEnd)) {
      done = true;
    } else if (slot != c.Slot) {
      v.BucketLines.push_back({c.Slot, ProblemBucketOtherKey,
                               "bucket " + Kx_Key_Of_Slot(c.Slot) + ": holds " + Kx_Utf8(r.Word) +
                                   " of another key at " + At(r.Pos)});
      done = true;
    } else {
      if (c.HavePrevious && Compare_Text(c.Previous, r.Word) > 0 && !c.UnsortedSeen) {
        c.UnsortedSeen = true;
        v.BucketLines.push_back({c.Slot, ProblemBucketUnsorted,
                                 "bucket " + Kx_Key_Of_Slot(c.Slot) + ": not sorted: " + Kx_Utf8(c.Previous) +
                                     " comes before " + Kx_Utf8(r.Word) + " at " + At(r.Pos)});
      }
      c.Previous = r.Word;
      c.HavePrevious = true;
    }
    if (done) {
      v.Checking[i] = v.Checking.back();
      v.Checking.pop_back();
    } else {
      i++;
    }
  }
}

// A run of records of length 0: each is a problem; the first lines of the kind name them.
static void Check_Zero_Run(VerifyRun& v, const PairRecord& r) {
  uint64_t shown = v.PerKind[ProblemZeroLength] < LinesPerKind ? LinesPerKind - v.PerKind[ProblemZeroLength] : 0;
  for (uint64_t i = 0; i < r.Count && i < shown; i++) {
    Problem(v, ProblemZeroLength,
            At(r.Pos + static_cast<uint32_t>(i)) + ": record of length 0 (it reads as killed: a rebuild drops it)");
  }
  if (r.Count > shown) {
    v.Problems += r.Count - shown;
    v.PerKind[ProblemZeroLength] += r.Count - shown;
  }
  v.Killed += r.Count;
}

static void Check_Record(VerifyRun& v, const PairRecord& r, bool unsorted, bool taken) {
  if (r.Len == 0) {
    Check_Zero_Run(v, r);
    return;
  }
  if (Record_Is_Cut(r)) {
    // add drops such a record of the unsorted area before it appends (a word's length).
    v.CutAddDrops = unsorted && r.Len <= static_cast<uint32_t>(MaxWordLength);
    Problem(v, ProblemCutShort,
            At(r.Pos) + ": record cut short by the end of the file (" + Num(r.Got) + " of " +
                Num(r.Len) + " characters)");
  }
  if (!Record_Is_Live(r)) {
    v.Killed++;
    return;
  }
  (unsorted ? v.UnsortedWords : v.BucketWords)++;
  if (r.Got > static_cast<uint32_t>(MaxWordLength)) {
    Problem_Of(v, ProblemTooLong, [&] {
      return At(r.Pos) + ": " + Kx_Utf8(r.Word) + " has " + Num(r.Got) + " characters, over 35 (a rebuild cuts it)";
    });
  }
  if (Slot_Of_Chars(r.Word.Ch, r.Word.Len) < 0) {
    if (!unsorted) {
      Problem_Of(v, ProblemNoSlot, [&] {
        return At(r.Pos) + ": " + Kx_Utf8(r.Word) + " lies in the bucket area but its key " +
               Kx_Utf8(Prefix_Key(r.Word)) + " has no slot";
      });
    } else {
      v.NoSlotUnsorted++;
      if (v.NoSlotUnsorted <= 3) v.NoSlotExamples += (v.NoSlotUnsorted > 1 ? ", " : "") + Kx_Utf8(r.Word);
    }
  }
  if (!taken) {
    v.Lost++;
    if (v.LostRecords != nullptr) {
      const uint8_t n = static_cast<uint8_t>(std::min<uint32_t>(r.Got, MaxWordLength));
      v.LostRecords->push_back(static_cast<char>(n));
      v.LostRecords->append(reinterpret_cast<const char*>(r.Word.Ch), n);
    }
    Problem_Of(v, ProblemUnreached, [&] {
      return At(r.Pos) + ": " + Kx_Utf8(r.Word) +
             " is reached by no bucket walk and not by the unsorted walk: a rebuild loses it";
    });
  }
}

// The slot at whose bucket LEXIMEND's list of the section of letter (0..25) starts: the
// first slot in use at or after the letter's first. -1 when there is none, or when its
// offset lies outside the record range (the editor positions itself only inside it).
static int32_t Section_Start_Slot(const std::vector<uint8_t>& index, int letter) {
  int32_t slots = Slots_Present(index.size());
  for (int32_t s = letter * 676; s < slots; s++) {
    int32_t o = Index_Slot(index.data(), index.size(), s);
    if (o == -1) continue;
    return o >= 0 && static_cast<uint32_t>(o) <= MaxRecordOffset ? s : -1;
  }
  return -1;
}

static void Plan_Sections(VerifyRun& v) {
  for (int letter = 0; letter < 26; letter++) {
    const int32_t s = Section_Start_Slot(v.Index, letter);
    if (s < 0) continue;
    const int32_t o = Index_Slot(v.Index.data(), v.Index.size(), s);
    v.SectionStarts.push_back({HeaderSize + static_cast<uint32_t>(o), letter});
  }
  std::sort(v.SectionStarts.begin(), v.SectionStarts.end());
}

// The section walks meet record r (of either area).
static void Step_Sections(VerifyRun& v, const PairRecord& r) {
  while (v.NextSection < v.SectionStarts.size()) {
    auto [pos, letter] = v.SectionStarts[v.NextSection];
    bool here = pos == r.Pos || (r.Len == 0 && pos > r.Pos && pos < Record_End(r));
    if (!here && pos > r.Pos) break;
    v.NextSection++;
    if (here) v.SectionsWalking.push_back(letter);
  }
  if (v.SectionsWalking.empty() || !Record_Is_Live(r)) return;
  for (size_t i = 0; i < v.SectionsWalking.size();) {
    int letter = v.SectionsWalking[i];
    if (r.Word.Ch[0] != 'A' + letter) {
      v.SectionsWalking[i] = v.SectionsWalking.back();
      v.SectionsWalking.pop_back();
      continue;
    }
    uint64_t n = ++v.SectionWords[letter];
    if (n == MaxSectionWords) v.SectionLastListed[letter] = r.Word;
    if (n == MaxSectionWords + 1) v.SectionFirstUnlisted[letter] = r.Word;
    i++;
  }
}

// Whether a walk of the rebuild takes the live record at file position p of the walk in
// file order. A walk that starts where the walk in file order has a record follows it
// from there to its end (it takes the records that one meets); one that starts elsewhere
// (a misplaced offset) is followed record by record on its own until it meets it, which
// is never more than a record ahead.
static bool Taken_By_A_Walk(VerifyRun& v, uint32_t p) {
  while (v.NextWalk < v.Walks.size() && v.Walks[v.NextWalk].first <= p) {
    v.Pending.push_back(v.Walks[v.NextWalk]);
    v.NextWalk++;
  }
  bool taken = p < v.JoinedUntil;
  for (size_t i = 0; i < v.Pending.size();) {
    auto& [c, end] = v.Pending[i];
    while (c < p && c < end) {
      PairRecord r = Record_At(v.Data, c);
      if (r.Len == 0 && c < v.Data.Size) {
        uint32_t run = Zero_Run(v.Data, c, end < v.Data.Size ? end : v.Data.Size);
        c += run > 0 ? run : 1;
      } else if (c >= v.Data.Size) {
        c = end;
      } else {
        c += 1 + r.Got;
      }
    }
    bool drop = c >= end;
    if (!drop && c == p) {
      taken = true;
      if (end > v.JoinedUntil) v.JoinedUntil = end;
      drop = true;
    }
    if (drop) {
      v.Pending[i] = v.Pending.back();
      v.Pending.pop_back();
    } else {
      i++;
    }
  }
  return taken;
}

// The one walk of the data file in file order: every record checked, the buckets checked
// as they pass, each live word looked for among the records the rebuild's walks take.
// False when a read fails.
static bool Check_Records(VerifyRun& v) {
  FileWalk w;
  File_Walk_Start(w, v.Data, false);
  PairRecord r;
  uint64_t bucket_end_seen = HeaderSize;  // where the last bucket-area record ends
  bool in_unsorted = false;
  while (File_Walk_Next(w, v.Data, r)) {
    if (w.InUnsorted && !in_unsorted) {
      // Every bucket walk stops where the unsorted area begins; the loading starts there.
      in_unsorted = true;
      v.JoinedUntil = 0;
      v.Pending.clear();
      while (v.NextWalk < v.Walks.size() && v.Walks[v.NextWalk].first < w.Areas.UnsortedStart) v.NextWalk++;
    }
    const bool taken = Record_Is_Live(r) && Taken_By_A_Walk(v, r.Pos);
    Step_Sections(v, r);
    if (!w.InUnsorted) {
      Take_Starts(v, r);
      Check_Buckets_At(v, r);
      bucket_end_seen = Record_End(r);
    }
    Check_Record(v, r, w.InUnsorted, taken);
  }
  if (v.Data.Error != DosOk) return false;
  // An offset at the very end of the bucket area starts an empty bucket there.
  for (; v.NextStart < v.Starts.size(); v.NextStart++) {
    if (v.Starts[v.NextStart].first == v.Areas.BucketEnd) v.AtBoundary[v.Starts[v.NextStart].second] = true;
  }
  // The bucket area ends where the unsorted area starts, at a record boundary; a record
  // that the end of the file cuts short has been reported already.
  uint64_t size = v.Data.Size;
  bool cut_at_end = bucket_end_seen > size && v.Areas.BucketEnd == size;
  if (v.Areas.UnsortedValid && bucket_end_seen != v.Areas.BucketEnd && !cut_at_end) {
    Problem(v, ProblemUnsortedOffset,
            "KX_DIC.DAT: the unsorted-area offset " + Num(v.Areas.UnsortedOffset) +
                " is not at a record boundary");
  }
  // The problems of the buckets, by descending slot.
  std::stable_sort(v.BucketLines.begin(), v.BucketLines.end(),
                   [](const BucketLine& a, const BucketLine& b) { return a.Slot > b.Slot; });
  for (const BucketLine& l : v.BucketLines) Problem(v, l.Kind, l.Line);
  return true;
}

// ---------------------------------------------------------------------------------
// The index, after the walk

static void Check_Index(VerifyRun& v) {
  int32_t slots = Slots_Present(v.Index.size());
  int64_t bucket_area = static_cast<int64_t>(v.Areas.BucketEnd) - HeaderSize;
  int32_t highest = -1;
  int32_t highest_slot = -1;
  for (int32_t s = 0; s < slots; s++) {
    int32_t o = Index_Slot(v.Index.data(), v.Index.size(), s);
    if (o == -1) continue;
    auto head = [&] { return "slot " + Kx_Key_Of_Slot(s) + ": offset " + Num(o); };
    if (o < 0) {
      Problem_Of(v, ProblemSlotNegative, [&] { return head() + " is negative"; });
      continue;
    }
    if (o > bucket_area) {
      Problem_Of(v, ProblemSlotBeyond,
                 [&] { return head() + " lies beyond the bucket area (offsets 0 to " + Num(bucket_area) + ")"; });
      continue;
    }
    if (o < highest) {
      Problem_Of(v, ProblemSlotOrder, [&] {
        return head() + " is below offset " + Num(highest) + " of slot " + Kx_Key_Of_Slot(highest_slot) +
               ": out of slot order";
      });
    } else {
      highest = o;
      highest_slot = s;
    }
    if (!v.AtBoundary[s]) Problem_Of(v, ProblemSlotBoundary, [&] { return head() + " is not at a record boundary"; });
  }
}

// ---------------------------------------------------------------------------------
// The next rebuild

static void Check_Rebuild(VerifyRun& v) {
  if (v.UnsortedRecords > MaxExtra) {
    Problem(v, ProblemLoadOverflow,
            "LexOrder: the unsorted area holds " + Num(v.UnsortedRecords) +
                " records (killed ones included), more than MaxExtra " + Num(MaxExtra) +
                ": the run stops while loading it");
  }
  for (int32_t s = 0; s < v.SlotsPresent; s++) {
    const uint32_t b = v.BucketCount[s];
    const uint32_t u = v.UnsortedCount[s];
    const bool max_entries = b > MaxEntries;
    if (!max_entries && !(u > 0 && b + u > MaxExtra)) continue;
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
  for (int letter = 0; letter < 26; letter++) {
    uint64_t n = v.SectionWords[letter];
    if (n <= MaxSectionWords) continue;
    s += "note: section " + std::string(1, static_cast<char>('A' + letter)) + " holds " + Num(n) +
         " words, more than the " + Num(MaxSectionWords) + " LEXIMEND lists: its list ends at " +
         Kx_Utf8(v.SectionLastListed[letter]) + ", and the " + Num(n - MaxSectionWords) +
         " words from " + Kx_Utf8(v.SectionFirstUnlisted[letter]) +
         " on are not listed (check, export and a rebuild still find them)\n";
  }
  s += v.Mends;
  if (v.Problems == 0) {
    s += "sound: " + Kx_Count(v.BucketWords + v.UnsortedWords, "word", "words") + " (" +
         Num(v.BucketWords) + " in buckets, " + Num(v.UnsortedWords) + " unsorted), " +
         Kx_Count(v.Killed, "killed record", "killed records") +
         "; the next rebuild keeps every word\n";
  } else {
    s += Num(v.Problems) + (v.Problems == 1 ? " problem" : " problems") + " found\n";
  }
  return s;
}

// The rules of verify's pass: every limit counted past, and each walk's records kept.
struct VerifyRules : QuietRules {
  static constexpr RebuildLimits Limits = LimitsCount;
  VerifyRun* Run = nullptr;
  void Walk_Taken(int32_t, uint32_t from, uint32_t to) {
    if (from < to) Run->Walks.push_back({from, to});
  }
};

// The next rebuild, run with nothing written: its counts and its walks. False when a read
// of the data file fails.
static bool Foresee_Rebuild(VerifyRun& v) {
  CountingPairWriter nothing;
  VerifyRules rules;
  rules.Run = &v;
  RebuildPass<CountingPairWriter, VerifyRules> p(nothing, rules);
  Window_Of_Image(p.Index, v.Index.data(), v.Index.size());
  p.Data = v.Data;  // the same file (or image), through a window of the pass's own
  p.Data.Bytes.clear();
  p.Data.Start = p.Data.Have = 0;
  Rebuild_Whole(p);
  if (p.Stop == RebuildFailed && p.Where != RebuildSlotWhere) {
    v.Data.Error = p.Error;
    return false;
  }
  v.BucketCount = std::move(p.BucketCount);
  v.UnsortedCount = std::move(p.UnsortedCount);
  v.UnsortedRecords = p.ExtraCount;
  v.SlotsPresent = Slots_Present(v.Index.size());
  std::sort(v.Walks.begin(), v.Walks.end());
  return true;
}

// Every check, on the files of v (sizes, the index image and the data set). False when
// a read of the data file fails.
static bool Verify_Pair(VerifyRun& v) {
  if (!Check_Sizes(v)) return true;
  if (!Foresee_Rebuild(v)) return false;
  v.Areas = Areas_Of(v.Data);
  Check_Unsorted_Offset(v);
  Plan_Buckets(v);
  Plan_Sections(v);
  if (!Check_Records(v)) return false;
  Check_Index(v);
  Check_Rebuild(v);
  return true;
}


// The kinds of problem that 'kxdict merge --rebuild' mends, when the rebuilt pair fits the
// format: LexOrder's overflows, the records a rebuild drops, buckets out of order or
// holding words of another key, and live words no walk reaches (merge takes them in).
static bool Rebuild_Mends(int kind) {
  return kind == ProblemLoadOverflow || kind == ProblemMaxEntries || kind == ProblemMaxExtra ||
         kind == ProblemZeroLength || kind == ProblemBucketUnsorted || kind == ProblemBucketOtherKey ||
         kind == ProblemUnreached;
}

// One line for each kind of problem found: the command that mends it, or that none does.
// Whether merge --rebuild mends them is asked of merge's own pass on the pair d.
static std::string Mend_Lines(VerifyRun& v, KxDictionary& d) {
  std::string s;
  bool asked = false;
  std::string verdict;  // "" when merge --rebuild would take the pair, else why not
  for (int k = 0; k < ProblemKinds; k++) {
    if (v.PerKind[k] == 0) continue;
    const std::string what = std::string("to mend the ") + ProblemNames[k] + ": ";
    if (k == ProblemCutShort && v.CutAddDrops && v.PerKind[ProblemUnsortedOffset] == 0) {
      // A rebuild would keep its characters as a word; add drops the record instead.
      s += what + "'kxdict add' of a new word drops it before it appends (its characters are lost)\n";
      continue;
    }
    if (!Rebuild_Mends(k)) {
      s += what + "no command of kxdict mends them\n";
      continue;
    }
    if (!asked) {
      asked = true;
      ResultOverflows o;
      std::string error;
      if (v.PerKind[ProblemIndexSize] > 0 || v.Areas.UnsortedOffset < 0) {
        // Merge refuses such a pair before its rebuild (see above).
        verdict = std::string("no command of kxdict mends them while ") +
                  (v.PerKind[ProblemIndexSize] > 0 ? "KX_DIC.IDX has the wrong size"
                                                   : "the unsorted-area offset is negative") +
                  ": 'kxdict merge' refuses such a pair";
      } else if (v.UnsortedRecords > MaxRecordsMergeLoads) {
        verdict = "its " + Num(v.UnsortedRecords) + " unsorted records are more than 'kxdict merge' loads";
      } else if (!Merge_Overflows_Of_Records(d, std::string(), o, error)) {
        verdict = error;
      } else if (Limits_Broken(o) > 0) {
        verdict = "the format cannot hold its words (" + Overflow_Text(o) +
                  "): kill words ('kxdict kill WORD...') until it can, then 'kxdict merge --rebuild'";
      }
    }
    s += what + (verdict.empty() ? "'kxdict merge --rebuild' (a rebuild that keeps every live word; "
                                   "LexOrder runs after it)\n"
                                 : verdict + "\n");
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
  v.IndexBytes = d.IndexFileSize;
  v.DataBytes = d.DataFileSize;
  // The slots are the first 70304 bytes; what lies beyond is only counted.
  uint32_t slot_bytes = d.IndexSize < IndexFileSize ? d.IndexSize : IndexFileSize;
  bool read = Kx_Read_Whole("verify", d.Index, slot_bytes, v.Index);
  if (read) {
    Window_Of_File(v.Data, d.Data, d.DataSize);
    Verify_Pair(v);
    read = !Kx_Data_Failed("verify", v.Data);
    if (read && v.Problems > 0) v.Mends = Mend_Lines(v, d);
  }
  Kx_Close_Dictionary(d);
  if (!read) return KxExitUnreadable;
  Kx_Out(Closing_Lines(v));
  return v.Problems == 0 ? KxExitOk : KxExitFailed;
}

// The checks of kxdict verify on a pair given as its bytes (kxdict restore checks the
// backups with them). Returns the number of problems; report gets verify's lines.
uint32_t Kx_Verify_Images(const std::vector<uint8_t>& index, const std::vector<uint8_t>& data,
                          std::string& report) {
  VerifyRun v;
  v.IndexBytes = index.size();
  v.DataBytes = data.size();
  size_t slot_bytes = std::min<size_t>(index.size(), IndexFileSize);
  v.Index.assign(index.begin(), index.begin() + static_cast<std::ptrdiff_t>(slot_bytes));
  Window_Of_Image(v.Data, data.data(), data.size());
  Verify_Pair(v);
  report = Closing_Lines(v);
  return v.Problems > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v.Problems);
}

// Opens the pair of index_name and data_name read-only and runs verify's checks on it
// through a window. False, with the reason in error, when one cannot be opened or read.
static bool Verify_Named(const Text& index_name, const Text& data_name, VerifyRun& v, std::string& error) {
  DosFile index, data;
  uint32_t index_size = 0, data_size = 0;
  int e = Dos_Open_Read(index, index_name);
  const Text* failed = &index_name;
  if (e == DosOk) e = Dos_Size(index, index_size);
  if (e == DosOk) {
    failed = &data_name;
    e = Dos_Open_Read(data, data_name);
    if (e == DosOk) e = Dos_Size(data, data_size);
  }
  v.IndexBytes = index_size;
  v.DataBytes = data_size;
  if (e == DosOk) {
    failed = &index_name;
    const uint32_t slot_bytes = index_size < IndexFileSize ? index_size : IndexFileSize;
    v.Index.assign(slot_bytes, 0);
    uint32_t got = 0;
    if (slot_bytes > 0) e = Dos_Seek(index, 0);
    if (e == DosOk && slot_bytes > 0) e = Dos_Read(index, v.Index.data(), slot_bytes, got);
    if (e == DosOk && got != slot_bytes) e = DosReadFault;
  }
  if (e == DosOk) {
    failed = &data_name;
    Window_Of_File(v.Data, data, data_size > AddressableSize ? AddressableSize : data_size);
    Verify_Pair(v);
    e = v.Data.Error;
  }
  if (index.Fd >= 0) Dos_Close(index);
  if (data.Fd >= 0) Dos_Close(data);
  if (e != DosOk) {
    error = "cannot read " + Kx_Utf8(*failed) + " (error " + std::to_string(e) + ")";
    return false;
  }
  return true;
}

bool Kx_Verify_Named_Pair(const Text& index_name, const Text& data_name, std::string& report,
                          uint64_t& problems) {
  problems = 0;
  VerifyRun v;
  if (!Verify_Named(index_name, data_name, v, report)) return false;
  report = Closing_Lines(v);
  problems = v.Problems;
  return true;
}

bool Kx_Lost_Words(const Text& index_name, const Text& data_name, std::string& records, uint64_t& lost,
                   std::string& error) {
  records.clear();
  VerifyRun v;
  v.LostRecords = &records;
  if (!Verify_Named(index_name, data_name, v, error)) return false;
  lost = v.Lost;
  return true;
}

bool Merge_Overflows_Of_Records(KxDictionary& d, std::string records, ResultOverflows& o, std::string& error) {
  std::string lost;
  uint64_t lost_words = 0;
  if (!Kx_Lost_Words(DictionaryDir + Text_Of(IndexName), DictionaryDir + Text_Of(DataName), lost, lost_words,
                     error)) {
    return false;
  }
  const size_t known_bytes = lost.size();
  lost += records;
  std::string().swap(records);
  GroupedWords grouped;
  Group_Words(std::move(lost), grouped, known_bytes);
  Merge_Overflows(d, grouped, o);
  if (o.Failed) {
    error = "cannot read the dictionary: " + Dos_Error_Text(o.Error);
    return false;
  }
  return true;
}

// The rules of stats' pass: verify's, every limit counted past, and what a walk in file
// order would count of each record taken. Whether the walks tile the file, each record
// counted once and in file order: the bucket walks, in slot order, each from where the
// one before ended, or from a record among the killed ones that ended it (a walk takes
// the killed records after its bucket, which the next bucket's walk takes again: those
// are not counted twice), from the first record to where the unsorted area starts; and
// the loading from there to the end of the file.
struct StatsRules : QuietRules {
  static constexpr RebuildLimits Limits = LimitsCount;
  PairLimitFigures* Figures = nullptr;
  uint32_t Next = HeaderSize;  // where the records not yet counted begin
  bool Tiled = true;
  bool Cut = false;            // a record cut short by the end of the file was taken
  uint32_t LoadFrom = 0, LoadTo = 0;
  int32_t WalkSlot = -1;       // the slot whose walk goes on
  // The killed records since the last live one, up to Next, where a walk may start: a
  // record's position as (pos, pos + 1), a run of length 0 as (pos, its end), where it
  // may start anywhere. The last TrailKept of them at most.
  static constexpr size_t TrailKept = 64;
  std::vector<std::pair<uint32_t, uint32_t>> Trail;
  // The first character of the first live word of the unsorted area, and the live words
  // from there on that begin with it, up to the first that does not.
  int UnsortedFirst = -1;
  uint64_t UnsortedRun = 0;
  bool RunEnded = false;

  bool Joins(uint32_t pos) const {
    if (pos == Next) return true;
    for (const auto& [from, to] : Trail) {
      if (pos >= from && pos < to) return true;
    }
    return false;
  }
  void Walk_Taken(int32_t slot, uint32_t from, uint32_t to) {
    if (slot < 0) {
      LoadFrom = from;
      LoadTo = to;
      return;
    }
    if (from == to && !Joins(from)) Tiled = false;
    if (to > Next) Next = to;
  }
  void Record_Taken(int32_t slot, uint32_t pos, const uint8_t* w, uint32_t chars, bool killed, uint32_t count) {
    if (slot >= 0) {
      if (slot != WalkSlot) {
        WalkSlot = slot;
        if (!Joins(pos)) Tiled = false;
      }
      if (pos < Next) {
        // Taken by the walk before: killed, when the walks tile the file.
        if (!killed) Tiled = false;
        return;
      }
      if (!killed) {
        Trail.clear();
      } else {
        if (Trail.size() == 2 * TrailKept) Trail.erase(Trail.begin(), Trail.begin() + TrailKept);
        Trail.push_back({pos, w == nullptr ? pos + count : pos + 1});
      }
    }
    if (w != nullptr && w[-1] > chars) {
      Cut = true;
      return;
    }
    if (killed) {
      Figures->Killed += count;
      return;
    }
    if (slot >= 0) {
      // A live record a bucket walk takes has the key of its slot.
      Figures->BucketWords++;
      Figures->WordsOfSlot[static_cast<size_t>(slot)]++;
      return;
    }
    Figures->UnsortedWords++;
    if (RunEnded) return;
    if (UnsortedFirst < 0) UnsortedFirst = w[0];
    if (w[0] == UnsortedFirst) {
      UnsortedRun++;
    } else {
      RunEnded = true;
    }
  }
};

// The figures of the pair of index (its slot records) and data. The rebuild's pass reads
// the data file; where its walks tile the file, what it took gives every figure. Else (or
// with in_file_order) the walk in file order counts the words, with the editor's section
// walks along it. False when a read fails (the error in data).
static bool Figures_Of(std::vector<uint8_t>& index, DataWindow& data, PairLimitFigures& f, bool in_file_order) {
  f = PairLimitFigures();
  f.BucketCount.assign(SlotCount, 0);
  f.UnsortedCount.assign(SlotCount, 0);
  f.WordsOfSlot.assign(SlotCount, 0);
  if (data.Size < HeaderSize) return true;
  const PairAreas areas = Areas_Of(data);
  StatsRules rules;
  rules.Figures = &f;
  CountingPairWriter nothing;
  RebuildPass<CountingPairWriter, StatsRules> p(nothing, rules);
  Window_Of_Image(p.Index, index.data(), index.size());
  p.Data = std::move(data);  // the window as it stands, the header in it
  Rebuild_Whole(p);
  data = std::move(p.Data);
  if (p.Stop == RebuildFailed && p.Where != RebuildSlotWhere) {
    if (data.Error == DosOk) data.Error = p.Error;
    return false;
  }
  f.UnsortedRecords = p.ExtraCount;
  std::copy(p.BucketCount.begin(), p.BucketCount.end(), f.BucketCount.begin());
  std::copy(p.UnsortedCount.begin(), p.UnsortedCount.end(), f.UnsortedCount.begin());

  if (!in_file_order && areas.UnsortedValid && rules.Tiled && !rules.Cut && rules.Next == areas.BucketEnd &&
      rules.LoadFrom == areas.UnsortedStart && rules.LoadTo == data.Size) {
    // The records in file order are those of the buckets in slot order, then those of the
    // unsorted area. A section's walk takes the live words of the buckets from its first
    // slot on while they begin with its letter; past the last bucket with words, those of
    // the unsorted area that do.
    f.ReadOnce = true;
    for (int letter = 0; letter < 26; letter++) {
      const int32_t first = Section_Start_Slot(index, letter);
      if (first < 0) continue;
      uint64_t n = 0;
      bool ended = false;
      for (int32_t s = first; s < SlotCount && !ended; s++) {
        const uint32_t words = f.WordsOfSlot[static_cast<size_t>(s)];
        if (words == 0) continue;
        ended = s / 676 != letter;
        if (!ended) n += words;
      }
      if (!ended && rules.UnsortedFirst == 'A' + letter) n += rules.UnsortedRun;
      f.SectionWords[letter] = n;
    }
    return true;
  }

  f.BucketWords = f.UnsortedWords = f.Killed = 0;
  f.WordsOfSlot.assign(SlotCount, 0);
  VerifyRun v;
  v.Index.swap(index);
  Plan_Sections(v);
  v.Index.swap(index);
  FileWalk w;
  File_Walk_Start(w, data, false);
  PairRecord r;
  while (File_Walk_Next(w, data, r)) {
    Step_Sections(v, r);
    if (Record_Is_Cut(r)) {
      f.Damaged++;
      continue;
    }
    if (!Record_Is_Live(r)) {
      f.Killed += r.Count;
      continue;
    }
    if (w.InUnsorted) {
      f.UnsortedWords++;
      continue;
    }
    f.BucketWords++;
    const Text key = Prefix_Key(r.Word);
    if (Key_Has_Slot(key)) f.WordsOfSlot[static_cast<size_t>(Prefix_Slot(key))]++;
  }
  std::copy(std::begin(v.SectionWords), std::end(v.SectionWords), f.SectionWords);
  return data.Error == DosOk;
}

bool Kx_Limit_Figures(const char* command, KxDictionary& d, PairLimitFigures& f) {
  std::vector<uint8_t> index;
  const uint32_t slot_bytes = d.IndexSize < IndexFileSize ? d.IndexSize : IndexFileSize;
  if (!Kx_Read_Whole(command, d.Index, slot_bytes, index)) return false;
  DataWindow data;
  Window_Of_File(data, d.Data, d.DataSize);
  Figures_Of(index, data, f, false);
  return !Kx_Data_Failed(command, data);
}

void Kx_Limit_Figures_Of_Images(const std::vector<uint8_t>& index, const std::vector<uint8_t>& data,
                                PairLimitFigures& f, bool in_file_order) {
  std::vector<uint8_t> slots(index.begin(), index.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min<size_t>(index.size(), IndexFileSize)));
  DataWindow window;
  Window_Of_Image(window, data.data(), data.size());
  Figures_Of(slots, window, f, in_file_order);
}
