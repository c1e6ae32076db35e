// The rebuild of the main dictionary: start-up, loading of the unsorted area, the 17576
// prefix rounds, and the exchange of the old pair for the new one.
//
// Choices made here:
// - Words whose prefix key is not three capital letters (O'CLOCK, 'TIS, lower-case words)
//   have no bucket. They are written after the last bucket, in the order they were read,
//   and the new unsorted-area offset points at the first of them, so no word is lost and
//   the editor shows them in section "!". They count in WordsProcessed like every other
//   record written (no progress text is shown for them: the rounds are over).
// - Positions in the old data file are 32-bit unsigned: 256 + an offset wraps as 32-bit
//   arithmetic does, and a position beyond the end of the file simply reads nothing.
// - The new files are synced before anything in the dictionary directory changes. When
//   they lie in another directory, they are first moved there under their own names
//   ($KX_DIC.IDX, $KX_DIC.DAT), or copied and synced when the current directory is on
//   another file system, so that the final renames cannot fail for that reason after the
//   old files have become the backups.
// - All tables are allocated once, after the memory check, before the rounds: the word
//   buffers and, for speed, the chains of unsorted words per slot, the sort's order and
//   the new index, which is gathered in memory in slot order and written in one piece
//   after the rounds (the file is the same as one written record by record).
// - A record of length 0 is a killed record (its empty word is all 0xFF): the loading of
//   the unsorted area and the bucket walks step over it (one byte) and go on, so no word
//   behind it is lost; only the end of the file ends them. It counts where killed records
//   count (a record of the bucket towards MaxEntries, a record loaded towards MaxExtra),
//   matches no prefix, and, like every killed record, is never written.
// - The sort gives the order of the full exchange sort (ascending by unsigned bytes,
//   shorter first on a common beginning); equal words are equal bytes, so any correct
//   sort writes the same file.
#include "sorter/lexorder.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/config.h"
#include "common/dict.h"
#include "common/dosproc.h"
#include "common/runstop.h"
#include "sorter/keyboard.h"

SorterState Sorter;

static const char* const NewIndexName = "$KX_DIC.IDX";
static const char* const NewDataName = "$KX_DIC.DAT";

// ---------------------------------------------------------------------------------
// Console

// Character 13, " ■ Processing: " and the key, as the console receives them: made once,
// then only the key changes. Its letters A to Z are their own console form.
static void Out_Progress(const Text& key) {
  std::string& form = Sorter.ProgressForm;
  if (form.empty()) form = Console_Form(Text_Of("\r \xFE Processing: AAA"));
  std::memcpy(&form[form.size() - 3], key.Ch, 3);
  Out_Console(form);
  Sorter.ProgressOpen = true;
}

static void Out_End_Of_Line() {
  Out_Line_End();
  Sorter.ProgressOpen = false;
}

// Every stop runs this first: the terminal gets its settings back, and a stop's own
// line ("Runtime error ...") starts on a line of its own, not after a progress text.
static void Sorter_Exit_Hook() {
  Stop_Keyboard();
  if (Sorter.ProgressOpen) Out_End_Of_Line();
}

static void Out_Line(const char* cp437) {
  Out_Str(cp437);
  Out_End_Of_Line();
}

static void Rule_Line() {
  Out_Text(Repeat_Char(78, 196));
  Out_End_Of_Line();
}

// The progress text is rewritten 17576 times; it goes out in bursts, often enough to be
// seen moving (every 50 ms of wall time).
static int64_t Monotonic_Ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

static void Flush_Progress_Now() {
  Out_Flush();
  Sorter.LastFlushMs = Monotonic_Ms();
}

static void Flush_Progress_Sometimes() {
  if (Monotonic_Ms() - Sorter.LastFlushMs >= 50) Flush_Progress_Now();
}

// ---------------------------------------------------------------------------------
// State

static void Free_Tables() {
  delete[] Sorter.Entries;
  delete[] Sorter.Extras;
  delete[] Sorter.ExtraSlot;
  delete[] Sorter.FirstExtra;
  delete[] Sorter.NextExtra;
  delete[] Sorter.Order;
  delete[] Sorter.Merge;
  delete[] Sorter.NewSlots;
  Sorter.NewSlots = nullptr;
  Sorter.Order = nullptr;
  Sorter.Merge = nullptr;
  Sorter.Entries = nullptr;
  Sorter.Extras = nullptr;
  Sorter.ExtraSlot = nullptr;
  Sorter.FirstExtra = nullptr;
  Sorter.NextExtra = nullptr;
}

