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
// - The new files $KX_DIC.IDX and $KX_DIC.DAT are made in the dictionary directory, beside
//   the files they replace (exclusively, never through a link, with their mode), so that
//   every rename stays within one directory and no other run's temporaries are met. They
//   are synced before anything in the dictionary directory changes, and the exchange of
//   the pairs goes through the record of common/exchange.h: a run killed at any point
//   leaves a pair the next start of any program completes.
// - The new files take the mode, owner and group of the files they replace. Where the
//   process may not set owner or group (a user rebuilding a dictionary another user
//   owns), the run completes and says so in one line before its closing rule line.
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
// - The progress texts are written at most every 40 ms, the latest always before any
//   other output, in an order that leaves the line as all of them would have left it
//   (sorter/progress.cc). The keyboard is looked at every few milliseconds, at a prefix
//   boundary, and once more before the exchange, where a lone Esc still undecided is
//   decided: an Esc read before the pairs change places always ends the run.
#include "sorter/lexorder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/config.h"
#include "common/dict.h"
#include "common/dictlock.h"
#include "common/dosproc.h"
#include "common/exchange.h"
#include "common/runstop.h"
#include "common/signals.h"
#include "sorter/keyboard.h"

SorterState Sorter;

static Text In_Dictionary_Dir(const char* bare) { return DictionaryDir + Text_Of(bare); }

// ---------------------------------------------------------------------------------
// Console

// Every text that is not progress goes out after the progress texts held back (see
// sorter/progress.cc), so the line it ends or overwrites is the one it would have met.
static void Out_End_Of_Line() {
  Write_Held_Progress();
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
  Write_Held_Progress();
  Out_Str(cp437);
  Out_End_Of_Line();
}

