// kxdict export, check, verify and stats on small hand-made dictionaries, one corrupted
// in each way verify names, and random dictionaries on which verify's model of the next
// rebuild is held against a real LexOrder run.
#include <cctype>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/dict.h"
#include "dict_fixture.h"
#include "tools/dictread.h"
#include "tests/pair_reference.h"
#include "tools/kxdict.h"
#include "tests/hostfs_faults.h"

namespace {

namespace fs = std::filesystem;
using dictfx::DictImage;
using dictfx::Killed;
using dictfx::Le32;
using dictfx::Rec;
using dictfx::Slot_Of;

std::vector<std::string> Lines_Of(const std::string& s) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find('\n', at);
    if (end == std::string::npos) end = s.size();
    lines.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Distinct words of one key, ascending: the key followed by a four-letter number.
std::string Numbered(const std::string& key, int n) {
  std::string w = key;
  for (int d = 3; d >= 0; d--) {
    int p = 1;
    for (int i = 0; i < d; i++) p *= 26;
    w += static_cast<char>('A' + n / p % 26);
  }
  return w;
}

// A sound dictionary: a killed record inside a bucket, a one-letter word, and an
// unsorted area with a word of its own bucket, a word without a slot and a killed record.
void Base(DictImage& d) {
  d.Bucket("AAA", {Rec("A")});
  d.Bucket("ABC", {Rec("ABC"), Rec("ABCD"), Rec(Killed(4)), Rec("ABCE")});
  d.Bucket("ABD", {Rec("ABDOMEN")});
  d.Bucket("CAT", {Rec("CAT"), Rec("CATS")});
  d.Start_Unsorted();
  d.Raw(Rec("DOG"));
  d.Raw(Rec("O'CLOCK"));
  d.Raw(Rec(Killed(3)));
}

class KxToolsTest : public dictfx::SorterFixture {
 protected:
  std::string KOut, KErr;

  void SetUp() override {
    SorterFixture::SetUp();
    KxOutCapture = &KOut;
    KxErrCapture = &KErr;
  }
  void TearDown() override {
    KxOutCapture = nullptr;
    KxErrCapture = nullptr;
    SorterFixture::TearDown();
  }

  int Kx(std::vector<std::string> args) {
    args.insert(args.begin(), "kxdict");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    KOut.clear();
    KErr.clear();
    return Kx_Main(static_cast<int>(args.size()), argv.data());
  }

  std::vector<std::string> Export() {
    EXPECT_EQ(Kx({"export"}), 0) << KErr;
    return Lines_Of(KOut);
  }
  // Export of a dictionary that may hold records cut short (exit status 1, each named).
  std::vector<std::string> Export_Of_Damaged() {
    int code = Kx({"export"});
    EXPECT_EQ(code, KErr.empty() ? 0 : 1) << KErr;
    return Lines_Of(KOut);
  }

