// LexOrder: the rebuild checked byte for byte, the console lines, Esc, the memory check,
// the table limits, the backups, and the timing report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <vector>
#include <algorithm>
#include <string>

#include "common/dict.h"
#include "sorter/lexorder.h"
#include "tests/dict_fixture.h"

using namespace dictfx;

namespace {

const std::string Long36 = "ZZZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFG";

// Killed records of n bytes in all.
std::string Filler(size_t n) {
  std::string s;
  while (n > 0) {
    size_t k = std::min<size_t>(n - 1, 255);
    if (n - (k + 1) == 1) k--;  // never leave room for a record of length 0 only
    s += Rec(Killed(k));
    n -= k + 1;
  }
  return s;
}

// A dictionary never rebuilt (marker header, so its unsorted area begins at 440061),
// with killed words inside buckets, a bucket of killed words only, duplicates, words of
// one and two letters, a word of 36 letters, and unsorted words with and without a
// bucket of their own. Killed records after the words of AAA fill the bucket area up
// to 440061.
DictImage Old_Dictionary(size_t filler = 0) {
  DictImage d;
  d.Pointer = "\x73\x0D\x0A\x1A";
  d.Bucket("AAA", {Rec("A"), Rec("AAA"), Filler(filler)});
  d.Bucket("ANA", {Rec("AN"), Rec("ANAL")});
  d.Bucket("ANT", {Rec("ANT"), Rec(Killed(4)), Rec("ANTS")});
  d.Bucket("CAT", {Rec(Killed(3)), Rec(Killed(5))});
  d.Bucket("ZZZ", {Rec("ZZZ"), Rec(Long36)});
  if (filler == 0) return Old_Dictionary(440061 - d.Data.size());
  d.Start_Unsorted();
  EXPECT_EQ(d.UnsortedStart, 440061);
  for (const char* w : {"ANT", "AB", "O'CLOCK", "ZZZ", "\xFF\xFF\xFF\xFF\xFF", "apple",
                        "ANTELOPE", "ANA", "BEE"}) {
    d.Raw(Rec(w));
  }
  return d;
}

DictImage Rebuilt_Dictionary() {
  DictImage e;
  e.Bucket("AAA", {Rec("A"), Rec("AAA")});
  e.Bucket("ABA", {Rec("AB")});
  e.Bucket("ANA", {Rec("AN"), Rec("ANA"), Rec("ANAL")});
  e.Bucket("ANT", {Rec("ANT"), Rec("ANT"), Rec("ANTELOPE"), Rec("ANTS")});
  e.Bucket("BEE", {Rec("BEE")});
  e.Index[Slot_Of("CAT")] = static_cast<int32_t>(e.Data.size());  // where ZZZ begins
  e.Bucket("ZZZ", {Rec("ZZZ"), Rec("ZZZ"), Rec(Long36.substr(0, 35))});
  e.Start_Unsorted();  // the words without a bucket, in the order they were read
  e.Raw(Rec("O'CLOCK") + Rec("apple"));
  return e;
}

std::string Start_Lines() {
  return " Kelvaxion LexOrder v1.00\n" + Rule() + "\n " + Square +
         " Press <esc> at any time to abort\n " + Square +
         " Working with KX_DIC.IDX and KX_DIC.DAT\n";
}

std::string Closing_Lines() {
  return " " + Square + " KX_DIC.DAT backed up to KX_DAT.BAK\n " + Square +
         " KX_DIC.IDX backed up to KX_IDX.BAK\n " + Square + " New dictionary datafiles created\n" +
         Rule() + "\n";
}

// The report line of n words, whatever the time taken: elapsed HH:MM:SS and a rate with
// one decimal.
bool Is_Report_Line(const std::string& line, int n) {
  std::regex form("\r " + Square + " " + std::to_string(n) +
                  " words processed in [0-9]{2}:[0-9]{2}:[0-9]{2} \\([0-9]+\\.[0-9] words/sec\\)\n");
  return std::regex_match(line, form);
}

// The rate of a report line: the figure before " words/sec)".
std::string Rate_Of(const std::string& report) {
  size_t end = report.rfind(" words/sec)");
  size_t start = report.rfind('(', end);
  if (end == std::string::npos || start == std::string::npos) return "";
  return report.substr(start + 1, end - start - 1);
}

// Clocks for the runs: one that stands still, and one that moves on a millisecond with
// every prefix (the prefix the rounds are at, 17576 once they are over).
int64_t Standing_Clock() { return 1000; }
int64_t Prefix_Clock() {
  return static_cast<int64_t>(Sorter.C1 - 1) * 676 + (Sorter.C2 - 1) * 26 + (Sorter.C3 - 1);
}

int Slot_Of_Key(const std::string& key) { return (key[0] - 'A') * 676 + (key[1] - 'A') * 26 + (key[2] - 'A'); }

class LexOrderRun : public SorterFixture {
 protected:
  void Expect_Rebuilt_As(const DictImage& old, const DictImage& want) {
    Install(old);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Dict("KX_DIC.IDX"), want.Idx());
    EXPECT_EQ(Dict("KX_DIC.DAT"), want.Dat());
  }
};

