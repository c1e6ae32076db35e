// The exchange of the pair through its record: a rebuild's exchange failing part-way and
// completed by the next start, the backups and the current pair exchanged (and a failure
// at each operation of that), records that lead back or were cut short, and the line a
// start writes.
#include <gtest/gtest.h>

#include <string>

#include "common/config.h"
#include "common/exchange.h"
#include "tests/dict_fixture.h"
#include "tests/hostfs_faults.h"

using namespace dictfx;

namespace {

DictImage Old_Pair() {
  DictImage d;
  d.Bucket("ABE", {Rec("ABET"), Rec("ABED")});
  d.Bucket("DOG", {Rec("DOG"), Rec(Killed(4))});
  d.Start_Unsorted();
  d.Raw(Rec("CAT") + Rec("O'CLOCK"));
  return d;
}

DictImage New_Pair() {
  DictImage d;
  d.Bucket("ABE", {Rec("ABED"), Rec("ABET")});
  d.Bucket("CAT", {Rec("CAT")});
  d.Bucket("DOG", {Rec("DOG")});
  d.Start_Unsorted();
  d.Raw(Rec("O'CLOCK"));
  return d;
}

std::string Last_Line(const std::string& out) {
  std::string s = out;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  size_t k = s.rfind('\n');
  return k == std::string::npos ? s : s.substr(k + 1);
}

std::string Utf8_Line(ExchangeOutcome o) {
  std::string form = Console_Form(Exchange_Outcome_Line(o));
  return form;
}

class Exchange : public SorterFixture {
 protected:
  const std::string OldIdx = Old_Pair().Idx(), OldDat = Old_Pair().Dat();
  const std::string NewIdx = New_Pair().Idx(), NewDat = New_Pair().Dat();

  std::string Maybe(const char* name) const { return In_Dict(name) ? Dict(name) : "<none>"; }
  Text Dir() const { return Text_Of(Dos_Dir(DictDir)); }

