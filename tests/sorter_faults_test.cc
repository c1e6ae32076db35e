// LexOrder on bad input and failing file operations: short files, stray offsets, cut and
// empty records, files that cannot be opened, a failure injected at each operation of a
// rebuild in turn, another file system for the temporaries, and the fuzz corpus.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/dict_fixture.h"
#include "tests/fuzz/rebuild_check.h"

using namespace dictfx;

namespace {

// A small rebuilt dictionary with an unsorted area: killed words, a word without a
// bucket, words for existing and for new buckets. Its words lie in the first and the
// last few slots, so that the prefixes between them are all alike.
DictImage Small_Dictionary() {
  DictImage d;
  d.Bucket("AAA", {Rec("A"), Rec(Killed(3)), Rec("AAA")});
  d.Bucket("ABE", {Rec("ABET"), Rec("ABED")});
  d.Bucket("ZZZ", {Rec("ZZZ")});
  d.Start_Unsorted();
  d.Raw(Rec("AB") + Rec("O'CLOCK") + Rec(Killed(4)) + Rec("ABE") + Rec("ZZZA") + Rec("ZZY"));
  return d;
}

DictImage Small_Rebuilt() {
  DictImage e;
  e.Bucket("AAA", {Rec("A"), Rec("AAA")});
  e.Bucket("ABA", {Rec("AB")});
  e.Bucket("ABE", {Rec("ABE"), Rec("ABED"), Rec("ABET")});
  e.Bucket("ZZY", {Rec("ZZY")});
  e.Bucket("ZZZ", {Rec("ZZZ"), Rec("ZZZA")});
  e.Start_Unsorted();
  e.Raw(Rec("O'CLOCK"));
  return e;
}

std::string Last_Line(const std::string& out) {
  size_t end = out.size() > 0 && out.back() == '\n' ? out.size() - 1 : out.size();
  size_t start = out.rfind('\n', end == 0 ? 0 : end - 1);
  return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

class LexOrderBadInput : public SorterFixture {
 protected:
  // The run stops with the I/O error at where, and the old pair is as it was.
  void Expect_Stop(const std::string& idx, const std::string& dat, int code, const char* where) {
    // Each case from a clean directory: the temporaries a stopped run leaves beside a pair
    // that is not whole are kept by the next start (they may be the only copy).
    for (const char* temp : {"$KX_DIC.IDX", "$KX_DIC.DAT"}) {
      if (fs::is_regular_file(fs::symlink_status(DictDir / temp))) fs::remove(DictDir / temp);
    }
    Write_File(DictDir / "KX_DIC.IDX", idx);
    Write_File(DictDir / "KX_DIC.DAT", dat);
    EXPECT_EQ(Run(), code);
    EXPECT_EQ(Last_Line(Out), "Runtime error " + std::to_string(code) + " at " + where + ".");
    EXPECT_EQ(Dict("KX_DIC.IDX"), idx);
    EXPECT_EQ(Dict("KX_DIC.DAT"), dat);
    EXPECT_FALSE(In_Dict("KX_IDX.BAK"));
    EXPECT_FALSE(In_Dict("KX_DAT.BAK"));
  }
  // The run completes with the rebuilt pair want.
  void Expect_Rebuilt(const DictImage& old, const DictImage& want) {
    Install(old);
    ASSERT_EQ(Run(), 0) << Last_Line(Out);
    EXPECT_EQ(Dict("KX_DIC.IDX"), want.Idx());
    EXPECT_EQ(Dict("KX_DIC.DAT"), want.Dat());
    EXPECT_EQ(Dict("KX_DAT.BAK"), old.Dat());
  }
};

TEST_F(LexOrderBadInput, ShortIndexStopsWithTheReadError) {
  DictImage d = Small_Dictionary();
  for (size_t size : {size_t{0}, size_t{4}, size_t{70300}, size_t{70303}}) {
    SCOPED_TRACE(size);
    Expect_Stop(d.Idx().substr(0, size), d.Dat(), 100, "Read_Slot");
  }
}

TEST_F(LexOrderBadInput, DataShorterThanItsHeaderStopsWithTheReadError) {
  DictImage d = Small_Dictionary();
  for (size_t size : {size_t{0}, size_t{100}, size_t{255}}) {
    SCOPED_TRACE(size);
    Expect_Stop(d.Idx(), d.Dat().substr(0, size), 100, "Copy_Header");
  }
}

// Offsets that lead nowhere give their slot no words; the other buckets are rebuilt.
TEST_F(LexOrderBadInput, StrayBucketOffsetsYieldNoWords) {
  for (int32_t stray : {-2, -5, -256, -100000, INT32_MIN, 1000000, INT32_MAX}) {
    SCOPED_TRACE(stray);
    DictImage old = Small_Dictionary();
    old.Index[Slot_Of("BEE")] = stray;  // a slot whose bucket does not exist
    DictImage want = Small_Rebuilt();
    // -2 lands on bytes 254 and 255, the high zeros of the unsorted offset: two records
    // of length 0, killed records of the bucket. Like a slot whose bucket held only
    // killed words, the slot then names the start of the next bucket.
    if (stray == -2) want.Index[Slot_Of("BEE")] = want.Index[Slot_Of("ZZY")];
    Expect_Rebuilt(old, want);
  }
}

TEST_F(LexOrderBadInput, BucketsStoredOutOfSlotOrderAreAllFound) {
  DictImage old;
  old.Bucket("ZZZ", {Rec("ZZZ")});
  old.Bucket("ANT", {Rec("ANTS"), Rec("ANT")});
  old.Bucket("AAA", {Rec("A")});
  DictImage want;
  want.Bucket("AAA", {Rec("A")});
  want.Bucket("ANT", {Rec("ANT"), Rec("ANTS")});
  want.Bucket("ZZZ", {Rec("ZZZ")});
  Expect_Rebuilt(old, want);
}

// An unsorted area beyond the end of the file is empty: the buckets run to the end.
TEST_F(LexOrderBadInput, UnsortedPointerBeyondTheEndMeansNoUnsortedWords) {
  for (int32_t pointer : {1000000, 0x7FFFFF00, 0x7FFFFFFF, INT32_MIN}) {
    SCOPED_TRACE(pointer);
    DictImage old;
    old.Bucket("AAA", {Rec("A")});
    old.Bucket("ZZZ", {Rec("ZZZB"), Rec("ZZZA")});
    old.Pointer = Le32(pointer);
    DictImage want;
    want.Bucket("AAA", {Rec("A")});
    want.Bucket("ZZZ", {Rec("ZZZA"), Rec("ZZZB")});
    Expect_Rebuilt(old, want);
  }
}

// A pointer into the header: 256 + offset lands before the data area. The buckets end at
// once and the "unsorted" records are read from the header; the result is well-formed.
TEST_F(LexOrderBadInput, UnsortedPointerIntoTheHeaderStillGivesAWellFormedPair) {
  DictImage old = Small_Dictionary();
  old.Pointer = Le32(-1);
  Install(old);
  ASSERT_EQ(Run(), 0);
  long words = 0;
  EXPECT_EQ(rebuildcheck::Check_Rebuilt(Dict("KX_DIC.IDX"), Dict("KX_DIC.DAT"), old.Dat(), words), "");
  EXPECT_EQ(Dict("KX_DAT.BAK"), old.Dat());
}

TEST_F(LexOrderBadInput, RecordCutShortByTheEndKeepsItsCharacters) {
  DictImage old;
  old.Bucket("AAA", {Rec("A")});
  old.Bucket("ZZZ", {Rec("ZZZ"), std::string("\x0A") + "ZZZQ"});  // claims 10, holds 4
  DictImage want;
  want.Bucket("AAA", {Rec("A")});
  want.Bucket("ZZZ", {Rec("ZZZ"), Rec("ZZZQ")});
  Expect_Rebuilt(old, want);

  DictImage unsorted;
  unsorted.Bucket("AAA", {Rec("A")});
  unsorted.Start_Unsorted();
  unsorted.Raw(Rec("BEE") + std::string("\x05") + "AB");
  DictImage want2;
  want2.Bucket("AAA", {Rec("A")});
  want2.Bucket("ABA", {Rec("AB")});
  want2.Bucket("BEE", {Rec("BEE")});
  Expect_Rebuilt(unsorted, want2);
}

// A record of length 0 is a killed record: the bucket walk and the loading of the
// unsorted area step over it and go on, so every word behind it is kept; the record
// itself is dropped like any killed one.
TEST_F(LexOrderBadInput, RecordOfLengthZeroIsKilledAndTheWalkGoesOn) {
  const std::string empty(1, '\0');
  DictImage old;
  old.Bucket("AAA", {Rec("A"), empty, Rec("AAA")});
  old.Bucket("ABE", {empty, empty, Rec("ABED")});  // the slot names a record of length 0
  old.Bucket("BEE", {Rec("BEE"), Rec("BEEF"), empty});
  old.Start_Unsorted();
  old.Raw(Rec("AB") + empty + Rec("ANT") + Rec("O'CLOCK") + empty);
  DictImage want;
  want.Bucket("AAA", {Rec("A"), Rec("AAA")});
  want.Bucket("ABA", {Rec("AB")});
  want.Bucket("ABE", {Rec("ABED")});
  want.Bucket("ANT", {Rec("ANT")});
  want.Bucket("BEE", {Rec("BEE"), Rec("BEEF")});
  want.Start_Unsorted();
  want.Raw(Rec("O'CLOCK"));
  Expect_Rebuilt(old, want);
  EXPECT_NE(Out.find(" 8 words processed in "), std::string::npos) << Out;
  long words = 0;
  EXPECT_EQ(rebuildcheck::Check_Rebuilt(Dict("KX_DIC.IDX"), Dict("KX_DIC.DAT"), old.Dat(), words), "");
}

TEST_F(LexOrderBadInput, FilesThatCannotBeOpenedAreNamedAndNothingIsCreated) {
  struct Case { const char* what; const char* read_only; bool no_dir; const char* named; };
  const Case cases[] = {
      {"read-only index", "KX_DIC.IDX", false, "KX_DIC.IDX"},
      {"read-only data", "KX_DIC.DAT", false, "KX_DIC.DAT"},
      {"no dictionary directory", nullptr, true, "KX_DIC.IDX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DictImage d = Small_Dictionary();
    Install(d);
    fs::path dict = DictDir;
    if (c.read_only != nullptr) {
      fs::permissions(DictDir / c.read_only, fs::perms::owner_write, fs::perm_options::remove);
    }
    if (c.no_dir) {
      dict = Root / "missing";
      Write_Config(Dos_Dir(dict));
    }
    EXPECT_EQ(Run(), 1);  // nothing was rebuilt
    EXPECT_EQ(Out, "Could not locate " + Dos_Dir(dict) + c.named + "!\n");
    EXPECT_TRUE(fs::is_empty(WorkDir));
    if (c.read_only != nullptr) {
      fs::permissions(DictDir / c.read_only, fs::perms::owner_write, fs::perm_options::add);
    }
    EXPECT_EQ(Dict("KX_DIC.IDX"), d.Idx());
    EXPECT_EQ(Dict("KX_DIC.DAT"), d.Dat());
    Write_Config(Dos_Dir(DictDir));
  }
}

// The new pair is made in the dictionary directory. A directory there under a
// temporary's name is not a temporary a run left: the run stops before anything changes,
// and the other temporary, made already, is erased again.
TEST_F(LexOrderBadInput, TemporaryThatCannotBeCreatedStopsBeforeAnythingChanges) {
  for (const char* name : {"$KX_DIC.IDX", "$KX_DIC.DAT"}) {
    SCOPED_TRACE(name);
    fs::remove_all(DictDir);
    fs::create_directories(DictDir / name);
    Write_File(DictDir / name / "inside", "left by someone");
    DictImage d = Small_Dictionary();
    Expect_Stop(d.Idx(), d.Dat(), 5, "Open_Work_Files");
    EXPECT_EQ(Read_File(DictDir / name / "inside"), "left by someone");
    EXPECT_EQ(In_Dict("$KX_DIC.IDX") + In_Dict("$KX_DIC.DAT"), 1);
  }
}

// A symbolic link under a temporary's name, in the dictionary directory, pointing at the
// live data file or at a file elsewhere: never written through, never replaced; the run
// stops with everything as it was. The same link in the current directory is no
// temporary any more: the run completes and leaves it and its target alone.
TEST_F(LexOrderBadInput, LinkUnderATemporarysNameIsNeverWrittenThrough) {
  struct Case { const char* what; const char* name; bool to_live; bool in_work; };
  const Case cases[] = {
      {"$KX_DIC.DAT -> KX_DIC.DAT", "$KX_DIC.DAT", true, false},
      {"$KX_DIC.IDX -> KX_DIC.IDX", "$KX_DIC.IDX", true, false},
      {"$KX_DIC.DAT -> a file elsewhere", "$KX_DIC.DAT", false, false},
      {"$KX_DIC.IDX -> a file elsewhere", "$KX_DIC.IDX", false, false},
      {"dangling $KX_DIC.DAT", "$KX_DIC.DAT", false, false},
      {"$KX_DIC.DAT in the current directory", "$KX_DIC.DAT", false, true},
      {"$KX_DIC.IDX in the current directory -> KX_DIC.IDX", "$KX_DIC.IDX", true, true},
  };
  const fs::path elsewhere = Root / "precious.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(DictDir);
    fs::remove_all(WorkDir);
    fs::create_directories(DictDir);
    fs::create_directories(WorkDir);
    fs::remove(elsewhere);
    bool dangling = std::string(c.what).find("dangling") != std::string::npos;
    if (!dangling) Write_File(elsewhere, "precious");
    DictImage d = Small_Dictionary();
    Install(d);
    fs::path link = (c.in_work ? WorkDir : DictDir) / c.name;
    std::string live = std::string(c.name).substr(1);
    fs::create_symlink(c.to_live ? DictDir / live : elsewhere, link);
    int code = Run();
    ASSERT_TRUE(fs::is_symlink(link));
    if (dangling) {
      EXPECT_FALSE(fs::exists(elsewhere));
    } else {
      EXPECT_EQ(Read_File(elsewhere), "precious");
    }
    if (c.in_work) {
      EXPECT_EQ(code, 0) << Last_Line(Out);
      EXPECT_EQ(Dict("KX_DIC.IDX"), Small_Rebuilt().Idx());
      EXPECT_EQ(Dict("KX_DIC.DAT"), Small_Rebuilt().Dat());
      EXPECT_EQ(Dict("KX_IDX.BAK"), d.Idx());
      EXPECT_EQ(Dict("KX_DAT.BAK"), d.Dat());
    } else {
      EXPECT_EQ(code, 5);
      EXPECT_EQ(Last_Line(Out), "Runtime error 5 at Open_Work_Files.");
      EXPECT_EQ(Dict("KX_DIC.IDX"), d.Idx());
      EXPECT_EQ(Dict("KX_DIC.DAT"), d.Dat());
      EXPECT_FALSE(In_Dict("KX_IDX.BAK") || In_Dict("KX_DAT.BAK"));
      // Nothing but the dictionary and the link.
      size_t entries = 0;
      for (const auto& e : fs::directory_iterator(DictDir)) entries += e.path() != link;
      EXPECT_EQ(entries, 2u);
    }
  }
}

// Two dictionaries rebuilt from one current directory, one run after the other and with
// the first one's temporaries left behind by a stop: each ends with its own words.
TEST_F(LexOrderBadInput, TwoDictionariesFromOneCurrentDirectoryKeepTheirOwnWords) {
  DictImage first = Small_Dictionary();
  DictImage second;
  second.Bucket("CAT", {Rec("CATS"), Rec("CAT")});
  second.Start_Unsorted();
  second.Raw(Rec("DOG"));
  DictImage second_rebuilt;
  second_rebuilt.Bucket("CAT", {Rec("CAT"), Rec("CATS")});
  second_rebuilt.Bucket("DOG", {Rec("DOG")});
  const fs::path other = Root / "other";
  fs::create_directories(other);
  Install(first);
  Write_File(other / "KX_DIC.IDX", second.Idx());
  Write_File(other / "KX_DIC.DAT", second.Dat());
  // The first run stops early (too little memory), leaving its temporaries.
  Reset_Sorter();
  Reset_Config();
  Sorter.KeyFd = -1;
  Sorter.TestFreeMemory = 0;
  try {
    LexOrder_Main();
    ADD_FAILURE() << "the run did not stop";
  } catch (const ProgramExit&) {
  }
  Reset_Sorter();
  ASSERT_TRUE(In_Dict("$KX_DIC.IDX") && In_Dict("$KX_DIC.DAT"));
  Write_Config(Dos_Dir(other));
  ASSERT_EQ(Run(), 0) << Last_Line(Out);
  Write_Config(Dos_Dir(DictDir));
  ASSERT_EQ(Run(), 0) << Last_Line(Out);
  EXPECT_EQ(Dict("KX_DIC.IDX"), Small_Rebuilt().Idx());
  EXPECT_EQ(Dict("KX_DIC.DAT"), Small_Rebuilt().Dat());
  EXPECT_EQ(Read_File(other / "KX_DIC.IDX"), second_rebuilt.Idx());
  EXPECT_EQ(Read_File(other / "KX_DIC.DAT"), second_rebuilt.Dat());
  EXPECT_EQ(Read_File(other / "KX_DAT.BAK"), second.Dat());
  EXPECT_TRUE(fs::is_empty(WorkDir));
}

// A read-only KX_DAT.BAK cannot be deleted before the old pair is renamed, so the rename
// of KX_DIC.DAT to it fails after KX_DIC.IDX has already become KX_IDX.BAK. The stop
// puts the index back: the dictionary directory still holds the old pair.
TEST_F(LexOrderBadInput, ReadOnlyDataBackupStopsWithTheOldPairInPlace) {
  DictImage d = Small_Dictionary();
  Install(d);
  Write_File(DictDir / "KX_DAT.BAK", "data before the last rebuild");
  fs::permissions(DictDir / "KX_DAT.BAK", fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_EQ(Run(), 5);
  EXPECT_EQ(Last_Line(Out), "Runtime error 5 at Replace_Dictionary.");
  ASSERT_TRUE(In_Dict("KX_DIC.IDX"));
  EXPECT_EQ(Dict("KX_DIC.IDX"), d.Idx());
  EXPECT_EQ(Dict("KX_DIC.DAT"), d.Dat());
  EXPECT_EQ(Dict("KX_DAT.BAK"), "data before the last rebuild");
}

// ---------------------------------------------------------------------------------
// A failure at each file operation of a whole rebuild in turn.

class LexOrderFaults : public SorterFixture {
 protected:
  const DictImage Old = Small_Dictionary();
  const std::string OldIdx = Old.Idx(), OldDat = Old.Dat();
  const std::string NewIdx = Small_Rebuilt().Idx(), NewDat = Small_Rebuilt().Dat();
  const std::string OlderIdx = "index before the last rebuild";
  const std::string OlderDat = "data before the last rebuild";

  void Install_All() {
    fs::remove_all(DictDir);
    fs::remove_all(WorkDir);
    fs::create_directories(DictDir);
    fs::create_directories(WorkDir);
    fs::current_path(WorkDir);
    Write_File(DictDir / "KX_DIC.IDX", OldIdx);
    Write_File(DictDir / "KX_DIC.DAT", OldDat);
    Write_File(DictDir / "KX_IDX.BAK", OlderIdx);
    Write_File(DictDir / "KX_DAT.BAK", OlderDat);
  }
  std::string Maybe(const char* name) const { return In_Dict(name) ? Dict(name) : "<none>"; }

  // Checks the state after a run with the host call k failing.
  void Check_After(uint32_t k, int code) {
    SCOPED_TRACE("host call " + std::to_string(k) + ": " + Last_Line(Out));
    std::string idx = Maybe("KX_DIC.IDX"), dat = Maybe("KX_DIC.DAT");
    std::string ibak = Maybe("KX_IDX.BAK"), dbak = Maybe("KX_DAT.BAK");
    bool old_pair = idx == OldIdx && dat == OldDat;
    bool new_pair = idx == NewIdx && dat == NewDat;
    bool complete = Out.find("New dictionary datafiles created") != std::string::npos;
    if (code == 0 && complete) {
      EXPECT_TRUE(new_pair);
      EXPECT_EQ(ibak, OldIdx);
      EXPECT_EQ(dbak, OldDat);
      EXPECT_TRUE(fs::is_empty(WorkDir));
      EXPECT_FALSE(In_Dict("$KX_DIC.IDX") || In_Dict("$KX_DIC.DAT"));
      return;
    }
    if (code == ProgramNotDoneExit) {
      // Ends of its own, in one line: the configuration or a dictionary file not found,
      // or the dictionary's lock refused.
      EXPECT_TRUE(Out.find("locate") != std::string::npos || Out.find("cannot be locked") != std::string::npos)
          << Out;
    } else {
      EXPECT_NE(code, 0) << "an incomplete run ended with 0";
      EXPECT_EQ(Last_Line(Out).rfind("Runtime error " + std::to_string(code) + " at ", 0), 0u);
    }
    if (Last_Line(Out).find("Replace_Dictionary") == std::string::npos) {
      // Stopped before the old files are renamed: they are untouched.
      EXPECT_TRUE(old_pair);
      return;
    }
    // From there on: the new pair is in place, or each old file is still there under its
    // own name or as its backup.
    bool recoverable = (idx == OldIdx || ibak == OldIdx) && (dat == OldDat || dbak == OldDat);
    EXPECT_TRUE(new_pair || recoverable);
  }

  // The run after a failed one completes: a pending exchange is completed (or undone) at
  // its start, and the rebuild gives the new pair, with a matching pair of backups.
  void Check_Next_Run(uint32_t k) {
    SCOPED_TRACE("run after host call " + std::to_string(k) + " failed");
    int code = Run();
    ASSERT_EQ(code, 0) << Last_Line(Out);
    EXPECT_EQ(Maybe("KX_DIC.IDX"), NewIdx);
    EXPECT_EQ(Maybe("KX_DIC.DAT"), NewDat);
    std::string ibak = Maybe("KX_IDX.BAK"), dbak = Maybe("KX_DAT.BAK");
    EXPECT_TRUE((ibak == OldIdx && dbak == OldDat) || (ibak == NewIdx && dbak == NewDat));
    EXPECT_FALSE(In_Dict("KX_DIC.XCH") || In_Dict("$KX_DIC.IDX") || In_Dict("$KX_DIC.DAT"));
  }

  // Fails each call the run makes of the host seam in turn, from its first to its last
  // (through the fault-injecting back end over the real one).
  void Sweep() {
    const HostFs* real = Host;
    Install_All();
    Start_Fault_Fs(real, HostFaultPlan{});
    ASSERT_EQ(Run(), 0);
    const uint32_t total = FaultPlan.Calls;
    Stop_Fault_Fs();
    ASSERT_GT(total, 50u);
    for (uint32_t k = 1; k <= total; k++) {
      Install_All();
      HostFaultPlan plan;
      plan.Mode = HostFaultMode::Transient;
      plan.At = k;
      Start_Fault_Fs(real, plan);
      int code = Run();
      Stop_Fault_Fs();
      Check_After(k, code);
      Check_Next_Run(k);
      if (HasFailure()) return;
    }
  }
};

TEST_F(LexOrderFaults, EachOperationFailingLeavesACompletePairOrTheBackups) { Sweep(); }

// The temporaries on another file system than the dictionary (tmpfs), for real.
TEST_F(LexOrderFaults, WorkingDirectoryOnAnotherFileSystem) {
  struct stat shm, dict;
  if (stat("/dev/shm", &shm) != 0 || stat(DictDir.c_str(), &dict) != 0 || shm.st_dev == dict.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  char tmpl[] = "/dev/shm/kxwork.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path work = tmpl;
  fs::current_path(work);
  Install_All();
  int code = Run();
  fs::current_path(WorkDir);
  bool left = !fs::is_empty(work);
  fs::remove_all(work);
  ASSERT_EQ(code, 0) << Last_Line(Out);
  EXPECT_EQ(Dict("KX_DIC.IDX"), NewIdx);
  EXPECT_EQ(Dict("KX_DIC.DAT"), NewDat);
  EXPECT_EQ(Dict("KX_IDX.BAK"), OldIdx);
  EXPECT_FALSE(left);
  EXPECT_FALSE(In_Dict("$KX_DIC.IDX"));
  EXPECT_FALSE(In_Dict("$KX_DIC.DAT"));
}

// ---------------------------------------------------------------------------------
// The fuzz target's corpus, replayed under the sanitizers of this build.

TEST(RebuildCorpus, EveryInputGivesAWellFormedPairOrAStopThatChangesNothing) {
  fs::path corpus = fs::path(KX_SOURCE_DIR) / "tests" / "fuzz" / "corpus";
  ASSERT_TRUE(fs::is_directory(corpus));
  char tmpl[] = "/tmp/kxcorpus.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path root = tmpl;
  bool any = false;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    std::string bytes = Read_File(entry.path());
    std::string idx, dat;
    rebuildcheck::Decode_Input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), idx, dat);
    EXPECT_EQ(rebuildcheck::Rebuild_And_Check(idx, dat, root), "") << entry.path().filename();
    any = true;
  }
  fs::remove_all(root);
  EXPECT_TRUE(any) << "empty corpus";
}

}  // namespace