static void Rule_Line() {
  Write_Held_Progress();
  Out_Text(Repeat_Char(78, 196));
  Out_End_Of_Line();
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

static void Close_If_Open(DosFile& f) {
  if (f.Fd >= 0) Dos_Close(f);
}

void Reset_Sorter() {
  Stop_Keyboard();
  Free_Tables();
  Close_If_Open(Sorter.OldIndex);
  Close_If_Open(Sorter.OldData);
  Close_If_Open(Sorter.NewIndex);
  Close_If_Open(Sorter.NewData);
  Unlock_Dictionary();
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
  Stop_Program(ProgramNotDoneExit);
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
  Stop_Program(ProgramNotDoneExit);
}

// Between two prefixes, after the index record of the one just done: the signals noted
// are acted on; at every ClockEveryPrefixes-th boundary the clock is read, the progress
// held back is written when it is due, and the keyboard is looked at when KeyLookEveryMs
// have passed since it last was (at once the first time). A key waiting there is read,
// and Esc ends the run. So a key pressed is seen within a few milliseconds, and the
// terminal is asked a few hundred times a second at most, not once per prefix.
static void End_Of_Prefix(int32_t slot) {
  Act_On_Signals();
  if (slot % ClockEveryPrefixes != 0) return;
  int64_t now = Sorter_Clock_Ms();
  Progress_Due(now);
  if (Sorter.Looked && now - Sorter.LastLookMs < KeyLookEveryMs) return;
  Sorter.Looked = true;
  Sorter.LastLookMs = now;
  if (Key_Waiting()) {
    Sorter.KeysRead++;
    Check_Abort();
  }
}

// After the rounds, before the pairs change places: every key waiting is read (no more
// keys in all than there are prefixes, one a prefix as the rounds read them), and a
// lone Esc that is not yet told from the start of an escape sequence is decided,
// waiting out the rest of its delay once. An Esc among them ends the run as it does at
// a prefix: the old pair untouched, the new one deleted. So an Esc read before the
// exchange always counts, however fast the rounds were.
static void Keys_Before_Exchange() {
  auto read_waiting = [] {
    while (Sorter.KeysRead < SlotCount && Key_Waiting()) {
      Sorter.KeysRead++;
      Check_Abort();
    }
  };
  read_waiting();
  if (Decide_Pending_Esc()) read_waiting();
}

void Check_Abort() {
  uint8_t key = Read_Key();
  if (key != 27) return;
  Out_End_Of_Line();
  Out_Line(" \xFE Program Terminated.");
  Rule_Line();
  Check_IO(Dos_Close(Sorter.NewData), "Check_Abort");
  Check_IO(Dos_Close(Sorter.NewIndex), "Check_Abort");
  Check_IO(Dos_Erase(In_Dictionary_Dir(StagedDataName)), "Check_Abort");
  Check_IO(Dos_Erase(In_Dictionary_Dir(StagedIndexName)), "Check_Abort");
  Stop_Program(ProgramNotDoneExit);
}

// ---------------------------------------------------------------------------------
// Start-up and loading

// The new pair is made beside the old one. When the second file cannot be made (a link
// or a read-only file in the way), the first is erased again before the stop, so that
// nothing is left changed.
static void Open_Work_Files() {
  Check_IO(Dos_Size(Sorter.OldData, Sorter.OldDataSize), "Open_Work_Files");
  bool index_lost = false, data_lost = false;
  Check_IO(Create_Staged_File(Sorter.NewIndex, DictionaryDir, StagedIndexName, "KX_DIC.IDX",
                              &index_lost),
           "Open_Work_Files");
  int err = Create_Staged_File(Sorter.NewData, DictionaryDir, StagedDataName, "KX_DIC.DAT",
                               &data_lost);
  Sorter.OwnerLost = index_lost || data_lost;
  if (err != DosOk) {
    if (Dos_Close(Sorter.NewIndex) == DosOk) Dos_Erase(In_Dictionary_Dir(StagedIndexName));
    IO_Stop(err, "Open_Work_Files");
  }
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
  Hold_Percentage(key, pct);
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

// Steps 22 to 26: the old pair closed and renamed to the backups (older backups deleted
// first), the new pair closed and renamed into place, through the exchange's record.
static void Replace_Dictionary() {
  PairHandles h;
  h.OldIndex = &Sorter.OldIndex;
  h.OldData = &Sorter.OldData;
  h.NewIndex = &Sorter.NewIndex;
  h.NewData = &Sorter.NewData;
  Check_IO(Exchange_New_Pair(DictionaryDir, h), "Replace_Dictionary");
}

// ---------------------------------------------------------------------------------
// The run

int LexOrder_Main() {
  ExitHook = Sorter_Exit_Hook;
  Start_Keyboard(Sorter.KeyFd);
  Sorter.C1 = Sorter.C2 = Sorter.C3 = 1;
  Locate_Config();
  Lock_Dictionary(DictLockExclusive, "LexOrder", 0);  // until the process ends
  Complete_Exchange_At_Start();
  Open_Dictionary(Sorter.OldIndex, Sorter.OldData);
  Open_Work_Files();
  Out_Line(" Kelvaxion LexOrder v1.00");
  Rule_Line();
  Out_Line(" \xFE Press <esc> at any time to abort");
  Out_Line(" \xFE Working with KX_DIC.IDX and KX_DIC.DAT");
  Sorter.WordsProcessed = 0;
  Sorter.StartTime = Time_Of_Day();
  Sorter.StartFine = Fine_Clock();
  Copy_Header();
  Memory_Check();
  Allocate_Tables();
  Load_Unsorted();

  Out_Flush();  // the start lines are seen before the rounds begin
  Text key = Text_Of("AAA");
  while (Sorter.C1 < 27) {
    key.Ch[0] = static_cast<uint8_t>(Sorter.C1 + 64);
    key.Ch[1] = static_cast<uint8_t>(Sorter.C2 + 64);
    key.Ch[2] = static_cast<uint8_t>(Sorter.C3 + 64);
    int32_t slot = (Sorter.C1 - 1) * 676 + (Sorter.C2 - 1) * 26 + (Sorter.C3 - 1);
    Hold_Progress(key);
    Gather_Bucket(slot, key);
    Sort_Entries();
    Write_Bucket(slot, key);
    End_Of_Prefix(slot);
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
  Keys_Before_Exchange();
  Replace_Dictionary();
  double for_text = Elapsed_Since(Sorter.StartTime);
  double for_rate = Rate_Seconds(Sorter.StartFine);
  Write_Held_Progress();
  Out_Text(Report_Line(Sorter.WordsProcessed, for_text, for_rate));
  Out_End_Of_Line();
  Out_Line(" \xFE KX_DIC.DAT backed up to KX_DAT.BAK");
  Out_Line(" \xFE KX_DIC.IDX backed up to KX_IDX.BAK");
  Out_Line(" \xFE New dictionary datafiles created");
  if (Sorter.OwnerLost) Out_Line(" \xFE The new files could not keep the owner and group of the old ones");
  Rule_Line();
  Stop_Keyboard();
  if (ExitHook == Sorter_Exit_Hook) ExitHook = nullptr;
  Out_Flush();
  Unlock_Dictionary();  // every file of the dictionary is closed
  return 0;
}
