// LEXIMEND benchmark, through the headless console: how long a section takes to appear
// (Load_Section and Draw_List, as a letter key does them) for every section of a
// dictionary, and how long the key loop takes to answer one Down or Up key in the largest
// section; then section S loaded whole and drawn, one PgDn and one find there, each
// against a baseline measured in the same run (a plain read of the section's bytes, one
// Down key, a find by walking the whole list), and one Del on the data file on disk,
// written and synced, against the same write without the sync. Prints the figures; it
// asserts nothing.
//
//   editor_bench DICTIONARY_DIR [ROUNDS]
//     DICTIONARY_DIR holds KELVX.CFG and the dictionary it names (as kxdict init makes).
//   editor_bench --first-screen DICTIONARY_DIR
//     Only the start-up up to the first screen (section A listed), once, as LEXIMEND
//     starts: for a script that times the whole process.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/runstop.h"
#include "common/dict.h"
#include "common/dosfile.h"
#include "editor/browser.h"
#include "editor/find.h"
#include "editor/layout.h"
#include "editor/leximend.h"
#include "editor/state.h"
#include "screen/console.h"
#include "screen/headless.h"
#include "screen/kit.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds_Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long Peak_Rss_Kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Loads and draws section c as its letter key does; returns the seconds it took.
double Time_Section(uint8_t c) {
  Clock::time_point t0 = Clock::now();
  CurrentSection = c;
  Load_Section();
  TopOffset = 0;
  CursorRow = 1;
  Draw_List();
  return Seconds_Since(t0);
}

// Runs the key loop over `presses` copies of one extended key; seconds per key.
double Time_Keys(uint8_t scan, int presses) {
  std::string keys;
  for (int i = 0; i < presses; i++) {
    keys += '\0';
    keys += static_cast<char>(scan);
  }
  Headless_Keys(keys);
  Clock::time_point t0 = Clock::now();
  try {
    Key_Loop();
  } catch (const HeadlessKeysExhausted&) {
  }
  return Seconds_Since(t0) / presses;
}

// Runs the key loop over `keys`, which hold `presses` key presses; seconds per press.
double Time_Key_String(const std::string& keys, int presses) {
  Headless_Keys(keys);
  Clock::time_point t0 = Clock::now();
  try {
    Key_Loop();
  } catch (const HeadlessKeysExhausted&) {
  }
  return Seconds_Since(t0) / presses;
}

// Writes the kill records at the positions again, as a Del wrote one before it synced
// (a seek and one write of the record, no sync); seconds per record.
double Time_Unsynced_Kills(const std::vector<uint32_t>& positions) {
  Clock::time_point t0 = Clock::now();
  for (uint32_t pos : positions) {
    uint8_t rec[256];
    uint32_t got = 0;
    Dos_Seek(DataFile, pos);
    Dos_Read(DataFile, rec, 1, got);
    for (int i = 1; i <= rec[0]; i++) rec[i] = 0xFF;
    Dos_Seek(DataFile, pos);
    Dos_Write(DataFile, rec, 1u + rec[0]);
  }
  return Seconds_Since(t0) / static_cast<double>(positions.size());
}

// Reads the bytes of the current list's range (first entry to the end of the last) in
// 64 KiB pieces: what any loader of the section must at least do. Seconds.
double Time_Plain_Read() {
  if (ListCount == 0) return 0;
  const uint32_t from = ListPositions[1], to = ListPositions[ListCount] + 64;
  static uint8_t buf[65536];
  Clock::time_point t0 = Clock::now();
  Dos_Seek(DataFile, from);
  for (uint32_t at = from; at < to;) {
    uint32_t n = to - at < sizeof buf ? to - at : static_cast<uint32_t>(sizeof buf), got = 0;
    Dos_Read(DataFile, buf, n, got);
    if (got == 0) break;
    at += got;
  }
  return Seconds_Since(t0);
}

// One find of the word, as Enter in the find prompt does it (the search and the bar
// moved, the window drawn). walk: the list searched by a walk instead of by halves.
double Time_Find(const char* word, bool walk) {
  const uint8_t section = CurrentSection;
  Clock::time_point t0 = Clock::now();
  if (walk) CurrentSection = '!';  // the unsorted section's walk over the same list
  int32_t e = Find_Entry(Text_Of(word));
  CurrentSection = section;
  List_Go_To(e, 1);
  return Seconds_Since(t0);
}

}  // namespace