TEST_F(LexOrderRun, RebuildsTheDictionaryByteForByte) {
  DictImage old = Old_Dictionary();
  Install(old);
  ClockMs = Standing_Clock;
  ASSERT_EQ(Run(), 0);
  DictImage want = Rebuilt_Dictionary();
  EXPECT_EQ(Dict("KX_DIC.IDX"), want.Idx());
  EXPECT_EQ(Dict("KX_DIC.DAT"), want.Dat());
  EXPECT_EQ(Dict("KX_IDX.BAK"), old.Idx());
  EXPECT_EQ(Dict("KX_DAT.BAK"), old.Dat());
  EXPECT_FALSE(In_Work("$KX_DIC.IDX"));
  EXPECT_FALSE(In_Work("$KX_DIC.DAT"));
  EXPECT_FALSE(In_Dict("$KX_DIC.IDX"));
  EXPECT_FALSE(In_Dict("$KX_DIC.DAT"));

  // The console: start lines, the first progress text and, on a clock that stands still,
  // the latest before the report; the report, the closing lines.
  std::string head = Start_Lines() + Progress("AAA") + Progress("ZZZ");
  ASSERT_EQ(Out.substr(0, head.size()), head);
  std::string tail = Out.substr(head.size());
  size_t report_end = tail.find('\n') + 1;
  EXPECT_TRUE(Is_Report_Line(tail.substr(0, report_end), 16)) << tail;
  // A run far shorter than a hundredth of a second still has a rate.
  EXPECT_NE(Rate_Of(tail.substr(0, report_end)), "0.0") << tail;
  EXPECT_EQ(tail.substr(report_end), Closing_Lines());
}

}  // namespace

