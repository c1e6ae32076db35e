// The sorter's progress line: the texts of the rounds held back and written at most
// every ProgressEveryMs, so that a rebuild of a few milliseconds writes a handful of
// them instead of 17,576, while the line shows what it would show had all been written.
//
// Every text written is one the rounds write. Each begins with character 13 and
// overwrites the line from column 1; what a longer earlier text has beyond it stays
// visible. So the line after all the texts is, column by column, the latest text and
// beyond its end the latest longer one before it, and so on: writing just those, oldest
// first, leaves the line as it would stand after them all. The held texts are kept in
// that order: a new text drops every held one that it covers (no longer than itself).
// Once they are written, the line on the console is right, and only the texts that
// come afterwards are held.
#include <time.h>

#include <algorithm>
#include <cstring>

#include "common/runstop.h"
#include "sorter/lexorder.h"

int64_t Sorter_Clock_Ms() {
  if (Sorter.TestClockMs != nullptr) return Sorter.TestClockMs();
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

static void Hold(const uint8_t* ch, int len) {
  len = std::min<int>(len, sizeof Sorter.Held[0].Ch);
  while (Sorter.HeldCount > 0 && Sorter.Held[Sorter.HeldCount - 1].Len <= len) Sorter.HeldCount--;
  // Never full while percentages have at most five characters; if it were, the texts
  // go out early rather than one being lost.
  if (Sorter.HeldCount == MaxHeldProgress) Write_Held_Progress();
  HeldProgress& h = Sorter.Held[Sorter.HeldCount++];
  h.Len = static_cast<uint8_t>(len);
  std::memcpy(h.Ch, ch, static_cast<size_t>(len));
  Sorter.ProgressOpen = true;
}

// Character 13, " ■ Processing: " and a key of three letters.
static constexpr char ProgressHead[] = "\r \xFE Processing: ";
static constexpr int ProgressHeadLen = sizeof ProgressHead - 1;

void Hold_Progress(const Text& key) {
  uint8_t line[ProgressHeadLen + 3];
  std::memcpy(line, ProgressHead, ProgressHeadLen);
  std::memcpy(line + ProgressHeadLen, key.Ch, 3);
  Hold(line, sizeof line);
}

void Hold_Percentage(const Text& key, double pct) {
  Text line = Text_Of(ProgressHead) + Cut_Text(key, 3) + Text_Of(" (") + Real_Text(pct) +
              Text_Of("% Complete)");
  Hold(line.Ch, line.Len);
}

void Write_Held_Progress() {
  if (Sorter.HeldCount == 0) return;
  for (int i = 0; i < Sorter.HeldCount; i++) {
    Text t;
    t.Len = Sorter.Held[i].Len;
    std::memcpy(t.Ch, Sorter.Held[i].Ch, t.Len);
    Out_Text(t);
  }
  Sorter.HeldCount = 0;
  Sorter.ProgressWritten = true;
  Sorter.LastProgressMs = Sorter_Clock_Ms();
}

void Progress_Due(int64_t now_ms) {
  if (Sorter.HeldCount == 0) return;
  if (Sorter.ProgressWritten && now_ms - Sorter.LastProgressMs < ProgressEveryMs) return;
  Write_Held_Progress();
  Out_Flush();
}