// Ctrl-C and the other signals that end a process wait from the first rename of the
// old pair to the last of the new one, so that the dictionary directory is never left
// with one file of a pair; a signal that came meanwhile ends the program once the new
// pair is in place. A stop in between ends the program with them still held.
static void Hold_Signals() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&s, sig);
  Sorter.SignalsHeld = sigprocmask(SIG_BLOCK, &s, &Sorter.SavedSignalMask) == 0;
}

static void Release_Signals() {
  if (!Sorter.SignalsHeld) return;
  Sorter.SignalsHeld = false;
  sigprocmask(SIG_SETMASK, &Sorter.SavedSignalMask, nullptr);
}

static void Close_If_Open(DosFile& f) {
  if (f.Fd >= 0) Dos_Close(f);
}

void Reset_Sorter() {
  Stop_Keyboard();
  Release_Signals();
  Free_Tables();
  Close_If_Open(Sorter.OldIndex);
  Close_If_Open(Sorter.OldData);
  Close_If_Open(Sorter.NewIndex);
  Close_If_Open(Sorter.NewData);
  Close_If_Open(Sorter.Staging);
  Sorter = SorterState{};
}

static void Allocate_Tables() {
  Sorter.Entries = new (std::nothrow) WordBuffer[MaxEntries + 1];
  Sorter.Extras = new (std::nothrow) WordBuffer[MaxExtra + 1];
  Sorter.ExtraSlot = new (std::nothrow) int32_t[MaxExtra + 1];
  Sorter.FirstExtra = new (std::nothrow) uint16_t[SlotCount];
  Sorter.NextExtra = new (std::nothrow) uint16_t[MaxExtra + 1];
  Sorter.Order = new (std::nothrow) SortItem[MaxEntries];
  Sorter.Merge = new (std::nothrow) SortItem[MaxEntries];
  Sorter.NewSlots = new (std::nothrow) uint8_t[IndexFileSize];
  if (Sorter.Entries == nullptr || Sorter.Extras == nullptr || Sorter.ExtraSlot == nullptr ||
      Sorter.FirstExtra == nullptr || Sorter.NextExtra == nullptr || Sorter.Order == nullptr ||
      Sorter.Merge == nullptr || Sorter.NewSlots == nullptr) {
    IO_Stop(DosHeapExhausted, "Allocate_Tables");
  }
}

// The characters after the word are cleared, so that every byte of a buffer is defined.
static void Store_Word(WordBuffer& b, const Text& w) {
  b.Len = static_cast<uint8_t>(std::min<int>(w.Len, MaxWordLength));
  std::memcpy(b.Ch, w.Ch, b.Len);
  std::memset(b.Ch + b.Len, 0, sizeof b.Ch - b.Len);
}

static Text Text_Of_Buffer(const WordBuffer& b) {
  Text t;
  t.Len = b.Len;
  std::memcpy(t.Ch, b.Ch, b.Len);
  return t;
}

// Every character 0xFF; so a buffer of length 0 is killed too.
static bool Buffer_Killed(const WordBuffer& b) {
  for (int i = 0; i < b.Len; i++) {
    if (b.Ch[i] != 0xFF) return false;
  }
  return true;
}

static void Put_Long(uint8_t* b, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  b[0] = static_cast<uint8_t>(u);
  b[1] = static_cast<uint8_t>(u >> 8);
  b[2] = static_cast<uint8_t>(u >> 16);
  b[3] = static_cast<uint8_t>(u >> 24);
}

// ---------------------------------------------------------------------------------
// Stops

[[noreturn]] static void Overflow(const char* limit_name, uint32_t count, uint16_t limit) {
  Out_End_Of_Line();
  Out_Str("\x07 \xFE ERROR: Overflow [HS>");
  Out_Str(limit_name);
  Out_Str(": ");
  Out_Text(Long_To_Text(static_cast<int32_t>(count)));
  Out_Str(">");
  Out_Text(Long_To_Text(limit));
  Out_Str("]");
  Out_End_Of_Line();
  Rule_Line();
  Stop_Program(0);
}