namespace {

// A dictionary with n words in bucket AAA ("AAA" and four letters each, 8 bytes a record)
// followed by m words in bucket AAB, and no unsorted words.
DictImage Counted_Dictionary(int n, int m) {
  DictImage d;
  auto word = [](const char* key, int i) {
    std::string w = key;
    for (int k = 0; k < 4; k++, i /= 26) w += static_cast<char>('A' + i % 26);
    return w;
  };
  d.Index[Slot_Of("AAA")] = 0;
  for (int i = 0; i < n; i++) d.Raw(Rec(word("AAA", i)));
  d.Index[Slot_Of("AAB")] = static_cast<int32_t>(d.Data.size());
  for (int i = 0; i < m; i++) d.Raw(Rec(word("AAB", i)));
  return d;
}

// Every progress text that the rounds write, in order, for Counted_Dictionary(1000, 1500):
// one per prefix, and after those of AAA and AAB the share of the old file read. The
// 1000th word is written with bucket AAA, whose walk read one record of AAB to find its
// end; the 2000th with AAB, whose walk ran to the end of the file.
std::vector<std::string> Counted_Progress_Texts() {
  double size = 256.0 + 2500 * 8;
  char first[64], second[64];
  std::snprintf(first, sizeof first, "%.1f", (256.0 + 1001 * 8) * 100 / size);
  std::snprintf(second, sizeof second, "%.1f", size * 100 / size);
  std::vector<std::string> texts;
  for (char a = 'A'; a <= 'Z'; a++)
    for (char b = 'A'; b <= 'Z'; b++)
      for (char c = 'A'; c <= 'Z'; c++) {
        std::string key{a, b, c};
        texts.push_back(Progress(key));
        if (key == "AAA") texts.push_back(Progress(key) + " (" + first + "% Complete)");
        if (key == "AAB") texts.push_back(Progress(key) + " (" + second + "% Complete)");
      }
  return texts;
}

// The progress texts of a run's console output, each with its character 13: those
// between the start lines and the next text that is not progress.
std::vector<std::string> Progress_Texts_Of(const std::string& out, size_t* end = nullptr) {
  std::vector<std::string> texts;
  size_t at = Start_Lines().size();
  const std::string head = "\r " + Square + " Processing: ";
  while (out.compare(at, head.size(), head) == 0) {
    size_t next = out.find_first_of("\r\n", at + 1);
    if (next == std::string::npos) next = out.size();
    texts.push_back(out.substr(at, next - at));
    at = next;
  }
  if (end != nullptr) *end = at;
  return texts;
}

// A console line after a text that begins with character 13: the text over the line's
// first columns, what the line had beyond them still there.
std::string Over(std::string line, const std::string& text) {
  std::string t = text.substr(1);
  if (line.size() < t.size()) line.resize(t.size());
  line.replace(0, t.size(), t);
  return line;
}

TEST_F(LexOrderRun, EveryThousandthWordShowsTheShareOfTheOldFileRead) {
  DictImage old = Counted_Dictionary(1000, 1500);
  Install(old);
  ClockMs = Prefix_Clock;
  ASSERT_EQ(Run(), 0);
  std::vector<std::string> all = Counted_Progress_Texts();
  size_t first = Out.find(all[1]), second = Out.find(all[3]);
  EXPECT_NE(first, std::string::npos) << all[1];
  EXPECT_NE(second, std::string::npos) << all[3];
  EXPECT_LT(first, second);
}

// The progress texts go out at most every 40 ms (here a millisecond is a prefix), the
// latest always before other output. Each one written is one the rounds write, in their
// order, and after each the line shows what it would show had every text been written:
// a shorter text leaves the end of the longer one before it in view, so that longer
// one is written first when it has not been yet.
std::vector<std::pair<size_t, int64_t>> ClockLog;
std::string* ClockOut = nullptr;
int64_t Logged_Prefix_Clock() {
  int64_t now = Prefix_Clock();
  ClockLog.emplace_back(ClockOut->size(), now);
  return now;
}

TEST_F(LexOrderRun, ProgressIsWrittenEvery40MsAndShowsWhatEveryTextWouldShow) {
  Install(Counted_Dictionary(1000, 1500));
  ClockLog.clear();
  ClockOut = &Out;
  ClockMs = Logged_Prefix_Clock;
  ASSERT_EQ(Run(), 0);
  size_t end = 0;
  std::vector<std::string> written = Progress_Texts_Of(Out, &end);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(Out.compare(end, 2 + Square.size() + 5, "\r " + Square + " 2500"), 0)
      << "the report follows the progress texts";
  std::vector<std::string> all = Counted_Progress_Texts();
  EXPECT_LT(written.size(), 17576 / 40 + 10);
  EXPECT_EQ(written.back(), Progress("ZZZ"));

  // One of the rounds' texts, in their order; the line as every text would leave it.
  size_t j = 0;
  std::string line_all, line_written;
  for (const std::string& t : written) {
    while (j < all.size() && all[j] != t) line_all = Over(line_all, all[j++]);
    ASSERT_LT(j, all.size()) << "not a text of the rounds, or out of their order: " << t;
    line_all = Over(line_all, all[j++]);
    line_written = Over(line_written, t);
    EXPECT_EQ(line_written, line_all) << "after " << t;
  }
  while (j < all.size()) line_all = Over(line_all, all[j++]);
  EXPECT_EQ(line_written, line_all) << "before the report";

  // When each was written: at the last clock reading before it. Texts written together
  // are one burst; each burst but the last (the one the report brings out) comes 40 ms
  // or more after the one before, and not much later (the clock is read every few
  // prefixes).
  std::vector<int64_t> bursts;
  size_t at = Start_Lines().size();
  for (const std::string& t : written) {
    int64_t when = -1;
    for (const auto& [size, now] : ClockLog) {
      if (size <= at) when = now;
    }
    if (bursts.empty() || bursts.back() != when) bursts.push_back(when);
    at += t.size();
  }
  ASSERT_GE(bursts.size(), 3u);
  EXPECT_EQ(bursts[0], 0) << "the first text at once";
  for (size_t i = 1; i + 1 < bursts.size(); i++) {
    EXPECT_GE(bursts[i] - bursts[i - 1], ProgressEveryMs) << i;
    EXPECT_LE(bursts[i] - bursts[i - 1], ProgressEveryMs + 2 * ClockEveryPrefixes) << i;
  }
  // A run whose output goes to a terminal writes a few of the 17,576 texts of the rounds:
  // the start lines, the texts and the closing lines come to little.
  EXPECT_LT(Out.size(), 20000u);
  ClockOut = nullptr;
}

// Any other output brings the latest progress text out first: a stop at a later prefix
// follows that prefix's text, on a clock that stands still since the first.
TEST_F(LexOrderRun, TheLatestProgressTextComesBeforeAStop) {
  DictImage old;
  old.Bucket("AAA", {Rec("A")});
  old.Index[Slot_Of("QUA")] = static_cast<int32_t>(old.Data.size());
  for (int i = 0; i < 3001; i++) old.Raw(Rec("QUA" + std::to_string(i)));
  Install(old);
  ClockMs = Standing_Clock;
  EXPECT_EQ(Run(), 1);  // the overflow stops the rebuild
  EXPECT_EQ(Out, Start_Lines() + Progress("AAA") + Progress("QUA") + "\n\a " + Square +
                     " ERROR: Overflow [HS>MaxEntries: 3001>3000]\n" + Rule() + "\n");
}

// One key is read at each look at the keyboard: the first at the first prefix, then at
// most every few milliseconds. Keys still waiting when the rounds are over are read
// before the pairs change places, and an Esc among them ends the run too.
TEST_F(LexOrderRun, EscEndsTheRunAfterThatPrefixAndDeletesTheTemporaries) {
  DictImage old = Old_Dictionary();
  struct Case { const char* what; int64_t (*clock)(); const char* keys; };
  const Case cases[] = {
      // x is read at AAA and ignored; the clock stands, so Esc waits for the end.
      {"Esc read after the rounds", Standing_Clock, "x\x1b"},
      // A millisecond a prefix: each x at a look, Esc at the third, during the rounds.
      {"Esc read at a prefix", Prefix_Clock, "xx\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install(old);
    Keys(c.keys);
    ClockMs = c.clock;
    EXPECT_EQ(Run(), 1);  // Esc: nothing rebuilt
    const std::string end = "\n " + Square + " Program Terminated.\n" + Rule() + "\n";
    std::vector<std::string> texts = Progress_Texts_Of(Out);
    ASSERT_EQ(texts.size(), 2u) << Out;
    EXPECT_EQ(texts[0], Progress("AAA"));
    EXPECT_EQ(Out, Start_Lines() + texts[0] + texts[1] + end);
    int at = Slot_Of_Key(texts[1].substr(texts[1].size() - 3));
    if (c.clock == Standing_Clock) {
      EXPECT_EQ(texts[1], Progress("ZZZ"));
    } else {
      EXPECT_GE(at, 2 * KeyLookEveryMs) << "three looks, each a few milliseconds after the last";
      EXPECT_LT(at, 200) << "Esc was read during the rounds";
    }
    EXPECT_EQ(Dict("KX_DIC.IDX"), old.Idx());
    EXPECT_EQ(Dict("KX_DIC.DAT"), old.Dat());
    EXPECT_TRUE(fs::is_empty(WorkDir));
    EXPECT_FALSE(In_Dict("KX_IDX.BAK"));
    EXPECT_FALSE(In_Dict("$KX_DIC.IDX"));
    EXPECT_FALSE(In_Dict("$KX_DIC.DAT"));
  }
}

TEST_F(LexOrderRun, OtherKeysHaveNoEffect) {
  Install(Old_Dictionary());
  Keys("abc\r\x03 q");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Dict("KX_DIC.IDX"), Rebuilt_Dictionary().Idx());
  EXPECT_EQ(Dict("KX_DIC.DAT"), Rebuilt_Dictionary().Dat());
}

// The program itself, with Esc waiting on its standard input.
TEST_F(LexOrderRun, EscThroughStandardInputOfTheProgram) {
  DictImage old = Old_Dictionary();
  Install(old);
  std::string cmd = "printf '\\033' | " + std::string(KX_BINARY_DIR) + "/sorter/LexOrder";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(out, Start_Lines() + Progress("AAA") + "\n " + Square + " Program Terminated.\n" +
                     Rule() + "\n");
  EXPECT_EQ(Dict("KX_DIC.DAT"), old.Dat());
  EXPECT_TRUE(fs::is_empty(WorkDir));
}

// The program on a terminal (a pseudo-terminal made by script), under strace: the
// keyboard is asked at most at every ClockEveryPrefixes-th prefix, not at each of the
// 17,576, and progress goes out in as few writes, a few texts each; the run completes.
TEST_F(LexOrderRun, OnATerminalTheKeyboardAndTheConsoleAreNotAskedAtEveryPrefix) {
  if (std::system("script -qc true /dev/null </dev/null >/dev/null 2>&1") != 0 ||
      std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no script or no strace that can trace here";
  }
  Install(Old_Dictionary());
  fs::path counts = Root / "strace.txt", out = Root / "out.txt";
  std::string cmd = "ASAN_OPTIONS=detect_leaks=0 script -qc \"strace -c -e trace=poll,ppoll,write -o " +
                    counts.string() + " " + std::string(KX_BINARY_DIR) + "/sorter/LexOrder\" /dev/null </dev/null >" +
                    out.string() + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << Read_File(out);
  EXPECT_NE(Read_File(out).find("New dictionary datafiles created"), std::string::npos) << Read_File(out);
  EXPECT_EQ(Dict("KX_DIC.DAT"), Rebuilt_Dictionary().Dat());
  // strace -c: "% time  seconds  usecs/call  calls  [errors]  syscall".
  auto calls = [&](const std::string& name) {
    std::istringstream in(Read_File(counts));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::vector<std::string> w;
      for (std::string x; f >> x;) w.push_back(x);
      if (w.size() >= 5 && w.back() == name) return std::stol(w[3]);
    }
    return 0L;
  };
  const long bound = SlotCount / ClockEveryPrefixes + 8;
  EXPECT_GT(calls("poll") + calls("ppoll"), 0) << Read_File(counts);
  EXPECT_LE(calls("poll") + calls("ppoll"), bound) << Read_File(counts);
  EXPECT_LE(calls("write"), bound + 16) << Read_File(counts);
  // At most two progress texts of about 40 bytes a write, not every text of the rounds
  // (370 KB).
  EXPECT_LT(fs::file_size(out), static_cast<uintmax_t>(bound) * 2 * 40 + 4096);
}

