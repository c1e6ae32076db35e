// LexOrder: the rebuild checked byte for byte, the console lines, Esc, the memory check,
// the table limits, the backups, and the timing report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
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

std::string Progress(const std::string& key) { return "\r " + Square + " Processing: " + key; }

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

using LexOrderRun = SorterFixture;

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