  // Runs LexOrder on the installed dictionary; its console text is in Out.
  int Rebuild() { return Run(); }
};

// ---------------------------------------------------------------------------------
// export

TEST_F(KxToolsTest, ExportGivesLiveWordsInFileOrder) {
  DictImage d;
  Base(d);
  d.Raw(Rec("\x82T\x82"));  // ÉTÉ in code page 437, unsorted
  Install(d);

  EXPECT_EQ(Export(), (std::vector<std::string>{"A", "ABC", "ABCD", "ABCE", "ABDOMEN", "CAT",
                                                "CATS", "DOG", "O'CLOCK", "\xC3\xA9T\xC3\xA9"}));
  EXPECT_EQ(KErr, "");

  EXPECT_EQ(Kx({"export", "--unsorted", "--killed"}), 0);
  EXPECT_EQ(Lines_Of(KOut), (std::vector<std::string>{"DOG", "O'CLOCK", "\xC3\xA9T\xC3\xA9"}));
  EXPECT_EQ(KErr, "1 killed record\n");

  EXPECT_EQ(Kx({"export", "--killed"}), 0);
  EXPECT_EQ(KErr, "2 killed records\n");
}

// A dictionary made by init gives back its word list upper-cased, each word once, sorted,
// with the words that have no slot after the others in the order of the list.
TEST_F(KxToolsTest, ExportOfAnInitDictionaryGivesBackItsWords) {
  const std::vector<std::string> list = {"zebra", "Apple", "o'clock", "ANT", "apple", "a",
                                         "an",    "'tis",  "zebras",  "Ant", "i'd",  "x"};
  std::string text;
  for (const std::string& w : list) text += w + "\n";
  fs::path dir = Root / "made";
  dictfx::Write_File(Root / "list.txt", text);
  ASSERT_EQ(Kx({"init", dir.string(), (Root / "list.txt").string()}), 0) << KErr;
  setenv("KELVX", dir.c_str(), 1);

  std::vector<std::string> slotted, unslotted;
  for (std::string w : list) {
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string>& to = Key_Has_Slot(Prefix_Key(Text_Of(w))) ? slotted : unslotted;
    if (std::find(to.begin(), to.end(), w) == to.end()) to.push_back(w);
  }
  std::vector<std::string> expected = Sorted(slotted);
  expected.insert(expected.end(), unslotted.begin(), unslotted.end());
  EXPECT_EQ(Export(), expected);
  EXPECT_EQ(Kx({"export", "--unsorted"}), 0);
  EXPECT_EQ(Lines_Of(KOut), unslotted);
  EXPECT_EQ(Kx({"verify"}), 0) << KOut;
}

// ---------------------------------------------------------------------------------
// check

TEST_F(KxToolsTest, CheckTellsWhereEachWordIs) {
  DictImage d;
  d.Bucket("ABC", {Rec("ABC"), Rec(Killed(5)), Rec("ABCDE")});  // the editor's walk stops at the killed one
  d.Bucket("CAF", {Rec("CAF\x82")});  // CAFé as stored: only a to z are upper-cased
  d.Bucket("DON", {Rec("DON"), Rec("DON'T-STOP")});
  d.Bucket("IAA", {Rec("I")});
  d.Bucket("ZZZ", {Rec("ZZZ")});
  d.Start_Unsorted();
  d.Raw(Rec(Killed(3)));
  d.Raw(Rec("ZZZAP"));  // same key as the last bucket, beyond its end
  d.Raw(Rec("O'CLOCK"));
  d.Raw(Rec("\x82" "CLAIR"));  // éCLAIR
  Install(d);
  std::string before_idx = Dict("KX_DIC.IDX"), before_dat = Dict("KX_DIC.DAT");

  struct Case {
    const char* Typed;
    const char* Line;
  } cases[] = {
      {"abc", "ABC: in bucket ABC"},
      {"ABCDE", "ABCDE: in bucket ABC"},
      {"don't-stop", "DON'T-STOP: in bucket DON"},
      {"don't-stop 42", "'don't-stop 42': not a word (it holds a blank)"},
      {"i", "I: in bucket IAA"},
      {"zzzap", "ZZZAP: in the unsorted area"},
      {"O'Clock", "O'CLOCK: in the unsorted area"},
      {"abcd", "ABCD: not found"},
      {"zz", "ZZ: not found"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9: not found"},  // été: only a to z upper-cased
      // A code page 437 letter is found in either case: ÉCLAIR and éclair find éCLAIR.
      {"\xC3\x89" "CLAIR", "\xC3\x89" "CLAIR: in the unsorted area"},
      {"\xC3\xA9" "clair", "\xC3\xA9" "CLAIR: in the unsorted area"},
      {"caf\xC3\x89", "CAF\xC3\x89: in bucket CAF"},
      {"42", "'42': not a word (it holds the character '4')"},
      // A typed word holding a line end still gets one line.
      {"qu\r\ns\x1A", "'qu\\x0D\\x0As\\x1A': not a word (it holds the control character 0Dh)"},
  };
  for (const Case& c : cases) {
    bool found = std::string(c.Line).find("in ") != std::string::npos;
    EXPECT_EQ(Kx({"check", c.Typed}), found ? 0 : 1) << c.Typed;
    EXPECT_EQ(KOut, std::string(c.Line) + "\n") << c.Typed;
  }
  EXPECT_EQ(Kx({"check", "abc", "--", "-x", "zzzap"}), 1);
  EXPECT_EQ(Lines_Of(KOut), (std::vector<std::string>{"ABC: in bucket ABC", "-X: not found",
                                                      "ZZZAP: in the unsorted area"}));
  EXPECT_EQ(Dict("KX_DIC.IDX"), before_idx);
  EXPECT_EQ(Dict("KX_DIC.DAT"), before_dat);
}

// A plan that fails nothing and counts the reads of files (FaultPlan.OnlyCalls).
static HostFaultPlan Reads_Counted() {
  HostFaultPlan plan;
  plan.Only = HostCall::Pread;
  return plan;
}

// A lookup reads the word's bucket and the unsorted area only: words added to other
// buckets (80,000 of them, some 560 KB between the two) do not change the calls of the
// host seam it makes, but for one more read where the unsorted area no longer lies in the
// window of the bucket.
TEST_F(KxToolsTest, CheckReadsOnlyTheBucketAndTheUnsortedArea) {
  auto operations = [this](int other_words) {
    DictImage d;
    d.Bucket("ABC", {Rec("ABCA"), Rec("ABCB")});
    for (int k = 0; k < 40; k++) {
      std::string key = Numbered("", 1000 + k).substr(1);
      std::string recs;
      for (int i = 0; i < other_words; i++) recs += Rec(Numbered(key, i));
      d.Index[Slot_Of(key)] = static_cast<int32_t>(d.Data.size());
      d.Raw(recs);
    }
    d.Start_Unsorted();
    d.Raw(Rec("ABCZ"));
    Install(d);
    // The calls of the host seam the command makes, once the names it looks up are
    // known as well as they are the second time.
    EXPECT_EQ(Kx({"check", "abcb", "abcz"}), 0) << KOut;
    // The reads counted (as for add below: listings of directories others change vary).
    Start_Fault_Fs(Host, Reads_Counted());
    EXPECT_EQ(Kx({"check", "abcb", "abcz"}), 0) << KOut;
    const uint32_t reads = FaultPlan.OnlyCalls;
    End_Host_Faults();
    return reads;
  };
  uint32_t small = operations(1);
  EXPECT_LE(operations(2000), small + 1);
}

// ---------------------------------------------------------------------------------
// verify

// kxdict add reads the word's slot, its bucket and the unsorted area, as check does:
// words in other buckets do not change the calls of the host seam it makes, but for one
// more read where the unsorted area no longer lies in the window of the bucket.
TEST_F(KxToolsTest, AddReadsOnlyTheBucketAndTheUnsortedArea) {
  auto operations = [this](int other_words) {
    DictImage d;
    d.Bucket("ABC", {Rec("ABCA"), Rec("ABCB")});
    for (int k = 0; k < 40; k++) {
      std::string key = Numbered("", 1000 + k).substr(1);
      std::string recs;
      for (int i = 0; i < other_words; i++) recs += Rec(Numbered(key, i));
      d.Index[Slot_Of(key)] = static_cast<int32_t>(d.Data.size());
      d.Raw(recs);
    }
    d.Start_Unsorted();
    d.Raw(Rec("ABCZ"));
    Install(d);
    // As for check, the second time: the first adds ABCY, so the second finds it.
    EXPECT_EQ(Kx({"add", "abcb", "abcz", "abcy"}), 0) << KErr;
    // (Then the line naming the dictionary changed: KELVX.CFG lies in another directory.)
    EXPECT_EQ(KOut.rfind("ABCB: exists\nABCZ: exists\nABCY: added\nChanged the dictionary in ", 0), 0u) << KOut;
    Install(d);
    // The reads counted: the names' look-ups list directories such as /tmp, which other
    // programs change at any time, and list them again when they have changed.
    Start_Fault_Fs(Host, Reads_Counted());
    EXPECT_EQ(Kx({"add", "abcb", "abcz", "abcy"}), 0) << KErr;
    EXPECT_EQ(KOut.rfind("ABCB: exists\nABCZ: exists\nABCY: added\nChanged the dictionary in ", 0), 0u) << KOut;
    const uint32_t reads = FaultPlan.OnlyCalls;
    End_Host_Faults();
    return reads;
  };
  uint32_t small = operations(1);
  EXPECT_LE(operations(2000), small + 1);
}

TEST_F(KxToolsTest, VerifyCallsASoundDictionarySound) {
  DictImage d;
  Base(d);
  Install(d);
  EXPECT_EQ(Kx({"verify"}), 0);
  std::vector<std::string> lines = Lines_Of(KOut);
  ASSERT_EQ(lines.size(), 2u) << KOut;
  EXPECT_NE(lines[0].find("note: 1 unsorted word without a bucket of its own (O'CLOCK)"),
            std::string::npos);
  EXPECT_EQ(lines[1].rfind("sound: 9 words (7 in buckets, 2 unsorted), 2 killed records", 0), 0u);
}

// A dictionary as a rebuild leaves it, with a slot whose bucket received only killed
// words: it holds the offset of the following bucket.
TEST_F(KxToolsTest, VerifyAcceptsWhatARebuildLeaves) {
  DictImage d;
  d.Bucket("ABC", {Rec("ABC"), Rec(Killed(4))});
  d.Bucket("ABD", {Rec(Killed(5))});
  d.Bucket("ABE", {Rec("ABEL")});
  d.Bucket("XYZ", {Rec(Killed(3))});  // the last bucket: only killed words
  Install(d);
  ASSERT_EQ(Rebuild(), 0) << Out;
  EXPECT_EQ(Kx({"verify"}), 0) << KOut;
  EXPECT_EQ(Export(), (std::vector<std::string>{"ABC", "ABEL"}));
}

// LEXIMEND lists at most 65535 words of one section (the words of a first letter, in
// file order from the letter's first bucket, while they begin with the letter; killed
// records are not listed). verify notes a section holding more, with the last word the
// editor lists and the first it cannot: a note, not a problem.
TEST_F(KxToolsTest, VerifyNotesASectionLongerThanTheEditorLists) {
  struct Case {
    const char* What;
    char Letter;
    int Words;        // live words in the letter's buckets
    int KilledEvery;  // a killed record after every so many words (0: none)
    std::vector<std::string> Unsorted;
    int Listed;       // words the editor's section walk meets
  } cases[] = {
      {"a full list, killed records not counted", 'S', 65535, 300, {}, 65535},
      {"three words more", 'S', 65538, 0, {"O'CLOCK"}, 65538},
      {"the last section's walk runs on into the unsorted area", 'Z', 65535, 0,
       {"ZZZAP", "ZULU", "O'CLOCK", "ZEBRA"}, 65537},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    DictImage d;
    d.Bucket("ABC", {Rec("ABC")});
    std::vector<std::string> walk;  // the section's live words in file order
    for (int k = 0, i = 0; i < c.Words; k++) {
      std::string key = std::string(1, c.Letter) + Numbered("", k).substr(2);
      std::string recs;
      for (int n = 0; n < 100 && i < c.Words; n++, i++) {
        walk.push_back(Numbered(key, n));
        recs += Rec(walk.back());
        if (c.KilledEvery > 0 && i % c.KilledEvery == 0) recs += Rec(Killed(7));
      }
      d.Index[Slot_Of(key)] = static_cast<int32_t>(d.Data.size());
      d.Raw(recs);
    }
    d.Start_Unsorted();
    for (const std::string& w : c.Unsorted) {
      d.Raw(Rec(w));
      if (static_cast<int>(walk.size()) < c.Listed) walk.push_back(w);
    }
    ASSERT_EQ(static_cast<int>(walk.size()), c.Listed);
    Install(d);
    EXPECT_EQ(Kx({"verify"}), 0) << KOut;
    std::vector<std::string> lines = Lines_Of(KOut);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("sound: ", 0), 0u) << KOut;
    std::string note;
    for (const std::string& l : lines) {
      if (l.rfind("note: section ", 0) == 0) note = l;
    }
    if (c.Listed <= 65535) {
      EXPECT_EQ(note, "");
      continue;
    }
    EXPECT_EQ(note, "note: section " + std::string(1, c.Letter) + " holds " +
                        std::to_string(c.Listed) + " words, more than the 65535 LEXIMEND lists: " +
                        "its list ends at " + walk[65534] + ", and the " +
                        std::to_string(c.Listed - 65535) + " words from " + walk[65535] +
                        " on are not listed (check, export and a rebuild still find them)");
  }
}

struct Corruption {
  const char* Name;
  void (*Make)(DictImage& d);
  size_t IndexBytes;  // 0: the whole index
  size_t CutData;     // bytes taken off the end of KX_DIC.DAT
  const char* Says;
  const char* NotSays = nullptr;  // a consequence that must not be reported as a fault of its own
};

const Corruption Corruptions[] = {
    {"index too short", Base, 70300, 0, "KX_DIC.IDX: 70300 bytes, not 70304 (17575 of 17576 slots)"},
    {"index too long", Base, 70308, 0, "KX_DIC.IDX: 70308 bytes, not 70304"},
    {"data shorter than its header", Base, 0, 1000, "KX_DIC.DAT: 0 bytes, shorter than its 256-byte header"},
    {"negative bucket offset", [](DictImage& d) { Base(d); d.Index[Slot_Of("ABD")] = -7; }, 0, 0,
     "slot ABD: offset -7 is negative"},
    {"bucket offset beyond the bucket area",
     [](DictImage& d) { Base(d); d.Index[Slot_Of("ABD")] = 60; }, 0, 0,
     "slot ABD: offset 60 lies beyond the bucket area (offsets 0 to 38)"},
    {"bucket offsets out of slot order",
     [](DictImage& d) { Base(d); std::swap(d.Index[Slot_Of("ABD")], d.Index[Slot_Of("CAT")]); }, 0, 0,
     "slot CAT: offset 21 is below offset 29 of slot ABD: out of slot order"},
    {"bucket offset inside a record", [](DictImage& d) { Base(d); d.Index[Slot_Of("CAT")] += 1; }, 0, 0,
     "slot CAT: offset 30 is not at a record boundary", "of another key"},
    {"unsorted bucket",
     [](DictImage& d) { d.Bucket("ABC", {Rec("ABCE"), Rec(Killed(2)), Rec("ABCD")}); }, 0, 0,
     "bucket ABC: not sorted: ABCE comes before ABCD at offset 8"},
    {"bucket holding a word of another key",
     [](DictImage& d) { d.Bucket("ABC", {Rec("ABCD"), Rec("ABDX"), Rec("ABCE")}); }, 0, 0,
     "bucket ABC: holds ABDX of another key at offset 5"},
    {"word no walk reaches",
     [](DictImage& d) { d.Raw(Rec("ZEBRA")); d.Bucket("ABC", {Rec("ABCD")}); }, 0, 0,
     "offset 0: ZEBRA is reached by no bucket walk and not by the unsorted walk: a rebuild loses it"},
    {"record cut short", [](DictImage& d) { Base(d); d.Raw(Rec("HORSE")); }, 0, 2,
     "offset 54: record cut short by the end of the file (3 of 5 characters)"},
    {"record of length 0",
     [](DictImage& d) { d.Bucket("CAT", {Rec("CAT")}); d.Start_Unsorted(); d.Raw(std::string(1, '\0')); d.Raw(Rec("DOG")); },
     0, 0, "offset 4: record of length 0 (it reads as killed: a rebuild drops it)", "DOG"},
    {"word over 35 characters",
     [](DictImage& d) { d.Bucket("ABC", {Rec("ABC" + std::string(33, 'X'))}); }, 0, 0,
     "offset 0: ABCXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX has 36 characters, over 35 (a rebuild cuts it)"},
    {"word without a slot in the bucket area",
     [](DictImage& d) { d.Bucket("CAT", {Rec("CAT")}); d.Raw(Rec("O'CLOCK")); }, 0, 0,
     "offset 4: O'CLOCK lies in the bucket area but its key O'C has no slot"},
    {"negative unsorted-area offset", [](DictImage& d) { Base(d); d.Pointer = Le32(-3); }, 0, 0,
     "KX_DIC.DAT: the unsorted-area offset -3 is negative"},
    {"unsorted-area offset beyond the end", [](DictImage& d) { Base(d); d.Pointer = Le32(500); }, 0, 0,
     "KX_DIC.DAT: the unsorted-area offset 500 lies beyond the end of the data area (54 bytes)"},
    {"unsorted-area offset inside a record",
     [](DictImage& d) { Base(d); d.Pointer = Le32(d.UnsortedStart + 1); }, 0, 0,
     "KX_DIC.DAT: the unsorted-area offset 39 is not at a record boundary"},
    {"marker header with a short file", [](DictImage& d) { Base(d); d.Pointer = std::string(4, '\0'); }, 0, 0,
     "KX_DIC.DAT: the unsorted-area offset 440061 lies beyond the end of the data area"},
};

// Each corruption is named, the exit status is 1, and verify writes nothing.
TEST_F(KxToolsTest, VerifyNamesEachCorruption) {
  for (const Corruption& c : Corruptions) {
    SCOPED_TRACE(c.Name);
    DictImage d;
    c.Make(d);
    std::string idx = d.Idx(), dat = d.Dat();
    if (c.IndexBytes != 0) idx.resize(c.IndexBytes, '\xFF');
    dat.resize(dat.size() > c.CutData ? dat.size() - c.CutData : 0);
    dictfx::Write_File(DictDir / "KX_DIC.IDX", idx);
    dictfx::Write_File(DictDir / "KX_DIC.DAT", dat);
    EXPECT_EQ(Kx({"verify"}), 1);
    EXPECT_NE(KOut.find(c.Says), std::string::npos) << KOut;
    EXPECT_NE(KOut.find(" found\n"), std::string::npos) << KOut;
    if (c.NotSays != nullptr) {
      EXPECT_EQ(KOut.find(c.NotSays), std::string::npos) << KOut;
    }
    EXPECT_EQ(Dict("KX_DIC.IDX"), idx);
    EXPECT_EQ(Dict("KX_DIC.DAT"), dat);
  }
}

// Both sides of each limit of the rebuild: verify names the prefix and the counts, and
// LexOrder stops with the overflow text exactly then; one record fewer rebuilds with
// every word kept.
TEST_F(KxToolsTest, VerifyAndLexOrderAgreeOnTheLimits) {
  struct Limit {
    int Bucket;         // words in bucket ABC
    int SameKey;        // unsorted words of key ABC
    int OtherKey;       // unsorted words of key XYZ
    const char* Verify; // the line verify writes, empty when sound
    const char* Stops;  // LexOrder's overflow text, empty when it completes
  } limits[] = {
      {3000, 0, 0, "", ""},
      {3001, 0, 0, "LexOrder: prefix ABC gathers 3001 records from its bucket (killed ones included), more than MaxEntries 3000",
       "ERROR: Overflow [HS>MaxEntries: 3001>3000]"},
      {1400, 100, 0, "", ""},
      {2000, 0, 1500, "", ""},
      {1400, 101, 0, "LexOrder: prefix ABC gathers 1501 records (1400 from its bucket, 101 unsorted), more than MaxExtra 1500 while unsorted words are added",
       "ERROR: Overflow [HS>MaxExtra: 1501>1500]"},
      {2000, 1, 0, "LexOrder: prefix ABC gathers 2001 records (2000 from its bucket, 1 unsorted), more than MaxExtra 1500",
       "ERROR: Overflow [HS>MaxExtra: "},
      {0, 1000, 501, "LexOrder: the unsorted area holds 1501 records (killed ones included), more than MaxExtra 1500: the run stops while loading it",
       "ERROR: Overflow [HS>MaxExtra: 1501>1500]"},
  };
  for (const Limit& l : limits) {
    SCOPED_TRACE(std::to_string(l.Bucket) + " + " + std::to_string(l.SameKey) + " + " +
                 std::to_string(l.OtherKey));
    fs::remove(DictDir / "KX_IDX.BAK");
    fs::remove(DictDir / "KX_DAT.BAK");
    DictImage d;
    // An unsorted area at data offset 0 would read as the marker value 0.
    d.Bucket("AAA", {Rec("A")});
    std::string recs;
    // Every tenth record of the bucket killed: killed records count towards the limits.
    for (int i = 0; i < l.Bucket; i++) recs += i % 10 == 9 ? Rec(Killed(8)) : Rec(Numbered("ABC", 2 * i));
    d.Index[Slot_Of("ABC")] = static_cast<int32_t>(d.Data.size());
    d.Raw(recs);
    d.Start_Unsorted();
    for (int i = 0; i < l.SameKey; i++) d.Raw(Rec(Numbered("ABC", 2 * i + 1)));
    for (int i = 0; i < l.OtherKey; i++) d.Raw(Rec(Numbered("XYZ", i)));
    Install(d);
    int verified = Kx({"verify"});
    std::string report = KOut;
    std::vector<std::string> before = Sorted(Export());
    // A rebuild that an overflow stops did not rebuild: exit code 1.
    EXPECT_EQ(Rebuild(), *l.Verify == 0 ? 0 : 1);
    if (*l.Verify == 0) {
      EXPECT_EQ(verified, 0) << report;
      EXPECT_EQ(Out.find("Overflow"), std::string::npos) << Out;
      EXPECT_EQ(Sorted(Export()), before);
    } else {
      EXPECT_EQ(verified, 1);
      EXPECT_NE(report.find(l.Verify), std::string::npos) << report;
      EXPECT_NE(Out.find(l.Stops), std::string::npos) << Out;
      EXPECT_FALSE(In_Dict("KX_IDX.BAK"));
    }
  }
}

// The reference rebuild (tests/pair_reference.h) against LexOrder itself and kxdict
// verify, on random dictionaries: sound and corrupted layouts, killed and cut-short
// records, words without a slot, misplaced offsets and words, prefixes near the limits.
// Where the reference completes, LexOrder completes and writes exactly the words its
// walks take, and verify foresees no stop; where it stops with an overflow, LexOrder
// stops with it at that prefix and verify names it; a dictionary verify calls sound
// loses no word.
TEST_F(KxToolsTest, ModelOfTheRebuildAgreesWithLexOrder) {
  std::mt19937 rng(20240611);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  const std::string letters = "ABC";
  bool long_words = false;  // words over 35 characters in this round
  auto random_word = [&](const std::string& key) {
    // Words of one and two letters where their padded key is the bucket's (A: AAA, AB: ABA).
    std::string w = key.substr(0, 1 + pick(3));
    if (!(Prefix_Key(Text_Of(w)) == Text_Of(key))) w = key;
    int extra = w.size() < 3 ? 0 : long_words && pick(10) == 0 ? 30 + pick(10) : pick(5);
    for (int i = 0; i < extra; i++) w += letters[pick(3)];
    return w;
  };
  auto odd_word = [&]() {
    const char* odd[] = {"O'CLOCK", "'TIS", "-ISH", "abc", "A'B", "\x82T\x82", "B'-"};
    return std::string(odd[pick(7)]);
  };
  int sound = 0, overflowing = 0, lossy = 0;
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    DictImage d;
    // Buckets of keys over A to C, in slot order.
    bool big = pick(6) == 0;
    long_words = !big && pick(8) == 0;
    for (int k = 0; k < 27; k++) {
      std::string key = {letters[k / 9], letters[k / 3 % 3], letters[k % 3]};
      if (pick(3) != 0 && !(big && k == 13)) continue;
      int n = 1 + pick(6);
      if (big && k == 13) n = pick(2) == 0 ? 2990 + pick(20) : 1490 + pick(20);
      std::vector<std::string> words;
      for (int i = 0; i < n; i++) words.push_back(random_word(key));
      std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
        return Compare_Text(Text_Of(a), Text_Of(b)) < 0;
      });
      d.Index[Slot_Of(key)] = static_cast<int32_t>(d.Data.size());
      for (const std::string& w : words) {
        if (pick(8) == 0) d.Raw(Rec(Killed(1 + pick(6))));
        d.Raw(Rec(w));
      }
    }
    d.Start_Unsorted();
    int unsorted = big && pick(2) == 0 ? 1495 + pick(10) : pick(8);
    for (int i = 0; i < unsorted; i++) {
      int r = pick(10);
      std::string key = {letters[pick(3)], letters[pick(3)], letters[pick(3)]};
      if (big && pick(2) == 0) key = "BBB";
      d.Raw(r == 0 ? Rec(Killed(1 + pick(4))) : r == 1 ? Rec(odd_word()) : Rec(random_word(key)));
    }
    // One corruption in about half of the rounds.
    size_t cut = 0;
    switch (pick(16)) {
      case 0: std::swap(d.Index[Slot_Of("ABA")], d.Index[Slot_Of("CCC")]); break;
      case 1: if (d.Index[Slot_Of("BBB")] >= 0) d.Index[Slot_Of("BBB")] += 1 + pick(3); break;
      case 2: d.Index[Slot_Of("ACB")] = static_cast<int32_t>(pick(static_cast<int>(d.Data.size()) + 1)); break;
      case 3: d.Data.insert(static_cast<size_t>(pick(static_cast<int>(d.Data.size()) + 1)), 1, '\0'); break;
      case 4: d.Data.insert(static_cast<size_t>(pick(static_cast<int>(d.Data.size()) + 1)), Rec(random_word("CAB"))); break;
      case 5: d.Pointer = Le32(d.UnsortedStart + pick(5) - 2); break;
      case 6: d.Pointer = Le32(-pick(300)); break;
      case 7: cut = static_cast<size_t>(1 + pick(3)); break;
      default: break;
    }
    std::string idx = d.Idx(), dat = d.Dat();
    dat.resize(dat.size() - std::min(cut, dat.size() - 256));
    dictfx::Write_File(DictDir / "KX_DIC.IDX", idx);
    dictfx::Write_File(DictDir / "KX_DIC.DAT", dat);

    int verified = Kx({"verify"});
    std::string report = KOut;
    std::vector<std::string> before = Sorted(Export_Of_Damaged());
    EXPECT_EQ(Dict("KX_DIC.IDX"), idx);
    EXPECT_EQ(Dict("KX_DIC.DAT"), dat);

    const pairref::Outcome m = pairref::Rebuild(idx, dat);
    std::vector<std::string> expected;
    for (const std::string& w : m.Words) expected.push_back(Kx_Utf8(Text_Of(w)));
    expected = Sorted(expected);

    ASSERT_EQ(Rebuild(), m.Ended == pairref::Complete ? 0 : 1) << Out;
    if (m.Ended == pairref::Complete) {
      EXPECT_EQ(Out.find("Overflow"), std::string::npos) << Out;
      ASSERT_TRUE(In_Dict("KX_IDX.BAK"));
      EXPECT_EQ(Sorted(Export()), expected);
      EXPECT_EQ(report.find("LexOrder:"), std::string::npos) << report;
      if (verified == 0) {
        EXPECT_EQ(expected, before);
        sound++;
      } else if (expected != before) {
        lossy++;
      }
    } else {
      overflowing++;
      EXPECT_EQ(verified, 1);
      EXPECT_FALSE(In_Dict("KX_IDX.BAK"));
      if (m.Ended == pairref::LoadOverflow) {
        EXPECT_NE(Out.find("Overflow [HS>MaxExtra: 1501>1500]"), std::string::npos) << Out;
        EXPECT_EQ(Out.find("Processing"), std::string::npos) << Out;
        EXPECT_NE(report.find("the run stops while loading it"), std::string::npos) << report;
      } else {
        std::string key = Kx_Key_Of_Slot(m.StopSlot);
        const char* text = m.Ended == pairref::BucketOverflow ? "Overflow [HS>MaxEntries: 3001>3000]"
                                                              : "Overflow [HS>MaxExtra: ";
        size_t at = Out.find(text);
        ASSERT_NE(at, std::string::npos) << Out;
        EXPECT_EQ(Out.rfind("Processing: ", at), Out.rfind("Processing: " + key, at)) << Out;
        EXPECT_NE(report.find("LexOrder: prefix " + key + " gathers"), std::string::npos) << report;
      }
    }
    // Back to the round's dictionary for the next one: clear what the run left.
    fs::remove(DictDir / "KX_IDX.BAK");
    fs::remove(DictDir / "KX_DAT.BAK");
  }
  // The rounds reach every outcome.
  EXPECT_GT(sound, 0);
  EXPECT_GT(overflowing, 0);
  EXPECT_GT(lossy, 0);
}