// Ctrl-C, or a signal that ends the process, while the old pair becomes the backups and
// the new pair takes its place: the program ends only once the new pair is complete. The
// program runs under strace, which sends the signal as the chosen rename is made (the
// old index, the old data file, the new index, the new data file, in that order).
TEST_F(LexOrderRun, SignalDuringTheExchangeOfThePairsWaitsForTheNewPair) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no strace that can trace here";
  }
  struct Case { const char* signal; int rename; };
  const Case cases[] = {{"SIGINT", 1}, {"SIGTERM", 2}, {"SIGHUP", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    fs::remove_all(DictDir);
    fs::create_directories(DictDir);
    DictImage old = Old_Dictionary();
    Install(old);
    fs::path out = Root / "out.txt";
    std::string cmd = "ASAN_OPTIONS=detect_leaks=0 strace -o /dev/null -e trace=renameat2 -e inject=renameat2:signal=" +
                      std::string(c.signal) + ":when=" + std::to_string(c.rename) + " " +
                      std::string(KX_BINARY_DIR) + "/sorter/LexOrder </dev/null >" + out.string() + " 2>&1";
    std::system(cmd.c_str());
    // The signal ended the run before its report.
    EXPECT_EQ(Read_File(out).find("New dictionary datafiles created"), std::string::npos);
    ASSERT_TRUE(In_Dict("KX_DIC.IDX") && In_Dict("KX_DIC.DAT"));
    EXPECT_EQ(Dict("KX_DIC.IDX"), Rebuilt_Dictionary().Idx());
    EXPECT_EQ(Dict("KX_DIC.DAT"), Rebuilt_Dictionary().Dat());
    EXPECT_EQ(Dict("KX_IDX.BAK"), old.Idx());
    EXPECT_EQ(Dict("KX_DAT.BAK"), old.Dat());
  }
}

