// The readers of kxdict (export, verify, stats) on files read through a window: the
// rebuild's pass that verify runs, and verify's own look for the words no walk reaches,
// against the reference rebuild on the whole image (tests/pair_reference.h), on
// adversarial dictionaries and across window boundaries; records cut short by the end of
// the file; and sparse data files of 2 GiB and more, read by the real program in bounded
// memory and only as far as 32-bit data offsets reach.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "common/dict.h"
#include "common/pair/rebuild.h"
#include "common/pair/writer.h"
#include "dict_fixture.h"
#include "tests/pair_reference.h"
#include "tools/dictread.h"
#include "tools/kxdict.h"
#include "tools/verify.h"

// kxdict verify's checks on a pair given as its bytes (tools/verify.cc).
uint32_t Kx_Verify_Images(const std::vector<uint8_t>& index, const std::vector<uint8_t>& data,
                          std::string& report);

namespace {

namespace fs = std::filesystem;
using dictfx::DictImage;
using dictfx::Killed;
using dictfx::Le32;
using dictfx::Rec;
using dictfx::Slot_Of;

// ---------------------------------------------------------------------------------
// The pass of verify: what it counts and which records its walks take.

// Its rules: every limit counted past, each walk's stretch of records kept.
struct CountingRules : QuietRules {
  static constexpr RebuildLimits Limits = LimitsCount;
  std::vector<std::pair<uint32_t, uint32_t>> Walks;
  void Walk_Taken(int32_t, uint32_t from, uint32_t to) { Walks.push_back({from, to}); }
};

struct PassCounts {
  uint32_t UnsortedRecords = 0;
  std::vector<uint32_t> BucketCount, UnsortedCount;
  std::vector<uint32_t> TakenLive;  // the live records in the walks' stretches
};

// The records of each stretch, followed from its first by their length bytes, the plain
// way; the live ones among them, ascending.
std::vector<uint32_t> Live_In_Walks(const std::vector<std::pair<uint32_t, uint32_t>>& walks,
                                    const std::vector<uint8_t>& data) {
  std::vector<uint32_t> live;
  const std::string img(data.begin(), data.end());
  for (auto [from, to] : walks) {
    for (uint32_t pos = from; pos < to && pos < img.size();) {
      std::string chars = pairref::Chars_At(img, pos);
      if (!pairref::Killed(chars)) live.push_back(pos);
      pos += 1 + static_cast<uint32_t>(chars.size());
    }
  }
  std::sort(live.begin(), live.end());
  live.erase(std::unique(live.begin(), live.end()), live.end());
  return live;
}

template <class Start>
PassCounts Pass_Counts(const std::vector<uint8_t>& data, Start&& start) {
  CountingPairWriter nothing;
  CountingRules rules;
  RebuildPass<CountingPairWriter, CountingRules> p(nothing, rules);
  start(p);
  Rebuild_Whole(p);
  PassCounts c;
  c.UnsortedRecords = p.ExtraCount;
  c.BucketCount = p.BucketCount;
  c.UnsortedCount = p.UnsortedCount;
  c.TakenLive = Live_In_Walks(rules.Walks, data);
  return c;
}

PassCounts Pass_Counts_Of_Images(const std::vector<uint8_t>& index, const std::vector<uint8_t>& data) {
  return Pass_Counts(data, [&](auto& p) {
    Rebuild_Start_On_Images(p, index.data(), index.size(), data.data(), data.size());
  });
}

// The live records of the walk in file order (the bucket area from 256, the unsorted
// area from its offset when that lies in the data area), worked out the plain way.
std::vector<uint32_t> Live_In_File_Order(const std::vector<uint8_t>& data) {
  const std::string img(data.begin(), data.end());
  std::vector<uint32_t> live;
  if (img.size() < 256) return live;
  uint32_t offset = pairref::Le32(img, 252);
  if (offset == 0 || offset == 16777216 || offset == 436866419) offset = 440061;
  const bool valid = static_cast<int32_t>(offset) >= 0 && offset <= img.size() - 256;
  const uint32_t bucket_end = valid ? 256 + offset : static_cast<uint32_t>(img.size());
  auto walk = [&](uint32_t from, uint32_t to) {
    for (uint32_t pos = from; pos < to && pos < img.size();) {
      std::string chars = pairref::Chars_At(img, pos);
      if (!chars.empty() && !pairref::Killed(chars)) live.push_back(pos);
      pos += 1 + static_cast<uint32_t>(chars.size());
    }
  };
  walk(256, bucket_end);
  if (valid) walk(bucket_end, static_cast<uint32_t>(img.size()));
  return live;
}

// A random dictionary made to trip a walk: words of few keys, killed records, runs of
// zero bytes, records of every length, offsets at, inside and before records (in the
// header too), many slots sharing one offset, unsorted offsets of every kind, a cut end.
struct Adversary {
  std::mt19937 Rng;
  explicit Adversary(uint32_t seed) : Rng(seed) {}
  int Pick(int n) { return static_cast<int>(Rng() % static_cast<uint32_t>(n)); }