// ---------------------------------------------------------------------------------
// stats

TEST_F(KxToolsTest, StatsCountsWordsBucketsAndSections) {
  DictImage d;
  Base(d);
  Install(d);
  EXPECT_EQ(Kx({"stats"}), 0);
  auto row = [this](const std::string& label) {
    for (const std::string& line : Lines_Of(KOut)) {
      if (line.rfind(label, 0) == 0 && line.size() > 21 && line[label.size()] == ' ') {
        size_t at = line.find_first_not_of(' ', label.size());
        return line.substr(at);
      }
    }
    return std::string("(no row ") + label + ")";
  };
  EXPECT_EQ(row("words"), "9");
  EXPECT_EQ(row("  in the bucket area"), "7");
  EXPECT_EQ(row("  unsorted"), "2");
  EXPECT_EQ(row("killed records"), "2");
  EXPECT_EQ(row("buckets in use"), "4 of 17576");
  EXPECT_EQ(row("largest buckets"), "ABC 3, CAT 2, AAA 1, ABD 1");
  EXPECT_EQ(row("largest sections"), "A 5, C 2, ! 2");
  EXPECT_EQ(row("KX_DIC.IDX"), std::to_string(d.Idx().size()) + " bytes");
  EXPECT_EQ(row("KX_DIC.DAT"), std::to_string(d.Dat().size()) + " bytes");
}