TEST_F(LexOrderRun, TooLittleMemoryStopsBeforeTheRounds) {
  DictImage old = Old_Dictionary();
  Install(old);
  for (int64_t free_bytes : {int64_t{0}, int64_t{161999}}) {
    Reset_Sorter();
    Out.clear();
    int code;
    try {
      Sorter.KeyFd = -1;
      Sorter.TestFreeMemory = free_bytes;
      code = LexOrder_Main();
    } catch (const ProgramExit& e) {
      code = e.Code;
    }
    Reset_Sorter();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(Out, Start_Lines() + " " + Square + " Insufficient memory:\n " + Square +
                       " 162000 required, " + std::to_string(free_bytes) + " available.\n" +
                       Rule() + "\n");
    EXPECT_EQ(Dict("KX_DIC.DAT"), old.Dat());
    EXPECT_FALSE(In_Dict("KX_IDX.BAK"));
  }
}

TEST_F(LexOrderRun, JustEnoughMemoryIsEnough) {
  Install(Old_Dictionary());
  Reset_Sorter();
  Sorter.KeyFd = -1;
  Sorter.TestFreeMemory = MinFreeMemory;
  EXPECT_EQ(LexOrder_Main(), 0);
  EXPECT_EQ(Dict("KX_DIC.DAT"), Rebuilt_Dictionary().Dat());
}

