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
// - The rebuild is the pass of common/pair/rebuild.h (the one kxdict verify and merge run
//   too), with LexOrder's limits: its tables are allocated once, after the memory check,
//   before the rounds (the word buffers and, for speed, the chains of unsorted words per
//   slot and the sort's order). The old data file is read through a window of 1 MiB, the
//   new one written a buffer of 1 MiB at a time, and the new index gathered in memory in
//   slot order and written in one piece after the rounds (the files are the same as ones
//   written record by record).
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

#include <cstdio>
#include <new>

#include "common/config.h"
#include "common/dict.h"
#include "common/dictlock.h"
#include "common/dosproc.h"
#include "common/exchange.h"
#include "common/pair/names.h"
#include "common/pair/rebuild.h"
#include "common/pair/writer.h"
#include "common/runstop.h"
#include "common/signals.h"
#include "sorter/keyboard.h"

SorterState Sorter;

// The rules of LexOrder's pass: its limits stop the run, and every 1000th word written
// shows the share of the old data file read.
struct LexOrderRules : QuietRules {
  static constexpr RebuildLimits Limits = LimitsStop;
  void Thousandth_Word(const Text& key, double pct) { Hold_Percentage(key, pct); }
};

// The pass and its writer, made with the tables.
struct LexOrderRun {
  FilePairWriter Writer;
  LexOrderRules Rules;
  RebuildPass<FilePairWriter, LexOrderRules> Pass;
  LexOrderRun() : Writer(Sorter.NewIndex, Sorter.NewData), Pass(Writer, Rules) {}
};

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
  delete Sorter.Run;
  Sorter.Run = nullptr;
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

// A pass that ended before its end: its overflow or its I/O-error stop.
[[noreturn]] static void Stop_Pass(const RebuildPass<FilePairWriter, LexOrderRules>& p) {
  switch (p.Stop) {
    case RebuildLoadOverflow:
    case RebuildMaxExtra: Overflow("MaxExtra", p.StopCount, p.StopLimit);
    case RebuildMaxEntries: Overflow("MaxEntries", p.StopCount, p.StopLimit);
    default: IO_Stop(p.Error != DosOk ? p.Error : DosReadFault, p.Where != nullptr ? p.Where : "LexOrder_Main");
  }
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
  Check_IO(Create_Staged_File(Sorter.NewIndex, DictionaryDir, StagedIndexName, IndexName,
                              &index_lost),
           "Open_Work_Files");
  int err = Create_Staged_File(Sorter.NewData, DictionaryDir, StagedDataName, DataName,
                               &data_lost);
  Sorter.OwnerLost = index_lost || data_lost;
  if (err != DosOk) {
    if (Dos_Close(Sorter.NewIndex) == DosOk) Dos_Erase(In_Dictionary_Dir(StagedIndexName));
    IO_Stop(err, "Open_Work_Files");
  }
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
  // What stands where the backups go is known before anything is made or rebuilt.
  Text in_the_way;
  if (Exchange_Backups_In_The_Way(DictionaryDir, in_the_way)) {
    Out_Text(in_the_way);
    Out_Line_End();
    Stop_Program(ProgramNotDoneExit);
  }
  Open_Work_Files();
  Out_Line(" Kelvaxion LexOrder v1.00");
  Rule_Line();
  Out_Line(" \xFE Press <esc> at any time to abort");
  Out_Line(" \xFE Working with KX_DIC.IDX and KX_DIC.DAT");
  Sorter.StartTime = Time_Of_Day();
  Sorter.StartFine = Fine_Clock();
  // The pass's writer gathers the new data file in a buffer of its own, allocated here
  // with the pass (its tables come after the memory check).
  Sorter.Run = new (std::nothrow) LexOrderRun;
  if (Sorter.Run == nullptr) IO_Stop(DosHeapExhausted, "Allocate_Tables");
  auto& pass = Sorter.Run->Pass;
  uint32_t index_size = 0;
  Check_IO(Dos_Size(Sorter.OldIndex, index_size), "Read_Slot");
  Rebuild_Start(pass, Sorter.OldIndex, index_size, Sorter.OldData, Sorter.OldDataSize);
  if (!Rebuild_Copy_Header(pass)) Stop_Pass(pass);
  Memory_Check();
  if (!Rebuild_Allocate(pass) || !Rebuild_Load_Unsorted(pass)) Stop_Pass(pass);

  Out_Flush();  // the start lines are seen before the rounds begin
  Text key = Text_Of("AAA");
  while (Sorter.C1 < 27) {
    key.Ch[0] = static_cast<uint8_t>(Sorter.C1 + 64);
    key.Ch[1] = static_cast<uint8_t>(Sorter.C2 + 64);
    key.Ch[2] = static_cast<uint8_t>(Sorter.C3 + 64);
    int32_t slot = (Sorter.C1 - 1) * 676 + (Sorter.C2 - 1) * 26 + (Sorter.C3 - 1);
    Hold_Progress(key);
    if (!Rebuild_Prefix(pass, slot, key)) Stop_Pass(pass);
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

  if (!Rebuild_Finish(pass)) Stop_Pass(pass);
  const int32_t words = pass.WordsProcessed;
  Free_Tables();
  Keys_Before_Exchange();
  Replace_Dictionary();
  double for_text = Elapsed_Since(Sorter.StartTime);
  double for_rate = Rate_Seconds(Sorter.StartFine);
  Write_Held_Progress();
  Out_Text(Report_Line(words, for_text, for_rate));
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