// ---------------------------------------------------------------------------------
// All four commands: help, usage errors, a dictionary that cannot be found or read

TEST_F(KxToolsTest, HelpAndUsageErrors) {
  for (const char* command : {"export", "check", "verify", "stats"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Kx({command, "--help"}), 0);
    EXPECT_EQ(KOut.rfind(std::string("Usage: kxdict ") + command, 0), 0u) << KOut;
    EXPECT_EQ(Kx({command, "--bogus"}), 2);
    EXPECT_EQ(KErr, std::string("kxdict ") + command + ": unknown option '--bogus' (see 'kxdict " +
                        command + " --help')\n");
  }
  EXPECT_EQ(Kx({"verify", "extra"}), 2);
  EXPECT_EQ(Kx({"check"}), 2);
  EXPECT_NE(KErr.find("no word given"), std::string::npos);
  EXPECT_EQ(Kx({"--help"}), 0);
  for (const char* command : {"export", "check", "verify", "stats"}) {
    EXPECT_NE(KOut.find(std::string("  ") + command + " "), std::string::npos) << KOut;
  }
}

TEST_F(KxToolsTest, MissingOrUnreadableDictionaryEndsWithTwo) {
  const std::vector<std::vector<std::string>> commands = {
      {"export"}, {"check", "cat"}, {"verify"}, {"stats"}};
  const std::string dict_dir = dictfx::Dos_Dir(DictDir);
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    setenv("KELVX", (Root / "nowhere").c_str(), 1);
    EXPECT_EQ(Kx(command), 2);
    // kxdict's own words: the places looked in and what was wrong with the first one (the
    // programs' line would send the user to LEXIMEND, which cannot help).
    std::string nowhere = dictfx::Dos_Dir(Root / "nowhere");
    for (char& ch : nowhere) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(KErr.rfind("kxdict " + command[0] + ": no KELVX.CFG that can be used in " + nowhere +
                             " (KELVX), ",
                         0),
              0u)
        << KErr;
    EXPECT_NE(KErr.find("; " + nowhere + " does not exist; give --dir DIR, or set KELVX to the "
                        "directory that holds KELVX.CFG\n"),
              std::string::npos)
        << KErr;
    EXPECT_EQ(KErr.find("LEXIMEND"), std::string::npos) << KErr;
    EXPECT_EQ(KOut, "");

    setenv("KELVX", CfgDir.c_str(), 1);
    DictImage d;
    Base(d);
    dictfx::Write_File(DictDir / "KX_DIC.IDX", d.Idx());
    fs::remove(DictDir / "KX_DIC.DAT");
    EXPECT_EQ(Kx(command), 2);
    EXPECT_EQ(KErr, "kxdict " + command[0] + ": Could not locate " + dict_dir + "KX_DIC.DAT!\n");
  }
}