// The table limits, on both sides: the stop names the limit, the old pair stays.
TEST_F(LexOrderRun, TableLimits) {
  struct Case {
    const char* what;
    int bucket, killed, unsorted_same, unsorted_other;
    const char* stop;  // nullptr: the run completes
    const char* at;    // the progress text the stop follows
    // Records of length 0: after the first word of the bucket, at the start of the
    // unsorted area. They count like killed records and end no walk.
    int empty_bucket = 0, empty_unsorted = 0;
  };
  const Case cases[] = {
      {"3000 gathered", 2999, 1, 0, 0, nullptr, nullptr},
      {"3001 gathered, killed ones included", 2999, 2, 0, 0, "MaxEntries: 3001>3000]", "AAA"},
      {"1500 unsorted", 1, 0, 0, 1500, nullptr, nullptr},
      {"1501 unsorted", 1, 0, 0, 1501, "MaxExtra: 1501>1500]", nullptr},
      {"1500 with the unsorted words of the prefix", 1400, 0, 100, 0, nullptr, nullptr},
      {"1501 with the unsorted words of the prefix", 1400, 0, 101, 0, "MaxExtra: 1501>1500]", "AAA"},
      // The limit counts the whole prefix: a bucket already above it stops at its first
      // unsorted word, with the count reached.
      {"1600 in the bucket and one unsorted word", 1600, 0, 1, 0, "MaxExtra: 1601>1500]", "AAA"},
      {"3000 gathered, one of length 0", 2999, 0, 0, 0, nullptr, nullptr, 1, 0},
      {"3001 gathered, one of length 0 included", 2999, 1, 0, 0, "MaxEntries: 3001>3000]", "AAA", 1, 0},
      {"1500 unsorted, one of length 0", 1, 0, 0, 1499, nullptr, nullptr, 0, 1},
      {"1501 unsorted, one of length 0 included", 1, 0, 0, 1500, "MaxExtra: 1501>1500]", nullptr, 0, 1},
      // Its empty word would pad to the key AAA; a killed record belongs to no prefix.
      {"1500 in the bucket and an unsorted record of length 0", 1500, 0, 0, 0, nullptr, nullptr, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(DictDir);
    fs::create_directories(DictDir);
    DictImage old;  // (an empty bucket area would read as the marker value 0)
    old.Index[0] = 0;
    for (int i = 0; i < c.bucket; i++) {
      old.Raw(Rec("AAA" + std::to_string(i)));
      if (i == 0) old.Raw(std::string(c.empty_bucket, '\0'));
    }
    for (int i = 0; i < c.killed; i++) old.Raw(Rec(Killed(4)));
    old.Start_Unsorted();
    old.Raw(std::string(c.empty_unsorted, '\0'));
    for (int i = 0; i < c.unsorted_same; i++) old.Raw(Rec("AAAU" + std::to_string(i)));
    for (int i = 0; i < c.unsorted_other; i++) old.Raw(Rec("ZZZ" + std::to_string(i)));
    Install(old);
    int code = Run();
    EXPECT_EQ(code, c.stop == nullptr ? 0 : 1);  // an overflow: nothing rebuilt
    if (c.stop == nullptr) {
      EXPECT_NE(Out.find("New dictionary datafiles created"), std::string::npos);
      // Every live word written, the ones behind a record of length 0 too.
      int live = c.bucket + c.unsorted_same + c.unsorted_other;
      EXPECT_NE(Out.find(" " + std::to_string(live) + " words processed in "), std::string::npos);
      continue;
    }
    std::string before = Start_Lines() + (c.at != nullptr ? Progress(c.at) : "");
    EXPECT_EQ(Out, before + "\n\a " + Square + " ERROR: Overflow [HS>" + c.stop + "\n" + Rule() + "\n");
    EXPECT_EQ(Dict("KX_DIC.IDX"), old.Idx());
    EXPECT_EQ(Dict("KX_DIC.DAT"), old.Dat());
    EXPECT_FALSE(In_Dict("KX_IDX.BAK"));
  }
}

// A second run finds a rebuilt dictionary: it writes the same data file again, and the
// backups are replaced by the first run's result. The slot whose bucket had only killed
// words named the next bucket; now it finds no record of its key there and holds -1.
TEST_F(LexOrderRun, RebuildingARebuiltDictionaryReplacesTheBackups) {
  Install(Old_Dictionary());
  ASSERT_EQ(Run(), 0);
  std::string idx = Dict("KX_DIC.IDX"), dat = Dict("KX_DIC.DAT");
  ASSERT_EQ(Run(), 0);
  DictImage want = Rebuilt_Dictionary();
  want.Index[Slot_Of("CAT")] = -1;
  EXPECT_EQ(Dict("KX_DIC.IDX"), want.Idx());
  EXPECT_EQ(Dict("KX_DIC.DAT"), dat);
  EXPECT_EQ(Dict("KX_IDX.BAK"), idx);
  EXPECT_EQ(Dict("KX_DAT.BAK"), dat);
}

// The order of a bucket is the order of the full exchange sort of its words: ascending by
// unsigned character codes, the shorter first on a common beginning, equal words kept.
std::vector<std::string> Exchange_Sorted(std::vector<std::string> e) {
  auto greater = [](const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
      if (a[i] != b[i]) return static_cast<uint8_t>(a[i]) > static_cast<uint8_t>(b[i]);
    }
    return a.size() > b.size();
  };
  for (size_t j = 0; j < e.size(); j++)
    for (size_t i = 0; i < e.size(); i++)
      if (greater(e[i], e[j])) std::swap(e[i], e[j]);
  return e;
}

