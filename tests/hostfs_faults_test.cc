// The fault-injecting back end over the in-memory one: its three modes, the crash that
// drops what was not synced, and LexOrder crashed at each of its host calls in turn.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/dosfile.h"
#include "common/hostfs_memory.h"
#include "tests/fuzz/targets.h"
#include "tests/hostfs_faults.h"
#include "tests/pair_reference.h"

namespace {

// A small sound dictionary (buckets, killed records, unsorted words) from the fuzz seeds.
std::string Sound_Seed() {
  std::ifstream f(std::string(KX_SOURCE_DIR) + "/tests/fuzz/corpus/sound-with-users-and-word",
                  std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class FaultFs : public ::testing::Test {
 protected:
  void SetUp() override { Reset_Memory_Fs(); }
  void TearDown() override {
    Stop_Fault_Fs();
    Host = &PosixHostFs;
    Reset_Memory_Fs();
  }
};

// Five stats of an existing file under a plan: which of them fail.
std::string Outcomes(HostFaultPlan plan) {
  Start_Fault_Fs(&MemoryHostFs, plan);
  std::string r;
  for (int i = 0; i < 5; i++) {
    HostStat st;
    int e = Host->Stat("/f", st);
    r += e == 0 ? '.' : e == plan.Error ? 'x' : '?';
  }
  Stop_Fault_Fs();
  return r;
}

TEST_F(FaultFs, TransientFailsOnceAndPersistentFromThenOn) {
  ASSERT_EQ(Memory_Put_File("/f", "x"), 0);
  EXPECT_EQ(Outcomes({HostFaultMode::Off, 2, EIO}), ".....");
  EXPECT_EQ(Outcomes({HostFaultMode::Transient, 2, EIO}), ".x...");
  EXPECT_EQ(Outcomes({HostFaultMode::Persistent, 2, ENOSPC}), ".xxxx");
}

TEST_F(FaultFs, FailedCloseStillReleasesTheDescriptor) {
  ASSERT_EQ(Memory_Put_File("/f", "x"), 0);
  int fd;
  ASSERT_EQ(MemoryHostFs.Open("/f", O_RDONLY, 0, fd), 0);
  Start_Fault_Fs(&MemoryHostFs, {HostFaultMode::Transient, 1, EIO});
  EXPECT_EQ(Host->Close(fd), EIO);
  Stop_Fault_Fs();
  EXPECT_EQ(Memory_Open_Count(), 0);
}

TEST_F(FaultFs, CrashKeepsWhatWasSyncedAndDropsTheRest) {
  ASSERT_EQ(Memory_Make_Dirs("/d"), 0);
  ASSERT_EQ(Memory_Put_File("/d/old", "old"), 0);
  Memory_Sync_All();
  int fd, dir;
  size_t n;
  ASSERT_EQ(MemoryHostFs.Open("/d/old", O_RDWR, 0, fd), 0);
  ASSERT_EQ(MemoryHostFs.Pwrite(fd, "OLD", 3, 0, n), 0);
  ASSERT_EQ(MemoryHostFs.Fsync(fd), 0);
  ASSERT_EQ(MemoryHostFs.Pwrite(fd, "more", 4, 3, n), 0);  // never synced
  // A new file synced, but not the directory that names it.
  ASSERT_EQ(Memory_Put_File("/d/new", "new"), 0);
  ASSERT_EQ(MemoryHostFs.Open("/d/new", O_RDWR, 0, dir), 0);
  ASSERT_EQ(MemoryHostFs.Fsync(dir), 0);
  ASSERT_EQ(MemoryHostFs.Close(dir), 0);
  // A rename made durable by the sync of its directory.
  ASSERT_EQ(Memory_Put_File("/d/kept", "k"), 0);
  ASSERT_EQ(MemoryHostFs.Open("/d/kept", O_RDWR, 0, dir), 0);
  ASSERT_EQ(MemoryHostFs.Fsync(dir), 0);
  ASSERT_EQ(MemoryHostFs.Close(dir), 0);
  ASSERT_EQ(MemoryHostFs.Rename("/d/kept", "/d/renamed", false), 0);
  ASSERT_EQ(MemoryHostFs.Open("/d", O_RDONLY | O_DIRECTORY, 0, dir), 0);
  ASSERT_EQ(MemoryHostFs.Fsync(dir), 0);
  ASSERT_EQ(MemoryHostFs.Unlink("/d/new"), 0);  // after the sync: undone by the crash
  ASSERT_EQ(MemoryHostFs.Flock(dir, LOCK_EX), 0);

  Start_Fault_Fs(&MemoryHostFs, {HostFaultMode::Crash, 2, 0});
  HostStat st;
  EXPECT_EQ(Host->Stat("/d", st), 0);
  EXPECT_THROW(Host->Stat("/d", st), HostCrash);
  EXPECT_TRUE(FaultPlan.Crashed);
  Stop_Fault_Fs();
  Memory_Crash();

  std::string b;
  ASSERT_EQ(Memory_Get_File("/d/old", b), 0);
  EXPECT_EQ(b, "OLD");
  ASSERT_EQ(Memory_Get_File("/d/new", b), 0);
  EXPECT_EQ(b, "new");
  EXPECT_EQ(Memory_Get_File("/d/kept", b), ENOENT);
  ASSERT_EQ(Memory_Get_File("/d/renamed", b), 0);
  EXPECT_EQ(b, "k");
  EXPECT_EQ(Memory_Open_Count(), 0);
  // The lock went with the crashed process.
  ASSERT_EQ(MemoryHostFs.Open("/d", O_RDONLY | O_DIRECTORY, 0, dir), 0);
  EXPECT_EQ(MemoryHostFs.Flock(dir, LOCK_EX | LOCK_NB), 0);
}

// A directory that may be written but not read (0733, another user's) cannot be opened
// for its sync: a rename in it, and an erase, are made durable through its file system
// (syncfs on a file of it, or on its parent once the name is gone), and a crash keeps
// them.
TEST_F(FaultFs, ADirectoryThatMayNotBeReadIsSyncedThroughItsFileSystem) {
  Host = &MemoryHostFs;
  ASSERT_EQ(Memory_Make_Dirs("/p/shared"), 0);
  ASSERT_EQ(Memory_Put_File("/p/shared/OLD.DAT", "old", 0666), 0);
  ASSERT_EQ(Memory_Put_File("/p/shared/GONE.DAT", "gone", 0666), 0);
  int fd = -1;
  ASSERT_EQ(Host->Open("/p/shared", O_RDONLY | O_DIRECTORY, 0, fd), 0);
  ASSERT_EQ(Host->Fchmod(fd, 0733), 0);
  Host->Close(fd);
  Memory_Sync_All();
  Memory_Set_Identity(1000, 1000);
  EXPECT_EQ(Host->Open("/p/shared", O_RDONLY | O_DIRECTORY, 0, fd), EACCES);

  ASSERT_EQ(Dos_Rename(Text_Of("/p/shared/OLD.DAT"), Text_Of("/p/shared/NEW.DAT")), DosOk);
  EXPECT_EQ(Dos_Sync_Dir(Text_Of("/p/shared/NEW.DAT")), DosOk);
  ASSERT_EQ(Dos_Erase(Text_Of("/p/shared/GONE.DAT")), DosOk);
  EXPECT_EQ(Dos_Sync_Dir(Text_Of("/p/shared/GONE.DAT")), DosOk);
  Memory_Crash();

  Memory_Set_Identity(0, 0);
  std::string b;
  EXPECT_EQ(Memory_Get_File("/p/shared/OLD.DAT", b), ENOENT);
  ASSERT_EQ(Memory_Get_File("/p/shared/NEW.DAT", b), 0);
  EXPECT_EQ(b, "old");
  EXPECT_EQ(Memory_Get_File("/p/shared/GONE.DAT", b), ENOENT);
}

// LexOrder crashed at its k-th host call, for every k of a clean run: once the synced
// state is all that is left, a second run completes and holds the dictionary's words.
TEST_F(FaultFs, RebuildCrashedAtAnyCallIsCompletedByTheNextRun) {
  using namespace fuzzdict;
  Input in;
  std::string seed = Sound_Seed();
  ASSERT_FALSE(seed.empty());
  Decode(reinterpret_cast<const uint8_t*>(seed.data()), seed.size(), in);
  const pairref::Outcome m = pairref::Rebuild(in.Index, in.Data);
  const std::vector<std::string>& want = m.Words;
  ASSERT_EQ(m.Ended, pairref::Complete);
  uint32_t calls;
  {
    Session s(in);
    Memory_Sync_All();
    Start_Fault_Fs(&MemoryHostFs, {HostFaultMode::Off, 0, 0});
    ASSERT_EQ(Run_LexOrder(), 0);
    calls = FaultPlan.Calls;
    Stop_Fault_Fs();
  }
  ASSERT_GT(calls, 10u);
  // What the crashes left before the next run: the old pair or the rebuilt one (or a
  // state between them, which the next run must complete).
  int old_pair = 0, new_pair = 0;
  for (uint32_t k = 1; k <= calls; k++) {
    Session s(in);
    Memory_Sync_All();
    Start_Fault_Fs(&MemoryHostFs, {HostFaultMode::Crash, k, 0});
    try {
      Run_LexOrder();
    } catch (const HostCrash&) {
    }
    Stop_Fault_Fs();
    Memory_Crash();
    Reset_Sorter();  // its handles were the crashed process's
    Reset_Config();
    std::string dict = Session::Dict;
    {
      std::string idx = Host_Get(dict + "KX_DIC.IDX"), dat = Host_Get(dict + "KX_DIC.DAT");
      long n = 0;
      if (idx == in.Index && dat == in.Data) old_pair++;
      else if (rebuildcheck::Check_Rebuilt(idx, dat, in.Data, n) == "") new_pair++;
    }
    s.Out.clear();
    int code = Run_LexOrder();
    ASSERT_EQ(code, 0) << "crash at call " << k << ":\n" << Tail_Of(s.Out);
    long words = 0;
    std::vector<std::string> got;
    std::string idx = Host_Get(dict + "KX_DIC.IDX"), dat = Host_Get(dict + "KX_DIC.DAT");
    ASSERT_EQ(rebuildcheck::Check_Rebuilt(idx, dat, in.Data, words, &got), "") << "crash at call " << k;
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, want) << "crash at call " << k;
  }
  // The crashes fell before the exchange and after it.
  EXPECT_GT(old_pair, 0);
  EXPECT_GT(new_pair, 0);
}

}  // namespace