static void Memory_Check() {
  int64_t free_bytes = Sorter.TestFreeMemory >= 0 ? Sorter.TestFreeMemory : Dos_Free_Memory();
  if (free_bytes >= MinFreeMemory) return;
  char num[32];
  std::snprintf(num, sizeof num, "%lld", static_cast<long long>(free_bytes));
  Out_Line(" \xFE Insufficient memory:");
  Out_Str(" \xFE 162000 required, ");
  Out_Str(num);
  Out_Line(" available.");
  Rule_Line();
  Stop_Program(0);
}

void Check_Abort() {
  uint8_t key = Read_Key();
  if (key != 27) return;
  Out_End_Of_Line();
  Out_Line(" \xFE Program Terminated.");
  Rule_Line();
  Check_IO(Dos_Close(Sorter.NewData), "Check_Abort");
  Check_IO(Dos_Close(Sorter.NewIndex), "Check_Abort");
  Check_IO(Dos_Erase(Text_Of(NewDataName)), "Check_Abort");
  Check_IO(Dos_Erase(Text_Of(NewIndexName)), "Check_Abort");
  Stop_Program(0);
}

// ---------------------------------------------------------------------------------
// Start-up and loading

static void Open_Work_Files() {
  Check_IO(Dos_Size(Sorter.OldData, Sorter.OldDataSize), "Open_Work_Files");
  Check_IO(Dos_Create(Sorter.NewIndex, Text_Of(NewIndexName)), "Open_Work_Files");
  Check_IO(Dos_Create(Sorter.NewData, Text_Of(NewDataName)), "Open_Work_Files");
  // The new data file is written record by record: its writes reach the disk a window at
  // a time. It is synced before it is renamed into place (Finish_New_Files).
  Check_IO(Dos_Gather_Writes(Sorter.NewData), "Open_Work_Files");
}

static void Copy_Header() {
  uint32_t got = 0;
  Check_IO(Dos_Seek(Sorter.OldData, 0), "Copy_Header");
  Check_IO(Dos_Read(Sorter.OldData, Sorter.Header, HeaderSize, got), "Copy_Header");
  if (got != HeaderSize) IO_Stop(DosReadFault, "Copy_Header");
  Check_IO(Dos_Write(Sorter.NewData, Sorter.Header, HeaderSize), "Copy_Header");
}

static void Load_Unsorted() {
  Sorter.ExtraCount = 0;
  Sorter.OldUnsortedPointer = Read_Unsorted_Pointer(Sorter.OldData);
  Check_IO(Dos_Seek(Sorter.OldData, HeaderSize + static_cast<uint32_t>(Sorter.OldUnsortedPointer)),
           "Load_Unsorted");
  for (;;) {
    uint32_t got = 0;
    bool end_of_file = false;
    Text w = Read_Word_Record(Sorter.OldData, got, end_of_file);
    if (end_of_file) break;
    if (Sorter.ExtraCount == MaxExtra) Overflow("MaxExtra", MaxExtra + 1u, MaxExtra);
    Sorter.ExtraCount++;
    WordBuffer& b = Sorter.Extras[Sorter.ExtraCount];
    Store_Word(b, w);
    // A killed word belongs to no prefix. (The empty word of a record of length 0 would
    // otherwise pad to the key AAA.)
    Text key = Prefix_Key(Text_Of_Buffer(b));
    Sorter.ExtraSlot[Sorter.ExtraCount] =
        !Buffer_Killed(b) && Key_Has_Slot(key) ? Prefix_Slot(key) : -1;
  }
  // Chains built from the last word back, so each runs in ascending order.
  std::fill(Sorter.FirstExtra, Sorter.FirstExtra + SlotCount, uint16_t{0});
  for (uint16_t i = Sorter.ExtraCount; i >= 1; i--) {
    int32_t slot = Sorter.ExtraSlot[i];
    Sorter.NextExtra[i] = 0;
    if (slot < 0) continue;
    Sorter.NextExtra[i] = Sorter.FirstExtra[slot];
    Sorter.FirstExtra[slot] = i;
  }
}

// ---------------------------------------------------------------------------------
// One prefix

// Prefix_Key of the n characters at w is key, without building the key.
static bool Has_Key(const uint8_t* w, uint32_t n, const Text& key) {
  if (n >= 3) return w[0] == key.Ch[0] && w[1] == key.Ch[1] && w[2] == key.Ch[2];
  for (uint32_t i = 0; i < 3; i++) {
    uint8_t c = i < n ? w[i] : static_cast<uint8_t>('A');
    if (c != key.Ch[i]) return false;
  }
  return true;
}