// A file operation that fails at any point ends the command with 2 and a message, or,
// where the failure costs nothing (the closing of a file only read), with its ordinary
// result; nothing is ever written to the dictionary.
TEST_F(KxToolsTest, AFailingFileOperationEndsWithTwo) {
  DictImage d;
  Base(d);
  Install(d);
  const std::string idx = Dict("KX_DIC.IDX"), dat = Dict("KX_DIC.DAT");
  const std::vector<std::vector<std::string>> commands = {
      {"export"}, {"check", "cats", "dog"}, {"verify"}, {"stats"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    Stop_Fault_Fs();
    int normal = Kx(command);
    std::string normal_out = KOut;
    for (uint32_t k = 1;; k++) {
      Fail_Host_Call_At(k);
      int code = Kx(command);
      bool reached = End_Host_Faults() >= k;
      if (!reached) {
        EXPECT_EQ(code, normal);
        break;
      }
      if (code == 2) {
        EXPECT_NE(KErr, "") << k;
      } else {
        EXPECT_EQ(code, normal) << k;
        EXPECT_EQ(KOut, normal_out) << k;
      }
    }
    EXPECT_EQ(Dict("KX_DIC.IDX"), idx);
    EXPECT_EQ(Dict("KX_DIC.DAT"), dat);
  }
}

}  // namespace
