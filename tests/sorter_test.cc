// LexOrder: the rebuild checked byte for byte, the console lines, Esc, the memory check,
// the table limits, the backups, and the timing report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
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

std::string All_Keys_Progress() {
  std::string s;
  for (char a = 'A'; a <= 'Z'; a++)
    for (char b = 'A'; b <= 'Z'; b++)
      for (char c = 'A'; c <= 'Z'; c++) s += Progress(std::string{a, b, c});
  return s;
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

  // The console: start lines, one progress text per prefix, the report, the closing lines.
  std::string head = Start_Lines() + All_Keys_Progress();
  ASSERT_EQ(Out.substr(0, head.size()), head);
  std::string tail = Out.substr(head.size());
  size_t report_end = tail.find('\n') + 1;
  EXPECT_TRUE(Is_Report_Line(tail.substr(0, report_end), 16)) << tail;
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

TEST_F(LexOrderRun, EveryThousandthWordShowsTheShareOfTheOldFileRead) {
  DictImage old = Counted_Dictionary(1000, 1500);
  Install(old);
  ASSERT_EQ(Run(), 0);
  // The 1000th word is written with bucket AAA, whose walk read one record of AAB to
  // find its end; the 2000th with AAB, whose walk ran to the end of the file.
  double size = 256.0 + 2500 * 8;
  char first[64], second[64];
  std::snprintf(first, sizeof first, "%.1f", (256.0 + 1001 * 8) * 100 / size);
  std::snprintf(second, sizeof second, "%.1f", size * 100 / size);
  std::string want = Progress("AAA") + Progress("AAA") + " (" + first + "% Complete)" +
                     Progress("AAB") + Progress("AAB") + " (" + second + "% Complete)" +
                     Progress("AAC");
  EXPECT_NE(Out.find(want), std::string::npos);
}

TEST_F(LexOrderRun, EscEndsTheRunAfterThatPrefixAndDeletesTheTemporaries) {
  DictImage old = Old_Dictionary();
  Install(old);
  Keys("x\x1b");  // x is read at AAA and ignored; Esc is read at AAB
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Out, Start_Lines() + Progress("AAA") + Progress("AAB") + "\n " + Square +
                     " Program Terminated.\n" + Rule() + "\n");
  EXPECT_EQ(Dict("KX_DIC.IDX"), old.Idx());
  EXPECT_EQ(Dict("KX_DIC.DAT"), old.Dat());
  EXPECT_TRUE(fs::is_empty(WorkDir));
  EXPECT_FALSE(In_Dict("KX_IDX.BAK"));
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
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, Start_Lines() + Progress("AAA") + "\n " + Square + " Program Terminated.\n" +
                     Rule() + "\n");
  EXPECT_EQ(Dict("KX_DIC.DAT"), old.Dat());
  EXPECT_TRUE(fs::is_empty(WorkDir));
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
    EXPECT_EQ(code, 0);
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
    EXPECT_EQ(code, 0);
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

TEST(SorterTiming, ReportLine) {
  struct Case { int32_t words; double t; const char* tail; };
  const Case cases[] = {
      {45678, 83, "45678 words processed in 00:01:23 (550.3 words/sec)"},
      {1, 2, "1 words processed in 00:00:02 (0.5 words/sec)"},
      {16, 0, "16 words processed in 00:00:00 (0.0 words/sec)"},
      {0, 0, "0 words processed in 00:00:00 (0.0 words/sec)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text_Bytes(Report_Line(c.words, c.t, c.t)), std::string("\r \xFE ") + c.tail);
  }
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