static bool All_Killed(const uint8_t* w, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    if (w[i] != 0xFF) return false;
  }
  return true;
}

// Reads the record at the current position of the old data file into rec, as
// Read_Word_Record does (the same two reads, the same stop): returns the number of
// characters obtained, 0 for a record of length 0; end_of_file tells that no length
// byte was left to read. The characters go straight into rec, without a text to clear
// and copy for each word.
static uint32_t Read_Old_Record(uint8_t* rec, bool& end_of_file) {
  uint8_t n = 0;
  uint32_t k = 0, got = 0;
  Check_IO(Dos_Read(Sorter.OldData, &n, 1, k), "Read_Word_Record");
  end_of_file = k == 0;
  if (k == 0 || n == 0) return 0;
  Check_IO(Dos_Read(Sorter.OldData, rec, n, got), "Read_Word_Record");
  return got;
}

// The first eight characters of w as a big-endian number, zeros after its end. All 35
// bytes of a buffer in Entries are defined: each is filled whole, from the record read
// or from an Extras buffer.
static inline uint64_t Head_Of(const WordBuffer& w) {
  if (w.Len == 0) return 0;
  uint64_t head;
  std::memcpy(&head, w.Ch, 8);
  if constexpr (std::endian::native == std::endian::little) head = __builtin_bswap64(head);
  if (w.Len < 8) head &= ~uint64_t{0} << (8 * (8 - w.Len));
  return head;
}

// Entry i of Entries takes part in the sort unless it is killed (a buffer of length 0
// is: it is never written).
static inline void Add_To_Order(uint16_t i, bool killed) {
  if (!killed) Sorter.Order[Sorter.LiveCount++] = SortItem{Head_Of(Sorter.Entries[i]), i};
}

// Gathers the old bucket of the slot and the unsorted words of its key into Entries,
// and the live ones among them into Order (unsorted).
static void Gather_Bucket(int32_t slot, const Text& key) {
  int32_t offset = Read_Slot(Sorter.OldIndex, slot);
  Sorter.EntryCount = 0;
  Sorter.LiveCount = 0;
  if (offset != -1) {
    uint32_t limit = HeaderSize + static_cast<uint32_t>(Sorter.OldUnsortedPointer);
    uint32_t pos = HeaderSize + static_cast<uint32_t>(offset);
    Check_IO(Dos_Seek(Sorter.OldData, pos), "Gather_Bucket");
    uint8_t* rec = Sorter.Record;
    for (;;) {
      if (pos >= limit) break;
      bool end_of_file = false;
      uint32_t got = Read_Old_Record(rec, end_of_file);
      if (end_of_file) break;
      bool killed = All_Killed(rec, got);  // a record of length 0 too
      if (!killed && !Has_Key(rec, got, key)) break;  // the next bucket begins
      pos += 1 + got;
      Sorter.EntryCount++;
      if (Sorter.EntryCount > MaxEntries) Overflow("MaxEntries", Sorter.EntryCount, MaxEntries);
      WordBuffer& b = Sorter.Entries[Sorter.EntryCount];
      b.Len = static_cast<uint8_t>(std::min<uint32_t>(got, MaxWordLength));
      std::memcpy(b.Ch, rec, sizeof b.Ch);  // the bytes after the word as well: one move
      // A record kept that is not killed begins with the key's letters, so the word cut
      // to 35 that is written is killed exactly when the record is.
      Add_To_Order(Sorter.EntryCount, killed);
    }
  }
  Sorter.LiveBucketCount = Sorter.LiveCount;
  // The unsorted words of the key, in the order they were read.
  for (uint16_t i = Sorter.FirstExtra[slot]; i != 0; i = Sorter.NextExtra[i]) {
    Sorter.EntryCount++;
    // The limit counts the whole prefix, the old bucket's words included.
    if (Sorter.EntryCount > MaxExtra) Overflow("MaxExtra", Sorter.EntryCount, MaxExtra);
    Sorter.Entries[Sorter.EntryCount] = Sorter.Extras[i];
    Add_To_Order(Sorter.EntryCount, Buffer_Killed(Sorter.Extras[i]));
    // Taken: it reads as killed from now on, so no later prefix takes it again.
    std::memset(Sorter.Extras[i].Ch, 0xFF, Sorter.Extras[i].Len);
    Sorter.ExtraSlot[i] = -1;
  }
}

