// LexOrder, the dictionary sorter: rebuilds KX_DIC.IDX and KX_DIC.DAT so that every live
// word stands sorted in the bucket of its prefix, keeps the old pair as KX_IDX.BAK and
// KX_DAT.BAK, and reports the words written, the time taken and the rate.
#pragma once
#include <cstdint>

#include "common/dosfile.h"
#include "common/pair/limits.h"
#include "common/text.h"

// The rebuild itself is the pass of common/pair/rebuild.h, with the limits there; LexOrder
// gives it its console, its keyboard and the exchange of the pairs.
struct LexOrderRun;

// One progress text held back from the console (sorter/progress.cc): character 13 and
// the text, in code page 437.
struct HeldProgress {
  uint8_t Len;
  uint8_t Ch[63];
};
constexpr int MaxHeldProgress = 8;

// The whole state of one run.
struct SorterState {
  DosFile OldIndex, OldData;  // DictionaryDir + KX_DIC.IDX / KX_DIC.DAT, only read
  DosFile NewIndex, NewData;  // $KX_DIC.IDX / $KX_DIC.DAT in the dictionary directory
  // The pass over the old pair and the writer of the new one (allocated with the tables,
  // after the memory check).
  LexOrderRun* Run = nullptr;
  uint8_t C1 = 1, C2 = 1, C3 = 1;  // the current prefix, 1..26 each
  uint32_t OldDataSize = 0;
  // The new files could not take the owner or group of the files they replace (a user
  // rebuilding a dictionary another user owns): said in one line at the end.
  bool OwnerLost = false;
  double StartTime = 0;
  double StartFine = 0;  // the same moment on the fine clock, for the rate
  // The console: a progress text stands on the line without a line end. The progress
  // texts not yet written, since the last were (HeldCount of them, each longer than
  // the next), and when progress was last written (the sorter's clock).
  bool ProgressOpen = false;
  HeldProgress Held[MaxHeldProgress] = {};
  int HeldCount = 0;
  bool ProgressWritten = false;
  int64_t LastProgressMs = 0;
  // The keyboard: whether and when it was last looked at, and the keys read so far.
  bool Looked = false;
  int64_t LastLookMs = 0;
  uint32_t KeysRead = 0;

  // Where keys come from: standard input normally; tests give the read end of a pipe,
  // or -1 for no keyboard at all.
  int KeyFd = 0;
  // Tests: the free memory to report in place of the host's figure (-1: ask the host).
  int64_t TestFreeMemory = -1;
  // Tests: the sorter's clock in milliseconds in place of the host's monotonic clock.
  int64_t (*TestClockMs)() = nullptr;
};
extern SorterState Sorter;

// Frees the tables, closes any file a stopped run left open, and puts the state back
// as a new run finds it (KeyFd 0, TestFreeMemory -1).
void Reset_Sorter();

// The whole run. Returns 0 when the rebuild is complete; every other end goes through
// Stop_Program (ProgramNotDoneExit: Esc, an overflow, too little memory, a file not
// found) or the I/O-error stop.
int LexOrder_Main();

// Reads one key; Esc ends the run (the temporaries are deleted), any other key returns.
void Check_Abort();

// The console and the keyboard between prefixes (sorter/progress.cc).
constexpr int ProgressEveryMs = 40;    // progress is written at most this often
constexpr int KeyLookEveryMs = 5;      // the keyboard is looked at at most this often
constexpr int ClockEveryPrefixes = 16; // the clock is read at every 16th prefix boundary
// The sorter's clock: monotonic milliseconds (or the tests' clock).
int64_t Sorter_Clock_Ms();
// The progress text of a prefix (character 13, " ■ Processing: ", the key), and the
// one with the share of the old data file read (" (", pct with one decimal,
// "% Complete)" after it): held back until they are due.
void Hold_Progress(const Text& key);
void Hold_Percentage(const Text& key, double pct);
// Writes the progress texts held back, in the order that leaves the line as it would
// stand had every progress text been written: the latest, and before it each later
// one's longer predecessor whose end still shows. Runs before any other output.
void Write_Held_Progress();
// At a prefix boundary, with the clock read: the held texts are written and sent to
// the console when ProgressEveryMs have passed since progress was last written (at
// once the first time).
void Progress_Due(int64_t now_ms);

// Timing report.
double Time_Of_Day();                 // seconds since midnight, with hundredths
// The fine clock of the rate: monotonic seconds, to the nanosecond.
double Fine_Clock();
// Seconds on the fine clock since start; never less than one step of that clock, so a
// run too short for the time of day's hundredths still has a rate.
double Rate_Seconds(double start);
Text Two_Digits(const Text& s);       // last two characters; one character gets a "0"
Text Format_Elapsed(double t);        // HH:MM:SS, fractions dropped, hours modulo 100
// Seconds from start to now on the time-of-day clock; a run past midnight adds a day.
double Elapsed_Since(double start);
// The report line without its line end: character 13, " ■ N words processed in ",
// Format_Elapsed(for_text), " (", the rate words / for_rate, " words/sec)".
// A rate time of 0 or less gives the rate 0.0 (the run's Rate_Seconds never is).
Text Report_Line(int32_t words, double for_text, double for_rate);
// A real number written with one decimal and no leading blanks (12.5, 0.5).
Text Real_Text(double v);