  std::string Word() {
    static const char* keys[] = {"AAA", "AAB", "ABA", "BAA", "BBB", "O'C"};
    std::string w = keys[Pick(6)];
    int extra = Pick(8) == 0 ? Pick(250) : Pick(4);
    for (int i = 0; i < extra; i++) w += static_cast<char>('A' + Pick(2));
    if (Pick(8) == 0) w = w.substr(0, 1 + Pick(2));  // padded keys: A is AAA, AB is ABA
    return w;
  }

  // size: roughly how many bytes of data area.
  void Make(std::vector<uint8_t>& index, std::vector<uint8_t>& data, size_t size) {
    DictImage d;
    std::vector<int32_t> starts;
    while (d.Data.size() < size) {
      starts.push_back(static_cast<int32_t>(d.Data.size()));
      int r = Pick(12);
      if (r == 0) d.Raw(std::string(1 + Pick(size > 100000 ? 70000 : 600), '\0'));
      else if (r == 1) d.Raw(Rec(Killed(1 + Pick(40))));
      else if (r == 2) d.Raw(std::string(1, static_cast<char>(Pick(256))));
      else d.Raw(Rec(Word()));
      if (Pick(40) == 0) d.Start_Unsorted();
    }
    int32_t n = static_cast<int32_t>(d.Data.size());
    auto offset = [&]() -> int32_t {
      switch (Pick(6)) {
        case 0: return Pick(n + 1);                  // anywhere, inside records too
        case 1: return -2 - Pick(300);               // before the data area, in the header or beyond
        default: return starts[static_cast<size_t>(Pick(static_cast<int>(starts.size())))];
      }
    };
    const char* slots[] = {"AAA", "AAB", "ABA", "BAA", "BBB", "NAC", "ZZZ"};
    if (Pick(10) == 0) {
      // Every slot at one offset.
      int32_t o = offset();
      for (int32_t& s : d.Index) s = o;
    } else {
      for (const char* k : slots) {
        if (Pick(3) != 0) d.Index[Slot_Of(k)] = offset();
      }
    }
    switch (Pick(8)) {
      case 0: d.Pointer = Le32(-1 - Pick(300)); break;
      case 1: d.Pointer = Le32(Pick(n + 1)); break;
      case 2: d.Pointer = Le32(n + 1 + Pick(100)); break;
      case 3: d.Pointer = std::string(4, '\0'); break;
      default: break;  // where the unsorted area was started
    }
    std::string idx = d.Idx(), dat = d.Dat();
    if (Pick(4) == 0) dat.resize(dat.size() - static_cast<size_t>(Pick(std::min<int>(n, 30) + 1)));
    index.assign(idx.begin(), idx.end());
    data.assign(dat.begin(), dat.end());
  }
};

void Expect_Same(const PassCounts& c, const pairref::Outcome& want) {
  EXPECT_EQ(c.UnsortedRecords, want.UnsortedRecords);
  // Slots after one the index is too short for are not reached by either.
  std::vector<uint32_t> b = want.BucketCount;
  EXPECT_EQ(c.BucketCount, b);
  EXPECT_EQ(c.UnsortedCount, want.UnsortedCount);
  EXPECT_EQ(c.TakenLive, want.TakenLive);
}

// The number of "words no walk reaches" verify reports (its lines and the count after
// them).
uint64_t Unreached_Reported(const std::string& report) {
  uint64_t n = 0;
  size_t at = 0;
  while ((at = report.find("a rebuild loses it\n", at)) != std::string::npos) {
    n++;
    at++;
  }
  size_t more = report.find("more words no walk reaches");
  if (more != std::string::npos) {
    size_t start = report.rfind("... and ", more) + 8;
    n += std::stoull(report.substr(start, more - start));
  }
  return n;
}

TEST(KxReadersModel, TheRebuildsPassAndVerifyTakeWhatTheReferenceTakes) {
  Adversary a(424242);
  for (int round = 0; round < 600; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<uint8_t> index, data;
    a.Make(index, data, static_cast<size_t>(50 + a.Pick(3000)));
    const pairref::Outcome want =
        pairref::Rebuild(std::string(index.begin(), index.end()), std::string(data.begin(), data.end()));
    Expect_Same(Pass_Counts_Of_Images(index, data), want);
    // verify names every live word of the file that no walk takes.
    std::string report;
    Kx_Verify_Images(index, data, report);
    std::vector<uint32_t> lost;
    for (uint32_t pos : Live_In_File_Order(data)) {
      if (!std::binary_search(want.TakenLive.begin(), want.TakenLive.end(), pos)) lost.push_back(pos);
    }
    EXPECT_EQ(Unreached_Reported(report), lost.size()) << report;
    if (HasFailure()) break;
  }
}

// The figures of kxdict stats: where the pass alone gives them (its walks tile the data
// file) they are those of the pass and the walk in file order, on sound dictionaries and
// on ones a little damaged: killed buckets, runs of zero bytes, sections that run on into
// the unsorted area, empty buckets, an offset moved, a cut end, unsorted offsets of every
// kind; and Adversary's, which the pass alone rarely takes.
struct NearlySound {
  std::mt19937 Rng;
  explicit NearlySound(uint32_t seed) : Rng(seed) {}
  int Pick(int n) { return static_cast<int>(Rng() % static_cast<uint32_t>(n)); }
  std::string Tail() {
    std::string t;
    for (int n = Pick(6); n > 0; n--) t += static_cast<char>('A' + Pick(3));
    return t;
  }
  void Make(std::vector<uint8_t>& index, std::vector<uint8_t>& data) {
    static const char* keys[] = {"AAA", "AAB", "ABZ", "BAA", "BCD", "DAA", "DZZ", "ZZY", "ZZZ"};
    DictImage d;
    for (const char* k : keys) {
      if (Pick(3) == 0) continue;
      const int kind = Pick(6);  // 0: all killed, 1: empty, else words
      d.Bucket(k, {});
      for (int n = kind == 1 ? 0 : 1 + Pick(5); n > 0; n--) {
        const int r = Pick(8);
        if (kind == 0 || r == 0) d.Raw(Rec(Killed(3 + Pick(5))));
        else if (r == 1) d.Raw(std::string(1 + Pick(3), '\0'));
        else d.Raw(Rec(std::string(k) + Tail()));
      }
    }
    d.Start_Unsorted();
    static const char* starts[] = {"C'", "A'", "Z'", "AAA", "DAB", "O'"};
    for (int n = Pick(8); n > 0; n--) {
      const int r = Pick(8);
      if (r == 0) d.Raw(Rec(Killed(2 + Pick(4))));
      else if (r == 1) d.Raw(std::string(1 + Pick(3), '\0'));
      else d.Raw(Rec(starts[Pick(r < 5 ? 1 : 6)] + Tail()));
    }
    const int32_t n = static_cast<int32_t>(d.Data.size());
    switch (Pick(10)) {
      case 0: d.Index[Slot_Of(keys[Pick(9)])] = Pick(n + 1); break;
      case 1: d.Pointer = Le32(Pick(n + 1)); break;
      case 2: d.Pointer = Le32(n + 1 + Pick(10)); break;
      case 3: d.Pointer = Le32(-1 - Pick(300)); break;
      default: break;
    }
    std::string idx = d.Idx(), dat = d.Dat();
    if (Pick(8) == 0) dat.resize(dat.size() - static_cast<size_t>(Pick(std::min<int>(n, 4) + 1)));
    if (Pick(12) == 0) idx.resize(static_cast<size_t>(4 * Pick(17577)));
    index.assign(idx.begin(), idx.end());
    data.assign(dat.begin(), dat.end());
  }
};

void Expect_Same_Figures(const PairLimitFigures& a, const PairLimitFigures& b) {
  EXPECT_EQ(a.UnsortedRecords, b.UnsortedRecords);
  EXPECT_EQ(a.BucketCount, b.BucketCount);
  EXPECT_EQ(a.UnsortedCount, b.UnsortedCount);
  EXPECT_EQ(std::vector<uint64_t>(a.SectionWords, a.SectionWords + 26),
            std::vector<uint64_t>(b.SectionWords, b.SectionWords + 26));
  EXPECT_EQ(a.BucketWords, b.BucketWords);
  EXPECT_EQ(a.UnsortedWords, b.UnsortedWords);
  EXPECT_EQ(a.Killed, b.Killed);
  EXPECT_EQ(a.Damaged, b.Damaged);
  EXPECT_EQ(a.WordsOfSlot, b.WordsOfSlot);
}

TEST(KxReadersModel, StatsFiguresReadOnceAreThoseOfThePassAndTheWalk) {
  NearlySound g(2024);
  Adversary a(99);
  int once = 0, rounds = 800;
  for (int round = 0; round < rounds; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<uint8_t> index, data;
    if (round % 4 == 3) {
      a.Make(index, data, static_cast<size_t>(50 + a.Pick(1000)));
    } else {
      g.Make(index, data);
    }
    PairLimitFigures fast, walked;
    Kx_Limit_Figures_Of_Images(index, data, fast, false);
    Kx_Limit_Figures_Of_Images(index, data, walked, true);
    EXPECT_FALSE(walked.ReadOnce);
    if (fast.ReadOnce) once++;
    Expect_Same_Figures(fast, walked);
    if (HasFailure()) break;
  }
  // Most of the nearly sound ones are read once.
  EXPECT_GT(once, rounds / 3) << once;
}

// Through the file and its window, on data files of several windows: the same counts as
// on the whole image, with records and misplaced walks across the window boundaries.
class KxReadersFileTest : public dictfx::SorterFixture {};

TEST_F(KxReadersFileTest, TheWindowGivesWhatTheWholeImageGives) {
  Adversary a(7);
  for (int round = 0; round < 6; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<uint8_t> index, data;
    a.Make(index, data, WindowSize * 2 + static_cast<size_t>(a.Pick(100000)));
    fs::path file = Root / "data.bin";
    dictfx::Write_File(file, std::string(data.begin(), data.end()));
    DosFile f;
    ASSERT_EQ(Dos_Open(f, Text_Of(file.string())), DosOk);
    PassCounts through_file = Pass_Counts(data, [&](auto& p) {
      Window_Of_Image(p.Index, index.data(), index.size());
      Window_Of_File(p.Data, f, static_cast<uint32_t>(data.size()));
    });
    const pairref::Outcome want =
        pairref::Rebuild(std::string(index.begin(), index.end()), std::string(data.begin(), data.end()));
    Expect_Same(through_file, want);

    // The walk gives every byte once: records and runs back to back in each area, to the
    // end of the file, and its live records are the plain walk's.
    DataWindow d;
    Window_Of_File(d, f, static_cast<uint32_t>(data.size()));
    FileWalk w;
    File_Walk_Start(w, d, false);
    PairRecord r;
    uint64_t next = HeaderSize;
    bool in_unsorted = false, back_to_back = true;
    std::vector<uint32_t> live;
    while (File_Walk_Next(w, d, r)) {
      if (w.InUnsorted && !in_unsorted) {
        in_unsorted = true;
        next = w.Areas.UnsortedStart;
      }
      back_to_back = back_to_back && r.Pos == next;
      next = std::min<uint64_t>(Record_End(r), d.Size);
      if (Record_Is_Live(r)) live.push_back(r.Pos);
    }
    EXPECT_EQ(d.Error, DosOk);
    EXPECT_TRUE(back_to_back);
    EXPECT_EQ(next, data.size());
    EXPECT_EQ(live, Live_In_File_Order(data));
    Dos_Close(f);
  }
}

// ---------------------------------------------------------------------------------
// Records cut short by the end of the file

class KxReadersCutTest : public dictfx::SorterFixture {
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
  std::string Row(const std::string& label);
};

std::string Row_Of(const std::string& table, const std::string& label);
std::string KxReadersCutTest::Row(const std::string& label) { return Row_Of(KOut, label); }

// export leaves a record cut short out, names it and exits 1; the other words are all
// there. stats counts it as damaged, not as a word.
TEST_F(KxReadersCutTest, ACutRecordIsLeftOutNamedAndCountedAsDamage) {
  struct Case {
    const char* Name;
    bool Unsorted;       // the cut record lies in the unsorted area
    const char* Words;   // export, one a line
    const char* Says;
    const char* Sections;
  } cases[] = {
      {"in the unsorted area", true, "ABC\nCAT\nDOG\n",
       "kxdict export: offset 12: record cut short by the end of the file (3 of 5 characters), left out\n",
       "A 1, C 1, ! 1"},
      // The unsorted offset then lies beyond the end: the whole data area is buckets.
      {"at the end of the bucket area", false, "ABC\nCAT\n",
       "kxdict export: offset 8: record cut short by the end of the file (3 of 5 characters), left out\n",
       "A 1, C 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DictImage d;
    d.Bucket("ABC", {Rec("ABC")});
    d.Bucket("CAT", {Rec("CAT")});
    if (c.Unsorted) {
      d.Start_Unsorted();
      d.Raw(Rec("DOG"));
    }
    d.Raw(Rec("HORSE"));
    if (!c.Unsorted) d.Start_Unsorted();
    std::string dat = d.Dat();
    dat.resize(dat.size() - 2);
    dictfx::Write_File(DictDir / "KX_DIC.IDX", d.Idx());
    dictfx::Write_File(DictDir / "KX_DIC.DAT", dat);

    EXPECT_EQ(Kx({"export"}), 1);
    EXPECT_EQ(KOut, c.Words);
    EXPECT_EQ(KErr, c.Says);
    EXPECT_EQ(Kx({"export", "--unsorted"}), c.Unsorted ? 1 : 0);

    EXPECT_EQ(Kx({"stats"}), 0) << KErr;
    EXPECT_EQ(Row("words"), c.Unsorted ? "3" : "2");
    EXPECT_EQ(Row("damaged records"), "1  (cut short by the end of the file)");
    EXPECT_EQ(Row("killed records"), "0");
    EXPECT_EQ(Row("largest sections"), c.Sections);
    EXPECT_EQ(Dict("KX_DIC.DAT"), dat);

    // verify names it, on the files and on their bytes alike.
    EXPECT_EQ(Kx({"verify"}), 1);
    EXPECT_NE(KOut.find("record cut short by the end of the file (3 of 5 characters)"), std::string::npos) << KOut;
    std::string idx = d.Idx(), report;
    uint32_t problems = Kx_Verify_Images(std::vector<uint8_t>(idx.begin(), idx.end()),
                                         std::vector<uint8_t>(dat.begin(), dat.end()), report);
    // The command adds its lines on what mends each kind of problem.
    std::string listed;
    for (size_t at = 0, end; at < KOut.size(); at = end + 1) {
      end = KOut.find('\n', at);
      if (end == std::string::npos) end = KOut.size();
      if (KOut.compare(at, 12, "to mend the ") != 0) listed += KOut.substr(at, end - at + 1);
    }
    EXPECT_EQ(report, listed);
    EXPECT_NE(KOut.find("to mend the records cut short: "), std::string::npos) << KOut;
    EXPECT_GT(problems, 0u);
  }
}

// ---------------------------------------------------------------------------------
// Sparse data files of 2 GiB and more, through the real program

#ifndef KX_BINARY_DIR
#define KX_BINARY_DIR "build"
#endif

// The value of a row of the stats table.
std::string Row_Of(const std::string& table, const std::string& label) {
  size_t at = ("\n" + table).find("\n" + label + " ");
  if (at == std::string::npos) return "(no row " + label + ")";
  size_t from = table.find_first_not_of(' ', at + label.size());
  return table.substr(from, table.find('\n', from) - from);
}

struct Child {
  int Code = -1;
  long PeakKiB = 0;
  std::string Out, Err;
};

Child Run_Kxdict(const fs::path& dir, const fs::path& kelvx, const std::vector<std::string>& args) {
  Child c;
  std::string kxdict = std::string(KX_BINARY_DIR) + "/tools/kxdict";
  fs::path out = dir / "child.out", err = dir / "child.err";
  pid_t pid = fork();
  if (pid == 0) {
    setenv("KELVX", kelvx.c_str(), 1);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
    std::vector<char*> argv;
    argv.push_back(kxdict.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(kxdict.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (pid > 0 && wait4(pid, &status, 0, &ru) == pid && WIFEXITED(status)) {
    c.Code = WEXITSTATUS(status);
    c.PeakKiB = ru.ru_maxrss;
  }
  c.Out = dictfx::Read_File(out);
  c.Err = dictfx::Read_File(err);
  return c;
}

class KxReadersLargeTest : public dictfx::SorterFixture {};

TEST_F(KxReadersLargeTest, SparseDataFilesAreReadInBoundedMemoryUpToTheirAddressableRange) {
  if (!fs::exists(std::string(KX_BINARY_DIR) + "/tools/kxdict")) GTEST_SKIP() << "no kxdict built";
  fs::path made = Root / "big";
  Child init = Run_Kxdict(Root, made, {"init", made.string()});
  ASSERT_EQ(init.Code, 0) << init.Err;
  Child words = Run_Kxdict(Root, made, {"export"});
  ASSERT_EQ(words.Code, 0) << words.Err;
  const uint64_t original = fs::file_size(made / "KX_DIC.DAT");
  const std::string idx = dictfx::Read_File(made / "KX_DIC.IDX");

  constexpr long MaxPeakKiB = 64 * 1024;
  // Past 2 GiB, and past 4 GiB, where a 32-bit size would wrap to a small file.
  for (uint64_t size : {uint64_t{2200000000}, uint64_t{4294967296} + 1000}) {
    SCOPED_TRACE(size);
    fs::path dat = made / "KX_DIC.DAT";
    ASSERT_EQ(truncate(dat.c_str(), static_cast<off_t>(size)), 0);
    struct stat st {};
    ASSERT_EQ(stat(dat.c_str(), &st), 0);
    if (static_cast<uint64_t>(st.st_blocks) * 512 > (64u << 20)) GTEST_SKIP() << "no sparse files here";
    const uint64_t zeros = AddressableSize - original;  // records of length 0 read
    const std::string notice = "KX_DIC.DAT holds " + std::to_string(size) +
                               " bytes; data offsets are signed 32-bit, so only its first 2147483904 bytes are read";

    Child e = Run_Kxdict(Root, made, {"export", "--killed"});
    EXPECT_EQ(e.Code, 1);
    EXPECT_EQ(e.Out, words.Out);
    EXPECT_EQ(e.Err, "kxdict export: " + notice + "\n" + std::to_string(zeros) + " killed records\n");
    EXPECT_LT(e.PeakKiB, MaxPeakKiB);

    Child s = Run_Kxdict(Root, made, {"stats"});
    EXPECT_EQ(s.Code, 0) << s.Err;
    EXPECT_EQ(Row_Of(s.Out, "killed records"), std::to_string(zeros));
    EXPECT_EQ(Row_Of(s.Out, "KX_DIC.DAT"), std::to_string(size) + " bytes");
    EXPECT_EQ(Row_Of(s.Out, "  not read"),
              std::to_string(size - AddressableSize) + " bytes  (beyond the reach of 32-bit data offsets)");
    EXPECT_LT(s.PeakKiB, MaxPeakKiB);

    Child v = Run_Kxdict(Root, made, {"verify"});
    EXPECT_EQ(v.Code, 1) << v.Err;
    EXPECT_NE(v.Out.find("KX_DIC.DAT: " + std::to_string(size) + " bytes, more than the 2147483904"),
              std::string::npos) << v.Out;
    EXPECT_NE(v.Out.find("... and " + std::to_string(zeros - 20) + " more records of length 0"),
              std::string::npos) << v.Out;
    EXPECT_LT(v.PeakKiB, MaxPeakKiB);

    EXPECT_EQ(fs::file_size(dat), size);
    EXPECT_EQ(dictfx::Read_File(made / "KX_DIC.IDX"), idx);
  }
}

}  // namespace