// Ascending by character codes as unsigned bytes; on a common beginning the shorter first.
// Equal heads mean equal first characters as far as the shorter word goes, up to eight.
static inline bool Entry_Less(const SortItem& x, const SortItem& y) {
  if (x.Head != y.Head) return x.Head < y.Head;
  const WordBuffer& a = Sorter.Entries[x.Entry];
  const WordBuffer& b = Sorter.Entries[y.Entry];
  int n = std::min(a.Len, b.Len);
  for (int i = 8; i < n; i++) {
    if (a.Ch[i] != b.Ch[i]) return a.Ch[i] < b.Ch[i];
  }
  return a.Len < b.Len;
}

static void Sort_Items(SortItem* from, SortItem* to) {
  std::sort(from, to, [](const SortItem& x, const SortItem& y) { return Entry_Less(x, y); });
}

// Puts the live entries gathered in Order[0..LiveCount-1] in order; killed words are not
// written, so they take no part. Equal words are equal bytes, so the file written is
// the same whichever of them comes first. An old bucket is normally sorted already:
// then only the unsorted words are sorted and merged into it.
static void Sort_Entries() {
  SortItem* o = Sorter.Order;
  uint16_t live = Sorter.LiveCount, m = Sorter.LiveBucketCount;
  bool bucket_sorted = true;
  for (uint16_t i = 1; i < m && bucket_sorted; i++) bucket_sorted = !Entry_Less(o[i], o[i - 1]);
  if (!bucket_sorted) {
    Sort_Items(o, o + live);
    return;
  }
  if (m == live) return;
  Sort_Items(o + m, o + live);
  uint16_t a = 0, b = m, k = 0;
  while (a < m && b < live) Sorter.Merge[k++] = Entry_Less(o[b], o[a]) ? o[b++] : o[a++];
  while (a < m) Sorter.Merge[k++] = o[a++];
  while (b < live) Sorter.Merge[k++] = o[b++];
  std::copy(Sorter.Merge, Sorter.Merge + live, o);
}

// A word buffer is laid out as a record: its length byte, then its characters.
static void Write_Record(DosFile& f, const WordBuffer& b, const char* where) {
  static_assert(offsetof(WordBuffer, Len) == 0 && offsetof(WordBuffer, Ch) == 1);
  Check_IO(Dos_Write(f, &b, 1u + b.Len), where);
  Sorter.WordsProcessed = static_cast<int32_t>(static_cast<uint32_t>(Sorter.WordsProcessed) + 1u);
}

static void Show_Percentage(const Text& key) {
  uint32_t read_pos = 0;
  Check_IO(Dos_Position(Sorter.OldData, read_pos), "Write_Bucket");
  double pct = static_cast<double>(read_pos) * 100 / static_cast<double>(Sorter.OldDataSize);
  Out_Progress(key);
  Out_Str(" (");
  Out_Text(Real_Text(pct));
  Out_Str("% Complete)");
}

// Records the slot's index record and writes its live words.
static void Write_Bucket(int32_t slot, const Text& key) {
  uint8_t* rec = Sorter.NewSlots + 4 * static_cast<uint32_t>(slot);
  if (Sorter.EntryCount == 0) {
    Put_Long(rec, -1);
    return;
  }
  uint32_t pos = 0;
  Check_IO(Dos_Position(Sorter.NewData, pos), "Write_Bucket");
  Put_Long(rec, static_cast<int32_t>(pos - HeaderSize));
  for (uint16_t i = 0; i < Sorter.LiveCount; i++) {
    const WordBuffer& w = Sorter.Entries[Sorter.Order[i].Entry];
    Write_Record(Sorter.NewData, w, "Write_Bucket");
    if (Sorter.WordsProcessed % 1000 == 0) Show_Percentage(key);
  }
}

// ---------------------------------------------------------------------------------
// Finishing