  // Completes what a record in the dictionary directory says is pending.
  int Complete(ExchangeOutcome& o) {
    Stop_Fault_Fs();
    return Complete_Interrupted_Exchange(Dir(), o);
  }
  bool Only_The_Pairs() const {
    return !In_Dict(ExchangeRecordName) && !In_Dict("$KX_DIC.IDX") && !In_Dict("$KX_DIC.DAT");
  }
};

// The second rename of the new pair fails after the first has put the new index in
// place: the run stops, the dictionary directory holds the new index and the new data
// still as $KX_DIC.DAT, and the record. The next start completes the exchange, says so
// in one line, and rebuilds. The failing operation is found by trying the last
// operations of a clean run.
TEST_F(Exchange, SecondRenameOfTheNewPairFailingIsCompletedByTheNextStart) {
  Install(Old_Pair());
  Start_Fault_Fs(Host, HostFaultPlan{});
  ASSERT_EQ(Run(), 0) << Last_Line(Out);
  const uint32_t total = End_Host_Faults();
  bool met = false;
  for (uint32_t k = total; k > 0 && k + 400 > total && !met; k--) {
    fs::remove_all(DictDir);
    fs::create_directories(DictDir);
    Install(Old_Pair());
    Fail_Host_Call_At(k);
    int code = Run();
    End_Host_Faults();
    met = code == 5 && Maybe("KX_DIC.IDX") == NewIdx && !In_Dict("KX_DIC.DAT") &&
          Maybe("$KX_DIC.DAT") == NewDat;
    if (!met) continue;
    SCOPED_TRACE("host call " + std::to_string(k));
    EXPECT_EQ(Last_Line(Out), "Runtime error 5 at Replace_Dictionary.");
    EXPECT_TRUE(In_Dict(ExchangeRecordName));
    ASSERT_EQ(Run(), 0) << Last_Line(Out);
    EXPECT_EQ(Out.substr(0, Out.find('\n')), Utf8_Line(ExchangeRebuildCompleted));
    EXPECT_EQ(Out.find(Utf8_Line(ExchangeRebuildCompleted), 1), std::string::npos);
    EXPECT_EQ(Dict("KX_DIC.IDX"), NewIdx);
    EXPECT_EQ(Dict("KX_DIC.DAT"), NewDat);
    // The completed exchange's new pair was rebuilt once more: the same words.
    EXPECT_EQ(Dict("KX_IDX.BAK"), NewIdx);
    EXPECT_EQ(Dict("KX_DAT.BAK"), NewDat);
    EXPECT_TRUE(Only_The_Pairs());
  }
  EXPECT_TRUE(met) << "no host call of the last 400 was the second rename";
}

// The same state, completed by the routine alone: the old pair ends as the backups.
TEST_F(Exchange, CompletionIsIdempotent) {
  Install(Old_Pair());
  Start_Fault_Fs(Host, HostFaultPlan{});
  ASSERT_EQ(Run(), 0);
  const uint32_t total = End_Host_Faults();
  for (uint32_t k = total; k + 400 > total; k--) {
    fs::remove_all(DictDir);
    fs::create_directories(DictDir);
    Install(Old_Pair());
    Fail_Host_Call_At(k);
    Run();
    End_Host_Faults();
    if (!In_Dict(ExchangeRecordName)) continue;
    SCOPED_TRACE("host call " + std::to_string(k));
    ExchangeOutcome o = ExchangeNone;
    ASSERT_EQ(Complete(o), DosOk);
    EXPECT_EQ(o, ExchangeRebuildCompleted);
    EXPECT_EQ(Maybe("KX_DIC.IDX"), NewIdx);
    EXPECT_EQ(Maybe("KX_DIC.DAT"), NewDat);
    EXPECT_EQ(Maybe("KX_IDX.BAK"), OldIdx);
    EXPECT_EQ(Maybe("KX_DAT.BAK"), OldDat);
    EXPECT_TRUE(Only_The_Pairs());
    ASSERT_EQ(Complete(o), DosOk);
    EXPECT_EQ(o, ExchangeNone);
    EXPECT_EQ(Maybe("KX_DIC.IDX"), NewIdx);
  }
}

// A record whose new pair is not whole any more (its data file deleted, or changed in
// size) leads back: the old pair returns to its names and the new files go.
TEST_F(Exchange, RecordWithoutItsWholeNewPairLeadsBack) {
  struct Case { const char* what; bool delete_data; };
  for (const Case& c : {Case{"new data file deleted", true}, Case{"new data file grown", false}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(DictDir);
    fs::create_directories(DictDir);
    Install(Old_Pair());
    Start_Fault_Fs(Host, HostFaultPlan{});
    ASSERT_EQ(Run(), 0);
    const uint32_t total = End_Host_Faults();
    // Stop at the first rename of the new pair: the old pair is the backups by then.
    bool stopped = false;
    for (uint32_t k = total; k + 400 > total && !stopped; k--) {
      fs::remove_all(DictDir);
      fs::create_directories(DictDir);
      Install(Old_Pair());
      Fail_Host_Call_At(k);
      Run();
      End_Host_Faults();
      stopped = In_Dict(ExchangeRecordName) && !In_Dict("KX_DIC.IDX") && !In_Dict("KX_DIC.DAT");
    }
    ASSERT_TRUE(stopped);
    if (c.delete_data) {
      fs::remove(DictDir / "$KX_DIC.DAT");
    } else {
      Write_File(DictDir / "$KX_DIC.DAT", NewDat + "x");
    }
    ExchangeOutcome o = ExchangeNone;
    ASSERT_EQ(Complete(o), DosOk);
    EXPECT_EQ(o, ExchangeRebuildUndone);
    EXPECT_EQ(Maybe("KX_DIC.IDX"), OldIdx);
    EXPECT_EQ(Maybe("KX_DIC.DAT"), OldDat);
    EXPECT_FALSE(In_Dict("KX_IDX.BAK") || In_Dict("KX_DAT.BAK"));
    EXPECT_FALSE(In_Dict(ExchangeRecordName));
    EXPECT_FALSE(In_Dict("$KX_DIC.IDX"));
  }
}

// A record cut short was written before anything was renamed: it is removed with the
// temporaries, and the pair stays. Temporaries without a record are removed silently; a
// link under a temporary's name is left alone.
TEST_F(Exchange, RecordCutShortAndStaleTemporaries) {
  Install(Old_Pair());
  Write_File(DictDir / "$KX_DIC.IDX", "stale");
  Write_File(DictDir / "$KX_DIC.DAT", "stale");
  Write_File(DictDir / ExchangeRecordName, "KXEXCH");
  ExchangeOutcome o = ExchangeNone;
  ASSERT_EQ(Complete(o), DosOk);
  EXPECT_EQ(o, ExchangeNotBegun);
  EXPECT_EQ(Dict("KX_DIC.IDX"), OldIdx);
  EXPECT_EQ(Dict("KX_DIC.DAT"), OldDat);
  EXPECT_TRUE(Only_The_Pairs());

  Write_File(DictDir / "$KX_DIC.IDX", "stale");
  fs::create_symlink(DictDir / "KX_DIC.DAT", DictDir / "$KX_DIC.DAT");
  ASSERT_EQ(Complete(o), DosOk);
  EXPECT_EQ(o, ExchangeNone);
  EXPECT_FALSE(In_Dict("$KX_DIC.IDX"));
  EXPECT_TRUE(fs::is_symlink(DictDir / "$KX_DIC.DAT"));
  EXPECT_EQ(Dict("KX_DIC.DAT"), OldDat);
  EXPECT_EQ(Utf8_Line(ExchangeNone), "");
}

// The backups and the current pair change places; a second exchange undoes the first.
TEST_F(Exchange, BackupPairAndCurrentPairChangePlaces) {
  Install(Old_Pair());
  ASSERT_EQ(Run(), 0);
  Stop_Fault_Fs();
  ASSERT_EQ(Exchange_Backup_Pair(Dir()), DosOk);
  EXPECT_EQ(Dict("KX_DIC.IDX"), OldIdx);
  EXPECT_EQ(Dict("KX_DIC.DAT"), OldDat);
  EXPECT_EQ(Dict("KX_IDX.BAK"), NewIdx);
  EXPECT_EQ(Dict("KX_DAT.BAK"), NewDat);
  EXPECT_TRUE(Only_The_Pairs());
  ASSERT_EQ(Exchange_Backup_Pair(Dir()), DosOk);
  EXPECT_EQ(Dict("KX_DIC.IDX"), NewIdx);
  EXPECT_EQ(Dict("KX_DAT.BAK"), OldDat);
  // Without a backup nothing changes.
  fs::remove(DictDir / "KX_DAT.BAK");
  EXPECT_EQ(Exchange_Backup_Pair(Dir()), DosFileNotFound);
  EXPECT_EQ(Dict("KX_DIC.IDX"), NewIdx);
  EXPECT_EQ(Dict("KX_DIC.DAT"), NewDat);
  EXPECT_EQ(Dict("KX_IDX.BAK"), OldIdx);
  EXPECT_TRUE(Only_The_Pairs());
}

// A failure at each operation of the exchange of the backups in turn: afterwards, and
// after the next start's completion, the two pairs are whole, each under one pair of names.
TEST_F(Exchange, BackupExchangeFailingAtEachOperation) {
  auto install = [&] {
    fs::remove_all(DictDir);
    fs::create_directories(DictDir);
    Write_File(DictDir / "KX_DIC.IDX", NewIdx);
    Write_File(DictDir / "KX_DIC.DAT", NewDat);
    Write_File(DictDir / "KX_IDX.BAK", OldIdx);
    Write_File(DictDir / "KX_DAT.BAK", OldDat);
  };
  install();
  Start_Fault_Fs(Host, HostFaultPlan{});
  ASSERT_EQ(Exchange_Backup_Pair(Dir()), DosOk);
  const uint32_t total = End_Host_Faults();
  for (uint32_t k = 1; k <= total; k++) {
    SCOPED_TRACE("host call " + std::to_string(k));
    install();
    Fail_Host_Call_At(k);
    const int e = Exchange_Backup_Pair(Dir());
    End_Host_Faults();
    ExchangeOutcome o = ExchangeNone;
    ASSERT_EQ(Complete(o), DosOk);
    std::string idx = Maybe("KX_DIC.IDX"), dat = Maybe("KX_DIC.DAT");
    std::string ibak = Maybe("KX_IDX.BAK"), dbak = Maybe("KX_DAT.BAK");
    bool before = idx == NewIdx && dat == NewDat && ibak == OldIdx && dbak == OldDat;
    bool after = idx == OldIdx && dat == OldDat && ibak == NewIdx && dbak == NewDat;
    EXPECT_TRUE(before || after) << idx.size() << " " << dat.size();
    // A call whose failure the layer has a way round lets the exchange complete.
    EXPECT_TRUE(e != DosOk || after);
    EXPECT_TRUE(o == ExchangeNone || o == ExchangeRestoreCompleted || o == ExchangeRestoreUndone);
    EXPECT_TRUE(Only_The_Pairs());
  }
}

// The same failures, the directory copied with `cp -a` before the completion (other
// inode numbers): the completion still tells the pairs apart by their bytes.
TEST_F(Exchange, BackupExchangeFailingAtEachOperationThenCopied) {
  auto install = [&] {
    fs::remove_all(DictDir);
    fs::create_directories(DictDir);
    Write_File(DictDir / "KX_DIC.IDX", NewIdx);
    Write_File(DictDir / "KX_DIC.DAT", NewDat);
    Write_File(DictDir / "KX_IDX.BAK", OldIdx);
    Write_File(DictDir / "KX_DAT.BAK", OldDat);
  };
  install();
  Start_Fault_Fs(Host, HostFaultPlan{});
  ASSERT_EQ(Exchange_Backup_Pair(Dir()), DosOk);
  const uint32_t total = End_Host_Faults();
  int left = 0;
  for (uint32_t k = 1; k <= total; k++) {
    SCOPED_TRACE("host call " + std::to_string(k));
    install();
    Fail_Host_Call_At(k);
    const int e = Exchange_Backup_Pair(Dir());
    End_Host_Faults();
    left += In_Dict(ExchangeRecordName);
    const fs::path copy = Root / "copy";
    fs::remove_all(copy);
    ASSERT_EQ(std::system(("cp -a '" + DictDir.string() + "' '" + copy.string() + "'").c_str()), 0);
    fs::remove_all(DictDir);
    fs::rename(copy, DictDir);
    ExchangeOutcome o = ExchangeNone;
    ASSERT_EQ(Complete(o), DosOk);
    std::string idx = Maybe("KX_DIC.IDX"), dat = Maybe("KX_DIC.DAT");
    std::string ibak = Maybe("KX_IDX.BAK"), dbak = Maybe("KX_DAT.BAK");
    bool before = idx == NewIdx && dat == NewDat && ibak == OldIdx && dbak == OldDat;
    bool after = idx == OldIdx && dat == OldDat && ibak == NewIdx && dbak == NewDat;
    EXPECT_TRUE(before || after) << idx.size() << " " << dat.size();
    EXPECT_TRUE(e != DosOk || after);
    // What the completion says is what it left.
    EXPECT_TRUE(o != ExchangeRestoreCompleted || after);
    EXPECT_TRUE(o != ExchangeRestoreUndone || before);
    EXPECT_TRUE(Only_The_Pairs());
  }
  EXPECT_GT(left, 0) << "no failure left the record for the completion";
}

// Each line a start may write fits one line of an 80-column screen.
TEST_F(Exchange, EachLineFitsOneScreenLine) {
  for (ExchangeOutcome o : {ExchangeRebuildCompleted, ExchangeRebuildUndone, ExchangeRestoreCompleted,
                            ExchangeRestoreUndone, ExchangeNotBegun}) {
    EXPECT_LE(Exchange_Outcome_Line(o).Len, 79) << static_cast<int>(o);
  }
}

}  // namespace

namespace {

// Dictionary files the user made symbolic links (to files elsewhere) stay links through a
// rebuild: the new bytes are written into their targets, and the backups are regular
// copies of the old bytes. With a failure at each of the last operations of the run in
// turn, the run after it still leaves the links in place with the new pair in their
// targets and a matching pair of backups.
TEST_F(Exchange, LinkedDictionaryFilesStayLinks) {
  struct Case { const char* what; bool index; bool data; };
  const Case cases[] = {{"index a link", true, false}, {"data a link", false, true}, {"both links", true, true}};
  const fs::path real = Root / "real";
  auto install = [&](const Case& c) {
    fs::remove_all(DictDir);
    fs::remove_all(real);
    fs::create_directories(DictDir);
    fs::create_directories(real);
    Write_File(DictDir / "KX_IDX.BAK", "older index");
    Write_File(DictDir / "KX_DAT.BAK", "older data");
    Write_File((c.index ? real : DictDir) / "KX_DIC.IDX", OldIdx);
    Write_File((c.data ? real : DictDir) / "KX_DIC.DAT", OldDat);
    if (c.index) fs::create_symlink(real / "KX_DIC.IDX", DictDir / "KX_DIC.IDX");
    if (c.data) fs::create_symlink(real / "KX_DIC.DAT", DictDir / "KX_DIC.DAT");
  };
  auto check = [&](const Case& c, bool backups_may_be_new) {
    EXPECT_EQ(fs::is_symlink(DictDir / "KX_DIC.IDX"), c.index);
    EXPECT_EQ(fs::is_symlink(DictDir / "KX_DIC.DAT"), c.data);
    EXPECT_EQ(Maybe("KX_DIC.IDX"), NewIdx);
    EXPECT_EQ(Maybe("KX_DIC.DAT"), NewDat);
    EXPECT_FALSE(fs::is_symlink(DictDir / "KX_IDX.BAK") || fs::is_symlink(DictDir / "KX_DAT.BAK"));
    std::string ibak = Maybe("KX_IDX.BAK"), dbak = Maybe("KX_DAT.BAK");
    bool old = ibak == OldIdx && dbak == OldDat;
    bool fresh = ibak == NewIdx && dbak == NewDat;
    EXPECT_TRUE(old || (backups_may_be_new && fresh)) << ibak.size() << " " << dbak.size();
    EXPECT_TRUE(Only_The_Pairs());
    EXPECT_FALSE(In_Dict("$KX_IDX.BAK") || In_Dict("$KX_DAT.BAK"));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install(c);
    Start_Fault_Fs(Host, HostFaultPlan{});
    ASSERT_EQ(Run(), 0) << Last_Line(Out);
    check(c, false);
    const uint32_t total = End_Host_Faults();
    for (uint32_t k = total; k + 400 > total; k--) {
      SCOPED_TRACE("host call " + std::to_string(k));
      install(c);
      Fail_Host_Call_At(k);
      Run();
      End_Host_Faults();
      ASSERT_EQ(Run(), 0) << Last_Line(Out);
      check(c, true);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