TEST_F(LexOrderRun, BucketOrderIsTheExchangeSortOrder) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const std::string alphabet = std::string("ABQUZ'-") + "\x80\xE9\xFE";
  auto word = [&]() {
    std::string w = "QUA";
    for (uint32_t k = next(8); k > 0; k--) w += alphabet[next(static_cast<uint32_t>(alphabet.size()))];
    return w;
  };
  struct Case { const char* what; int bucket; bool bucket_sorted; int unsorted; };
  const Case cases[] = {
      {"sorted bucket, unsorted words merged in", 600, true, 150},
      {"bucket out of order", 600, false, 150},
      {"unsorted words only", 0, true, 700},
      {"bucket in reverse order, no unsorted words", 1000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> bucket, unsorted;
    for (int i = 0; i < c.bucket; i++) bucket.push_back(i % 50 == 7 ? Killed(5) : word());
    std::sort(bucket.begin(), bucket.end());  // bytes as unsigned: the order of a bucket
    if (!c.bucket_sorted) std::reverse(bucket.begin(), bucket.end());
    for (int i = 0; i < c.unsorted; i++) unsorted.push_back(i % 3 == 0 && i > 0 ? unsorted[i / 2] : word());
    DictImage old;
    old.Bucket("AAA", {Rec("A")});
    old.Index[Slot_Of("QUA")] = static_cast<int32_t>(old.Data.size());
    for (const std::string& w : bucket) old.Raw(Rec(w));
    old.Start_Unsorted();
    for (const std::string& w : unsorted) old.Raw(Rec(w));
    std::vector<std::string> live;
    for (const std::string& w : bucket) {
      if (w != Killed(5)) live.push_back(w);
    }
    live.insert(live.end(), unsorted.begin(), unsorted.end());
    DictImage want;
    want.Bucket("AAA", {Rec("A")});
    want.Index[Slot_Of("QUA")] = static_cast<int32_t>(want.Data.size());
    for (const std::string& w : Exchange_Sorted(live)) want.Raw(Rec(w));
    fs::remove_all(DictDir);
    fs::create_directories(DictDir);
    Expect_Rebuilt_As(old, want);
  }
}

// Run from the dictionary directory itself: the temporaries are made there.
TEST_F(LexOrderRun, RunInTheDictionaryDirectory) {
  Install(Old_Dictionary());
  fs::current_path(DictDir);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Dict("KX_DIC.DAT"), Rebuilt_Dictionary().Dat());
  EXPECT_FALSE(In_Dict("$KX_DIC.IDX"));
  EXPECT_FALSE(In_Dict("$KX_DIC.DAT"));
}

// A dictionary whose rebuild leaves the unsorted area empty: UnsortedPointer is the size
// of the data area, and an index of 70304 bytes.
TEST_F(LexOrderRun, WithoutWordsOutsideBucketsTheUnsortedAreaIsEmpty) {
  DictImage old;
  old.Bucket("ANT", {Rec("ANTS"), Rec(Killed(3)), Rec("ANT")});
  old.Start_Unsorted();
  old.Raw(Rec("ANTE"));
  Install(old);
  ASSERT_EQ(Run(), 0);
  std::string dat = Dict("KX_DIC.DAT");
  EXPECT_EQ(Get_Le32(dat, 252), static_cast<int32_t>(dat.size()) - 256);
  EXPECT_EQ(Dict("KX_DIC.IDX").size(), 70304u);
  EXPECT_NE(Out.find(" 3 words processed in "), std::string::npos);
}