// The words left in Extras are those without a bucket of their own; they become the new
// unsorted area, which the new UnsortedPointer then names.
static void Finish_New_Files() {
  Check_IO(Dos_Write(Sorter.NewIndex, Sorter.NewSlots, IndexFileSize), "Finish_New_Files");
  uint32_t pos = 0;
  Check_IO(Dos_Position(Sorter.NewData, pos), "Finish_New_Files");
  // An unsorted area that would begin at a marker value (an empty bucket area, say)
  // would read back as offset 440061, and the words there, or appended later, would be
  // lost to the next rebuild: one killed record moves it two bytes on.
  if (Is_Marker_Offset(static_cast<int32_t>(pos - HeaderSize))) {
    Check_IO(Dos_Write(Sorter.NewData, MarkerPadRecord, sizeof MarkerPadRecord), "Finish_New_Files");
    pos += sizeof MarkerPadRecord;
  }
  Sorter.NewUnsortedPointer = static_cast<int32_t>(pos - HeaderSize);
  for (uint16_t i = 1; i <= Sorter.ExtraCount; i++) {
    if (Buffer_Killed(Sorter.Extras[i])) continue;
    Write_Record(Sorter.NewData, Sorter.Extras[i], "Finish_New_Files");
  }
  Free_Tables();
  uint8_t rec[4];
  Put_Long(rec, Sorter.NewUnsortedPointer);
  Check_IO(Dos_Seek(Sorter.NewData, 252), "Finish_New_Files");
  Check_IO(Dos_Write(Sorter.NewData, rec, 4), "Finish_New_Files");
  // The new pair is complete on disk before the dictionary directory is touched.
  Check_IO(Dos_Sync(Sorter.NewIndex), "Finish_New_Files");
  Check_IO(Dos_Sync(Sorter.NewData), "Finish_New_Files");
}

static uint8_t CopyBuffer[64 * 1024];

// Copies the whole of the open file f into a new file of the given name, synced.
static void Copy_Into(DosFile& f, const Text& name) {
  DosFile& out = Sorter.Staging;
  Check_IO(Dos_Create(out, name), "Stage_New_Files");
  Check_IO(Dos_Seek(f, 0), "Stage_New_Files");
  for (;;) {
    uint32_t got = 0;
    Check_IO(Dos_Read(f, CopyBuffer, sizeof CopyBuffer, got), "Stage_New_Files");
    if (got == 0) break;
    Check_IO(Dos_Write(out, CopyBuffer, got), "Stage_New_Files");
  }
  Check_IO(Dos_Sync(out), "Stage_New_Files");
  Check_IO(Dos_Close(out), "Stage_New_Files");
}

// Brings one new file into the dictionary directory under its own name. Returns the
// name to rename it from at the end, and whether it was copied.
static Text Stage_One(DosFile& f, const char* bare, bool& copied) {
  copied = false;
  Text here = Text_Of(bare);
  Text there = DictionaryDir + here;
  // One look-up of the name serves both questions below.
  std::string host;
  bool resolved = Dos_Resolve(there, true, host) == DosOk;
  struct stat st, open_st;
  if (resolved && ::stat(host.c_str(), &st) == 0 && ::fstat(f.Fd, &open_st) == 0 &&
      st.st_dev == open_st.st_dev && st.st_ino == open_st.st_ino) {
    return here;  // the current directory is the dictionary's: the file is there already
  }
  if (resolved && ::lstat(host.c_str(), &st) == 0) {
    Check_IO(Dos_Erase(there), "Stage_New_Files");  // left behind by an earlier run
  }
  int err = Dos_Rename(here, there);
  if (err == DosNotSameDevice) {
    Copy_Into(f, there);
    copied = true;
  } else {
    Check_IO(err, "Stage_New_Files");
  }
  return there;
}

static void Stage_New_Files() {
  Sorter.StagedIndex = Stage_One(Sorter.NewIndex, NewIndexName, Sorter.CopiedIndex);
  Sorter.StagedData = Stage_One(Sorter.NewData, NewDataName, Sorter.CopiedData);
}

static void Delete_If_Exists(const char* bare) {
  Text name = DictionaryDir + Text_Of(bare);
  if (File_Exists(name)) Check_IO(Dos_Erase(name), "Replace_Dictionary");
}

