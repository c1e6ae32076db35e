// kxdict stats: the dictionary in figures, as a short table, each limit of the format
// beside its use; as a bar chart of the sections; or as one JSON object.
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/pair/names.h"
#include "tools/dictread.h"
#include "tools/kxdict.h"
#include "tools/verify.h"

static const char* const StatsHelp =
    "Usage: kxdict stats [--chart | --json]\n"
    "\n"
    "Writes a short table about the dictionary that KELVX.CFG names: its words (in\n"
    "the bucket area and in the unsorted area), killed records, buckets in use, the\n"
    "largest buckets and sections (A to Z by first letter, and ! for the unsorted\n"
    "area), and the sizes of KX_DIC.IDX and KX_DIC.DAT. A record cut short by the end\n"
    "of the file is counted as damaged, not as a word; of a data file larger than the\n"
    "2 GiB that data offsets reach, only those are read.\n"
    "\n"
    "Then each limit of the format beside its use, as 'USE of LIMIT PERCENT%', marked\n"
    "with ! at 90% and above: the records of the unsorted area against the 1500 a\n"
    "rebuild loads; the fullest buckets against the 3000 records a rebuild takes from\n"
    "one (1500 for a prefix with unsorted words, which count with it); the fullest\n"
    "sections, as LEXIMEND lists one, against its 65535 entries; KX_DIC.DAT against\n"
    "the 2 GiB (and 256 bytes) its offsets reach.\n"
    "\n"
    "  --chart   the words of each section A to Z as a bar chart as wide as the\n"
    "            terminal (COLUMNS, else the terminal of standard output, else 80);\n"
    "            block characters in a UTF-8 locale, else #\n"
    "  --json    all of it as one JSON object (the keys are in kxdict(1))\n"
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

constexpr int TopLimitCount = 3;
constexpr int MarkPercent = 90;

// One limit beside its use.
struct LimitUse {
  std::string Name;   // a bucket's key, a section's letter ("" for the others)
  uint64_t Use = 0;
  uint64_t Limit = 1;
  uint32_t BucketRecords = 0, UnsortedRecords = 0;  // a bucket's: its records and its unsorted ones
};
static uint64_t Percent(const LimitUse& l) { return l.Use * 100 / l.Limit; }
static bool Marked(const LimitUse& l) { return l.Use * 100 >= static_cast<uint64_t>(MarkPercent) * l.Limit; }

static std::string Limit_Value(const LimitUse& l) {
  char s[96];
  std::snprintf(s, sizeof s, "%10llu of %-10llu %4llu%%%s", static_cast<unsigned long long>(l.Use),
                static_cast<unsigned long long>(l.Limit), static_cast<unsigned long long>(Percent(l)),
                Marked(l) ? " !" : "");
  return s;
}

// The fullest of the limits, by share of its limit, then by use; equal ones in table order.
static std::vector<LimitUse> Fullest(std::vector<LimitUse> all) {
  std::stable_sort(all.begin(), all.end(), [](const LimitUse& a, const LimitUse& b) {
    // a.Use / a.Limit > b.Use / b.Limit, exactly.
    const unsigned __int128 x = static_cast<unsigned __int128>(a.Use) * b.Limit;
    const unsigned __int128 y = static_cast<unsigned __int128>(b.Use) * a.Limit;
    return x != y ? x > y : a.Use > b.Use;
  });
  std::vector<LimitUse> top;
  for (const LimitUse& l : all) {
    if (l.Use == 0 || top.size() == TopLimitCount) break;
    top.push_back(l);
  }
  return top;
}