// An unsorted area that would begin at data offset 0 (no word in any bucket) would store
// the marker value 0, which reads back as 440061: the words there, and the words added
// to it later, would be lost by the next rebuild. One killed record moves it on.
TEST_F(LexOrderRun, AnEmptyBucketAreaKeepsTheUnsortedAreaReadable) {
  DictImage old;
  old.Bucket("ANT", {Rec(Killed(3))});
  old.Start_Unsorted();
  old.Raw(Rec("O'NEIL"));
  Install(old);
  ASSERT_EQ(Run(), 0);
  std::string dat = Dict("KX_DIC.DAT");
  EXPECT_EQ(Get_Le32(dat, 252), 2);
  EXPECT_EQ(dat.substr(256), Rec(Killed(1)) + Rec("O'NEIL"));
  ASSERT_EQ(Run(), 0) << "a second rebuild";
  EXPECT_EQ(Dict("KX_DIC.DAT"), dat);

  // An empty dictionary: a word the editor appends afterwards reaches its bucket.
  DictImage empty;
  empty.Header = dat.substr(0, 252);
  Install(empty);
  ASSERT_EQ(Run(), 0);
  dat = Dict("KX_DIC.DAT");
  EXPECT_EQ(Get_Le32(dat, 252), 2);
  Write_File(DictDir / "KX_DIC.DAT", dat + Rec("ANT"));
  ASSERT_EQ(Run(), 0);
  dat = Dict("KX_DIC.DAT");
  EXPECT_EQ(dat.substr(256), Rec("ANT"));
  EXPECT_EQ(Get_Le32(Dict("KX_DIC.IDX"), 4 * Slot_Of("ANT")), 0);
}

// ---------------------------------------------------------------------------------
// Timing report

TEST(SorterTiming, TwoDigits) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {{"7", "07"}, {"12", "12"}, {"123", "23"}, {"", ""}, {"-5", "-5"}};
  for (const Case& c : cases) EXPECT_EQ(Text_Bytes(Two_Digits(Text_Of(c.in))), c.out) << c.in;
}

TEST(SorterTiming, FormatElapsedDropsFractionsAndKeepsTwoDigitsOfHours) {
  struct Case { double t; const char* text; };
  const Case cases[] = {
      {0, "00:00:00"},     {59.99, "00:00:59"}, {60, "00:01:00"},       {83, "00:01:23"},
      {3661.5, "01:01:01"}, {36000, "10:00:00"}, {86399.99, "23:59:59"}, {360000, "00:00:00"},
      {1e12, "77:46:40"},  // far beyond a day: only the last two digits of the hours
  };
  for (const Case& c : cases) EXPECT_EQ(Text_Bytes(Format_Elapsed(c.t)), c.text) << c.t;
}

// The time text from the time of day, the rate from the fine clock: a run within one
// hundredth of a second shows 00:00:00 and its true rate.
TEST(SorterTiming, ReportLine) {
  struct Case { int32_t words; double for_text, for_rate; const char* tail; };
  const Case cases[] = {
      {45678, 83, 83, "45678 words processed in 00:01:23 (550.3 words/sec)"},
      {1, 2, 2, "1 words processed in 00:00:02 (0.5 words/sec)"},
      {16, 0, 0.0025, "16 words processed in 00:00:00 (6400.0 words/sec)"},
      {102000, 0.03, 0.0347, "102000 words processed in 00:00:00 (2939481.3 words/sec)"},
      {0, 0, 0.004, "0 words processed in 00:00:00 (0.0 words/sec)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text_Bytes(Report_Line(c.words, c.for_text, c.for_rate)), std::string("\r \xFE ") + c.tail);
  }
}

TEST(SorterTiming, TheRateTimeIsNeverZero) {
  double start = Fine_Clock();
  EXPECT_GT(Rate_Seconds(start), 0);
  EXPECT_GT(Rate_Seconds(start + 10), 0) << "a clock read after the end";
  EXPECT_LT(Rate_Seconds(start), 1);
}

TEST(SorterTiming, ClockAndMidnight) {
  double now = Time_Of_Day();
  EXPECT_GE(now, 0);
  EXPECT_LT(now, 86400);
  double start = now + 3600;  // as if the run had started an hour before the next midnight
  if (start >= 86400) start -= 86400;
  double d = Elapsed_Since(start);
  EXPECT_GE(d, 0);
  EXPECT_LT(d, 86400);
}

}  // namespace