static void Replace_Dictionary() {
  Check_IO(Dos_Close(Sorter.OldIndex), "Replace_Dictionary");
  Check_IO(Dos_Close(Sorter.OldData), "Replace_Dictionary");
  Delete_If_Exists("KX_IDX.BAK");
  Delete_If_Exists("KX_DAT.BAK");
  Text dir = DictionaryDir;
  Hold_Signals();
  Check_IO(Dos_Rename(dir + Text_Of("KX_DIC.IDX"), dir + Text_Of("KX_IDX.BAK")),
           "Replace_Dictionary");
  // When the data file cannot become its backup (a read-only KX_DAT.BAK, which the step
  // before could not delete), the index is put back before the stop, so the dictionary
  // directory keeps the old pair whole.
  int err = Dos_Rename(dir + Text_Of("KX_DIC.DAT"), dir + Text_Of("KX_DAT.BAK"));
  if (err != DosOk) {
    Dos_Rename(dir + Text_Of("KX_IDX.BAK"), dir + Text_Of("KX_DIC.IDX"));
    IO_Stop(err, "Replace_Dictionary");
  }
  Check_IO(Dos_Close(Sorter.NewIndex), "Replace_Dictionary");
  Check_IO(Dos_Close(Sorter.NewData), "Replace_Dictionary");
  Check_IO(Dos_Rename(Sorter.StagedIndex, dir + Text_Of("KX_DIC.IDX")), "Replace_Dictionary");
  Check_IO(Dos_Rename(Sorter.StagedData, dir + Text_Of("KX_DIC.DAT")), "Replace_Dictionary");
  Check_IO(Dos_Sync_Dir(dir + Text_Of("KX_DIC.IDX")), "Replace_Dictionary");
  Release_Signals();
  if (Sorter.CopiedIndex) Check_IO(Dos_Erase(Text_Of(NewIndexName)), "Replace_Dictionary");
  if (Sorter.CopiedData) Check_IO(Dos_Erase(Text_Of(NewDataName)), "Replace_Dictionary");
}

// ---------------------------------------------------------------------------------
// The run

int LexOrder_Main() {
  ExitHook = Sorter_Exit_Hook;
  Start_Keyboard(Sorter.KeyFd);
  Sorter.C1 = Sorter.C2 = Sorter.C3 = 1;
  Locate_Config();
  Open_Dictionary(Sorter.OldIndex, Sorter.OldData);
  Open_Work_Files();
  Out_Line(" Kelvaxion LexOrder v1.00");
  Rule_Line();
  Out_Line(" \xFE Press <esc> at any time to abort");
  Out_Line(" \xFE Working with KX_DIC.IDX and KX_DIC.DAT");
  Sorter.WordsProcessed = 0;
  Sorter.StartTime = Time_Of_Day();
  Copy_Header();
  Memory_Check();
  Allocate_Tables();
  Load_Unsorted();

  Flush_Progress_Now();
  Text key = Text_Of("AAA");
  while (Sorter.C1 < 27) {
    key.Ch[0] = static_cast<uint8_t>(Sorter.C1 + 64);
    key.Ch[1] = static_cast<uint8_t>(Sorter.C2 + 64);
    key.Ch[2] = static_cast<uint8_t>(Sorter.C3 + 64);
    int32_t slot = (Sorter.C1 - 1) * 676 + (Sorter.C2 - 1) * 26 + (Sorter.C3 - 1);
    Out_Progress(key);
    Gather_Bucket(slot, key);
    Sort_Entries();
    Write_Bucket(slot, key);
    if (Key_Waiting()) {
      Flush_Progress_Now();
      Check_Abort();
    }
    if ((slot & 31) == 31) Flush_Progress_Sometimes();  // the clock every 32 prefixes
    Sorter.C3++;
    if (Sorter.C3 == 27) {
      Sorter.C2++;
      Sorter.C3 = 1;
      if (Sorter.C2 == 27) {
        Sorter.C1++;
        Sorter.C2 = 1;
      }
    }
  }

  Finish_New_Files();
  Stage_New_Files();
  Replace_Dictionary();
  double for_text = Elapsed_Since(Sorter.StartTime);
  double for_rate = Elapsed_Since(Sorter.StartTime);
  Out_Text(Report_Line(Sorter.WordsProcessed, for_text, for_rate));
  Out_End_Of_Line();
  Out_Line(" \xFE KX_DIC.DAT backed up to KX_DAT.BAK");
  Out_Line(" \xFE KX_DIC.IDX backed up to KX_IDX.BAK");
  Out_Line(" \xFE New dictionary datafiles created");
  Rule_Line();
  Stop_Keyboard();
  if (ExitHook == Sorter_Exit_Hook) ExitHook = nullptr;
  Out_Flush();
  return 0;
}
