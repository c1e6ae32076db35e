// kxdict stats: the dictionary in figures, as a short table.
#include <algorithm>
#include <cstdio>

#include "common/pair/names.h"
#include "tools/dictread.h"
#include "tools/kxdict.h"

static const char* const StatsHelp =
    "Usage: kxdict stats\n"
    "\n"
    "Writes a short table about the dictionary that KELVX.CFG names: its words (in the\n"
    "bucket area and in the unsorted area), killed records, buckets in use, the largest\n"
    "buckets and sections (A to Z by first letter, and ! for the unsorted area), and the\n"
    "sizes of KX_DIC.IDX and KX_DIC.DAT. A record cut short by the end of the file is\n"
    "counted as damaged, not as a word; of a data file larger than the 2 GiB that data\n"
    "offsets reach, only those are read.\n"
    "\n"
    "Exit status: 0 when the table was written, 2 when the dictionary cannot be read.\n";

constexpr int TopCount = 5;
constexpr int SectionCount = 27;  // A to Z, then "!"

static std::string Row(const char* label, const std::string& value) {
  char line[128];
  std::snprintf(line, sizeof line, "%-20s %s\n", label, value.c_str());
  return line;
}

static std::string Right(uint64_t n) {
  char s[32];
  std::snprintf(s, sizeof s, "%10llu", static_cast<unsigned long long>(n));
  return s;
}

// The names of the largest counts, "NAME count" each, largest first; equal counts in the
// order of the table.
static std::string Largest(const std::vector<uint32_t>& counts, const std::vector<std::string>& names) {
  // (minus the count, position): ascending order puts the largest first.
  std::vector<std::pair<int64_t, size_t>> order;
  for (size_t i = 0; i < counts.size(); i++) {
    if (counts[i] > 0) order.push_back({-static_cast<int64_t>(counts[i]), i});
  }
  std::sort(order.begin(), order.end());
  std::string s;
  for (size_t i = 0; i < order.size() && i < TopCount; i++) {
    if (i > 0) s += ", ";
    s += names[order[i].second] + " " + std::to_string(counts[order[i].second]);
  }
  return s.empty() ? "-" : s;
}

int Kx_Stats(int argc, char** argv) {
  if (Kx_Wants_Help(argc, argv, StatsHelp)) return KxExitOk;
  if (argc > 1) {
    if (argv[1][0] == '-') return Kx_Usage_Error("stats", std::string("unknown option '") + argv[1] + "'");
    return Kx_Usage_Error("stats", std::string("unexpected argument '") + argv[1] + "'");
  }
  KxDictionary d;
  if (!Kx_Open_Dictionary("stats", d)) return KxExitUnreadable;
  DataWindow data;
  Window_Of_File(data, d.Data, d.DataSize);
  if (data.Size < HeaderSize) {
    Kx_Close_Dictionary(d);
    Kx_Err("kxdict stats: KX_DIC.DAT is shorter than its 256-byte header\n");
    return KxExitUnreadable;
  }

  std::vector<uint32_t> buckets(SlotCount, 0);
  std::vector<uint32_t> sections(SectionCount, 0);
  uint64_t bucket_words = 0, unsorted_words = 0, killed = 0, damaged = 0;
  FileWalk w;
  File_Walk_Start(w, data, false);
  PairRecord r;
  while (File_Walk_Next(w, data, r)) {
    if (Record_Is_Cut(r)) {
      damaged++;
      continue;
    }
    if (!Record_Is_Live(r)) {
      killed += r.Count;
      continue;
    }
    if (w.InUnsorted) {
      unsorted_words++;
      sections[SectionCount - 1]++;
      continue;
    }
    bucket_words++;
    Text key = Prefix_Key(r.Word);
    if (!Key_Has_Slot(key)) continue;
    buckets[Prefix_Slot(key)]++;
    sections[key.Ch[0] - 'A']++;
  }
  bool failed = Kx_Data_Failed("stats", data);
  Kx_Close_Dictionary(d);
  if (failed) return KxExitUnreadable;

  std::vector<std::string> bucket_names(SlotCount);
  uint32_t in_use = 0;
  for (int32_t s = 0; s < SlotCount; s++) {
    bucket_names[s] = Kx_Key_Of_Slot(s);
    if (buckets[s] > 0) in_use++;
  }
  std::vector<std::string> section_names(SectionCount);
  for (int i = 0; i < 26; i++) section_names[i] = std::string(1, static_cast<char>('A' + i));
  section_names[SectionCount - 1] = "!";

  std::string out;
  out += Row("words", Right(bucket_words + unsorted_words));
  out += Row("  in the bucket area", Right(bucket_words));
  out += Row("  unsorted", Right(unsorted_words));
  out += Row("killed records", Right(killed));
  // Rows shown only for a damaged file.
  if (damaged > 0) out += Row("damaged records", Right(damaged) + "  (cut short by the end of the file)");
  out += Row("buckets in use", Right(in_use) + " of " + std::to_string(SlotCount));
  out += Row("largest buckets", Largest(buckets, bucket_names));
  out += Row("largest sections", Largest(sections, section_names));
  out += Row(IndexName, Right(d.IndexFileSize) + " bytes");
  out += Row(DataName, Right(d.DataFileSize) + " bytes");
  if (d.DataFileSize > d.DataSize) {
    out += Row("  not read", Right(d.DataFileSize - d.DataSize) + " bytes  (beyond the reach of 32-bit data offsets)");
  }
  Kx_Out(out);
  return KxExitOk;
}