// A JSON string: quotes, backslashes and control characters escaped; the bytes given are
// ASCII (keys, letters) or UTF-8.
static std::string Json_String(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", c);
      out += e;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
static std::string Json_Limit(const LimitUse& l, const char* name_key) {
  std::string s = "{";
  if (name_key != nullptr) s += Json_String(name_key) + ": " + Json_String(l.Name) + ", ";
  s += "\"use\": " + std::to_string(l.Use) + ", \"limit\": " + std::to_string(l.Limit) +
       ", \"percent\": " + std::to_string(Percent(l)) + ", \"marked\": " + (Marked(l) ? "true" : "false");
  if (name_key != nullptr && std::strcmp(name_key, "key") == 0) {
    s += ", \"bucket_records\": " + std::to_string(l.BucketRecords) +
         ", \"unsorted_records\": " + std::to_string(l.UnsortedRecords);
  }
  return s + "}";
}

// The width of the chart: COLUMNS when it is a positive number, else the width of the
// terminal standard output is, else 80.
static int Chart_Width() {
  if (const char* c = std::getenv("COLUMNS"); c != nullptr && *c != '\0') {
    char* end = nullptr;
    long n = std::strtol(c, &end, 10);
    if (*end == '\0' && n > 0 && n <= 10000) return static_cast<int>(n);
  }
  struct winsize ws {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG, as setlocale takes them) encodes
// characters in UTF-8: its codeset, as nl_langinfo names it.
static bool Locale_Is_Utf8() {
  const char* was = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = was != nullptr ? was : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* set = nl_langinfo(CODESET);
    utf8 = set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

// The sections A to Z as bars: "L " the bar, padded, " " the count right-aligned; every
// line width columns wide (the longest bar fills its room). In eighths of a column with
// U+2588 and U+2589..U+258F, or whole columns of # where the locale is not UTF-8; a
// section with words has a bar of one eighth (one #) at least.
static std::string Chart(const uint64_t counts[26], int width, bool utf8) {
  uint64_t most = 0;
  for (int i = 0; i < 26; i++) most = std::max(most, counts[i]);
  const int digits = static_cast<int>(std::to_string(most).size());
  const int room = std::max(1, width - 2 - 1 - digits);
  const uint64_t units = utf8 ? 8 : 1;
  std::string out;
  for (int i = 0; i < 26; i++) {
    uint64_t n = most == 0 ? 0 : counts[i] * static_cast<uint64_t>(room) * units / most;
    if (counts[i] > 0 && n == 0) n = 1;
    std::string line(1, static_cast<char>('A' + i));
    line += ' ';
    const uint64_t whole = n / units, part = n % units;
    for (uint64_t k = 0; k < whole; k++) line += utf8 ? "\u2588" : "#";
    if (part > 0) {
      // U+2590 - part: seven eighths (U+2589) down to one eighth (U+258F).
      const uint32_t cp = 0x2590 - static_cast<uint32_t>(part);
      line += static_cast<char>(0xE0 | (cp >> 12));
      line += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      line += static_cast<char>(0x80 | (cp & 0x3F));
    }
    const uint64_t used = whole + (part > 0 ? 1 : 0);
    line += std::string(static_cast<size_t>(room) - used, ' ');
    char c[32];
    std::snprintf(c, sizeof c, " %*llu\n", digits, static_cast<unsigned long long>(counts[i]));
    out += line + c;
  }
  return out;
}

int Kx_Stats(int argc, char** argv) {
  if (Kx_Wants_Help(argc, argv, StatsHelp)) return KxExitOk;
  bool chart = false, json = false;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--chart") {
      chart = true;
    } else if (a == "--json") {
      json = true;
    } else if (a[0] == '-') {
      return Kx_Usage_Error("stats", "unknown option '" + a + "'");
    } else {
      return Kx_Usage_Error("stats", "unexpected argument '" + a + "'");
    }
  }
  if (chart && json) return Kx_Usage_Error("stats", "--chart and --json cannot be given together");
  KxDictionary d;
  if (!Kx_Open_Dictionary("stats", d)) return KxExitUnreadable;
  if (d.DataSize < HeaderSize) {
    Kx_Close_Dictionary(d);
    Kx_Err("kxdict stats: KX_DIC.DAT is shorter than its 256-byte header\n");
    return KxExitUnreadable;
  }

  // Every figure: the rebuild's pass (which reads the data file once where its walks take
  // every record), what it meets of the limits, and the editor's section walks.
  PairLimitFigures f;
  const bool failed = !Kx_Limit_Figures("stats", d, f);
  Kx_Close_Dictionary(d);
  if (failed) return KxExitUnreadable;
  const uint64_t bucket_words = f.BucketWords, unsorted_words = f.UnsortedWords, killed = f.Killed,
                 damaged = f.Damaged;
  const std::vector<uint32_t>& buckets = f.WordsOfSlot;
  std::vector<uint32_t> sections(SectionCount, 0);
  for (int32_t s = 0; s < SlotCount; s++) sections[s / 676] += buckets[s];
  sections[SectionCount - 1] = static_cast<uint32_t>(unsorted_words);

  std::vector<std::string> bucket_names(SlotCount);
  uint32_t in_use = 0;
  for (int32_t s = 0; s < SlotCount; s++) {
    bucket_names[s] = Kx_Key_Of_Slot(s);
    if (buckets[s] > 0) in_use++;
  }
  std::vector<std::string> section_names(SectionCount);
  for (int i = 0; i < 26; i++) section_names[i] = std::string(1, static_cast<char>('A' + i));
  section_names[SectionCount - 1] = "!";

  LimitUse unsorted{"", f.UnsortedRecords, MaxExtra};
  std::vector<LimitUse> bucket_uses;
  for (int32_t s = 0; s < SlotCount; s++) {
    const uint32_t b = f.BucketCount[s], u = f.UnsortedCount[s];
    if (b == 0 && u == 0) continue;
    LimitUse l{Kx_Key_Of_Slot(s), b, MaxEntries, b, u};
    // A prefix with unsorted words: they count with its bucket's against MaxExtra.
    if (u > 0 && static_cast<uint64_t>(b + u) * MaxEntries > static_cast<uint64_t>(b) * MaxExtra) {
      l.Use = b + u;
      l.Limit = MaxExtra;
    }
    bucket_uses.push_back(l);
  }
  std::vector<LimitUse> section_uses;
  for (int i = 0; i < 26; i++) {
    section_uses.push_back({std::string(1, static_cast<char>('A' + i)), f.SectionWords[i], MaxListWords});
  }
  LimitUse data_file{"", d.DataFileSize, AddressableSize};
  const std::vector<LimitUse> top_buckets = Fullest(bucket_uses), top_sections = Fullest(section_uses);

  if (chart) {
    Kx_Out(Chart(f.SectionWords, Chart_Width(), Locale_Is_Utf8()));
    return KxExitOk;
  }
  if (json) {
    auto largest = [](const std::vector<uint32_t>& counts, const std::vector<std::string>& names, const char* key) {
      std::vector<std::pair<int64_t, size_t>> order;
      for (size_t i = 0; i < counts.size(); i++) {
        if (counts[i] > 0) order.push_back({-static_cast<int64_t>(counts[i]), i});
      }
      std::sort(order.begin(), order.end());
      std::string s = "[";
      for (size_t i = 0; i < order.size() && i < TopCount; i++) {
        s += std::string(i > 0 ? ", " : "") + "{" + Json_String(key) + ": " + Json_String(names[order[i].second]) +
             ", \"words\": " + std::to_string(counts[order[i].second]) + "}";
      }
      return s + "]";
    };
    auto list = [](const std::vector<LimitUse>& ls, const char* key) {
      std::string s = "[";
      for (size_t i = 0; i < ls.size(); i++) s += (i > 0 ? ", " : "") + Json_Limit(ls[i], key);
      return s + "]";
    };
    std::string j = "{\n";
    j += "  \"words\": " + std::to_string(bucket_words + unsorted_words) + ",\n";
    j += "  \"bucket_words\": " + std::to_string(bucket_words) + ",\n";
    j += "  \"unsorted_words\": " + std::to_string(unsorted_words) + ",\n";
    j += "  \"killed_records\": " + std::to_string(killed) + ",\n";
    j += "  \"damaged_records\": " + std::to_string(damaged) + ",\n";
    j += "  \"buckets_in_use\": " + std::to_string(in_use) + ",\n";
    j += "  \"slots\": " + std::to_string(SlotCount) + ",\n";
    j += "  \"largest_buckets\": " + largest(buckets, bucket_names, "key") + ",\n";
    j += "  \"largest_sections\": " + largest(sections, section_names, "section") + ",\n";
    j += "  \"index_bytes\": " + std::to_string(d.IndexFileSize) + ",\n";
    j += "  \"data_bytes\": " + std::to_string(d.DataFileSize) + ",\n";
    j += "  \"data_bytes_not_read\": " + std::to_string(d.DataFileSize - d.DataSize) + ",\n";
    j += "  \"sections\": {";
    for (int i = 0; i < 26; i++) {
      j += std::string(i > 0 ? ", " : "") + Json_String(std::string(1, static_cast<char>('A' + i))) + ": " +
           std::to_string(f.SectionWords[i]);
    }
    j += "},\n";
    j += "  \"limits\": {\n";
    j += "    \"mark_percent\": " + std::to_string(MarkPercent) + ",\n";
    j += "    \"unsorted_area\": " + Json_Limit(unsorted, nullptr) + ",\n";
    j += "    \"buckets\": " + list(top_buckets, "key") + ",\n";
    j += "    \"sections\": " + list(top_sections, "section") + ",\n";
    j += "    \"data_file\": " + Json_Limit(data_file, nullptr) + "\n";
    j += "  }\n}\n";
    Kx_Out(j);
    return KxExitOk;
  }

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
  out += "limits               use of limit (! at " + std::to_string(MarkPercent) + "% and above)\n";
  out += Row("  unsorted area", Limit_Value(unsorted));
  for (const LimitUse& l : top_buckets) {
    std::string v = Limit_Value(l);
    if (l.Limit == MaxExtra) {
      v += "  (" + std::to_string(l.BucketRecords) + " in the bucket, " + std::to_string(l.UnsortedRecords) +
           " unsorted)";
    }
    out += Row(("  bucket " + l.Name).c_str(), v);
  }
  for (const LimitUse& l : top_sections) out += Row(("  section " + l.Name).c_str(), Limit_Value(l));
  out += Row(("  " + std::string(DataName)).c_str(), Limit_Value(data_file));
  Kx_Out(out);
  return KxExitOk;
}