// LEXIMEND's start-up and first screen, as Leximend_Run begins it.
int First_Screen(const char* dir) {
  setenv("KELVX", dir, 1);
  StopThrows = true;
  Start_Headless();
  Reset_Kit();
  try {
    Leximend_Start_Up();
    Cursor_Hidden();
    Draw_Main_Screen();
    Con_Window(ListWinX1, ListWinY1, ListWinX2, ListWinY2);
    Time_Section('A');
  } catch (const ProgramExit& e) {
    std::fprintf(stderr, "the editor stopped with exit code %d\n", e.Code);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--first-screen") return First_Screen(argv[2]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: editor_bench DICTIONARY_DIR [ROUNDS]\n"
                         "       editor_bench --first-screen DICTIONARY_DIR\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  setenv("KELVX", argv[1], 1);
  StopThrows = true;
  Start_Headless();
  Reset_Kit();
  const long rss_start = Peak_Rss_Kib();
  try {
    Leximend_Start_Up();
    Cursor_Hidden();
    Draw_Main_Screen();
    Con_Window(ListWinX1, ListWinY1, ListWinX2, ListWinY2);

    // Every section once (a warm-up of the file cache too), then the largest in rounds.
    std::string sections = "!";
    for (char c = 'A'; c <= 'Z'; c++) sections += c;
    uint8_t largest = 'A';
    int largest_count = -1;
    int cut = 0;
    double slowest = 0;
    uint8_t slowest_section = 'A';
    for (char c : sections) {
      double t = Time_Section(static_cast<uint8_t>(c));
      if (ListCut) cut++;
      if (ListCount > largest_count) {
        largest_count = ListCount;
        largest = static_cast<uint8_t>(c);
      }
      if (t > slowest) {
        slowest = t;
        slowest_section = static_cast<uint8_t>(c);
      }
    }
    std::vector<double> section_times;
    for (int r = 0; r < rounds; r++) section_times.push_back(Time_Section(largest));
    const long rss_loaded = Peak_Rss_Kib();

    // Down through the whole list (scrolling from row 8 on), then Up back to the top.
    const int presses = ListCount > 1 ? ListCount - 1 : 1;
    std::vector<double> down_times, up_times;
    for (int r = 0; r < rounds; r++) {
      Time_Section(largest);
      down_times.push_back(Time_Keys(80, presses));
      up_times.push_back(Time_Keys(72, presses));
    }

    // Section S, whole: load and draw, a PgDn, a find, against their baselines.
    std::vector<double> s_load, s_read, pgdn, down, find, walk;
    for (int r = 0; r < rounds; r++) {
      s_load.push_back(Time_Section('S'));
      s_read.push_back(Time_Plain_Read());
    }
    const int s_count = ListCount;
    const bool s_cut = ListCut;
    const int pages = ListCount / 8 > 1 ? ListCount / 8 - 1 : 1;
    for (int r = 0; r < rounds; r++) {
      Time_Section('S');
      pgdn.push_back(Time_Keys(81, pages));
      Time_Section('S');
      down.push_back(Time_Keys(80, 1000));
    }
    for (int r = 0; r < rounds; r++) {
      for (const char* w : {"SHEPHERD", "SAAB", "SZZZ", "SMITH"}) {
        find.push_back(Time_Find(w, false));
        walk.push_back(Time_Find(w, true));
      }
    }

    // Del on the data file on disk: each kill is written and synced before the next key
    // is read. A round kills the first 50 live words of section S (Del, then Down), less
    // the 50 Down keys alone; the baseline writes the same kill records again without a
    // sync, as a Del did before.
    constexpr int Kills = 50;
    std::string del_keys;
    for (int i = 0; i < Kills; i++) del_keys += std::string("\0S\0P", 4);
    std::vector<double> del_synced, del_unsynced;
    for (int r = 0; r < rounds; r++) {
      Time_Section('S');
      const double down_only = Time_Keys(80, Kills);
      Time_Section('S');
      std::vector<uint32_t> killed(ListPositions + 1, ListPositions + 1 + Kills);
      const double del_down = Time_Key_String(del_keys, Kills);
      del_synced.push_back(del_down - down_only);
      del_unsynced.push_back(Time_Unsynced_Kills(killed));
    }

    std::printf("LEXIMEND benchmark (headless console), median of %d rounds\n", rounds);
    std::printf("section \"S\": %d entries listed%s\n", s_count, s_cut ? " (cut)" : "");
    std::printf("  load and draw section S     %9.3f ms   baseline: plain read of its bytes "
                "%.3f ms (ratio %.1f)\n",
                Median(s_load) * 1e3, Median(s_read) * 1e3, Median(s_load) / Median(s_read));
    std::printf("  one PgDn key (key loop)     %9.2f us   baseline: one Down key %.2f us "
                "(ratio %.1f)\n",
                Median(pgdn) * 1e6, Median(down) * 1e6, Median(pgdn) / Median(down));
    std::printf("  one find (by halves)        %9.2f us   baseline: find by a walk %.2f us "
                "(ratio %.3f)\n",
                Median(find) * 1e6, Median(walk) * 1e6, Median(find) / Median(walk));
    std::printf("  one Del (key loop), synced  %9.3f ms   baseline: the same kill written "
                "without a sync %.2f us (ratio %.0f)\n",
                Median(del_synced) * 1e3, Median(del_unsynced) * 1e6,
                Median(del_synced) / Median(del_unsynced));
    std::printf("largest section \"%c\": %d entries listed (the list holds %d; %d sections "
                "reach that cut)\n",
                largest, largest_count, MaxListWords, cut);
    std::printf("  load and draw the section   %9.3f ms\n", Median(section_times) * 1e3);
    std::printf("  one Down key (key loop)     %9.2f us  (%d presses a round)\n",
                Median(down_times) * 1e6, presses);
    std::printf("  one Up key (key loop)       %9.2f us\n", Median(up_times) * 1e6);
    std::printf("slowest section in the first pass: \"%c\", %.3f ms\n", slowest_section,
                slowest * 1e3);
    std::printf("list table: room for %u entries, %zu bytes an entry; peak RSS %ld KiB at "
                "start, %ld KiB after loading the largest section\n",
                ListCapacity, sizeof(ListPositions[0]), rss_start, rss_loaded);
  } catch (const ProgramExit& e) {
    std::fprintf(stderr, "the editor stopped with exit code %d\n", e.Code);
    return 1;
  }
  return 0;
}
