// Name resolution with the directories' listings kept for the run: each directory is
// listed once however many names are looked up in it, and every answer stays the one a
// fresh listing would give, whatever this program or another changes meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <map>
#include <string>
#include <vector>

#include "common/dosfile.h"
#include "common/hostfs_memory.h"
#include "common/text.h"
#include "tests/hostfs_faults.h"

namespace {

Text T(const std::string& s) { return Text_Of(s); }

// The in-memory back end, with the listings it makes counted by directory.
std::map<std::string, int> Listings;
int Counted_List_Dir(const char* path, std::vector<std::string>& names) {
  Listings[path]++;
  return MemoryHostFs.List_Dir(path, names);
}
HostFs CountingFs;

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Memory_Fs();
    CountingFs = MemoryHostFs;
    CountingFs.List_Dir = Counted_List_Dir;
    Host = &CountingFs;
    Listings.clear();
    Stop_Fault_Fs();
    // A dictionary in a lower-case directory beside many other files, named by the
    // upper-case DOS path that KELVX.CFG holds.
    ASSERT_EQ(Memory_Make_Dirs("/home/ann/dict"), 0);
    for (int i = 0; i < 300; i++) {
      ASSERT_EQ(Memory_Put_File("/home/ann/note" + std::to_string(i) + ".txt", ""), 0);
    }
    ASSERT_EQ(Memory_Put_File("/home/ann/dict/kx_dic.dat", "d"), 0);
    ASSERT_EQ(Memory_Put_File("/home/ann/dict/kx_dic.idx", "i"), 0);
  }
  void TearDown() override {
    Memory_Hold_Clock(false);
    Host = &PosixHostFs;
    Reset_Memory_Fs();
  }

  // The host path a DOS name resolves to, or "error N".
  static std::string Resolved(const std::string& name, bool for_create = false) {
    std::string host;
    int err = Dos_Resolve(T(name), for_create, host);
    return err == DosOk ? host : "error " + std::to_string(err);
  }
};

const char* const Dict = "C:\\HOME\\ANN\\DICT\\";

TEST_F(NamesTest, ListsEachDirectoryOnceForAnyNumberOfLookUps) {
  for (int round = 0; round < 20; round++) {
    EXPECT_EQ(Resolved(std::string(Dict) + "KX_DIC.DAT"), "/home/ann/dict/kx_dic.dat");
    EXPECT_EQ(Resolved(std::string(Dict) + "kx_DIC.idx"), "/home/ann/dict/kx_dic.idx");
    EXPECT_EQ(Resolved(std::string(Dict) + "KX_IDX.BAK"), "error 2");
    EXPECT_EQ(Resolved(std::string(Dict) + "$KX_DIC.DAT", true), "/home/ann/dict/$KX_DIC.DAT");
    EXPECT_EQ(Resolved("C:\\HOME\\ANN\\NOTE7.TXT"), "/home/ann/note7.txt");
    EXPECT_EQ(Resolved("C:\\HOME\\NODIR\\X"), "error 3");
  }
  EXPECT_EQ(Listings, (std::map<std::string, int>{
                          {"/", 1}, {"/home", 1}, {"/home/ann", 1}, {"/home/ann/dict", 1}}));
}

// What another program may do to a directory after its listing was kept, and the answer
// a look-up must give afterwards.
TEST_F(NamesTest, SeesWhatAnotherProgramChangedSinceTheListing) {
  const HostFs& other = MemoryHostFs;  // the other program's calls, not through this layer
  struct Case {
    const char* What;
    void (*Change)(const HostFs& h);
    std::string Name, Want;
  } cases[] = {
      {"made a file", [](const HostFs&) { Memory_Put_File("/home/ann/dict/alice.pdf", ""); },
       "ALICE.PDF", "/home/ann/dict/alice.pdf"},
      {"removed one", [](const HostFs& h) { h.Unlink("/home/ann/dict/kx_dic.dat"); },
       "KX_DIC.DAT", "error 2"},
      {"renamed one",
       [](const HostFs& h) { h.Rename("/home/ann/dict/kx_dic.dat", "/home/ann/dict/Kx_Dic.dat", false); },
       "KX_DIC.DAT", "/home/ann/dict/Kx_Dic.dat"},
      {"made a match first by bytes",
       [](const HostFs&) { Memory_Put_File("/home/ann/dict/KX_dic.dat", ""); },
       "KX_DIC.DAT", "/home/ann/dict/KX_dic.dat"},
      {"put another directory in its place",
       [](const HostFs& h) {
         h.Rename("/home/ann/dict", "/home/ann/old", false);
         Memory_Make_Dirs("/home/ann/dict");
         Memory_Put_File("/home/ann/dict/kx_dic.new", "");
       },
       "KX_DIC.NEW", "/home/ann/dict/kx_dic.new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    SetUp();
    // Listings kept: a match, and a miss of the name looked up afterwards.
    EXPECT_EQ(Resolved(std::string(Dict) + "KX_DIC.IDX"), "/home/ann/dict/kx_dic.idx");
    EXPECT_EQ(Resolved(std::string(Dict) + "ALICE.PDF"), "error 2");
    c.Change(other);
    EXPECT_EQ(Resolved(std::string(Dict) + c.Name), c.Want);
    TearDown();
  }
}

// The changes this program makes through the file layer keep the listing up to date, so
// the directory need not be listed again.
TEST_F(NamesTest, OwnChangesKeepTheListing) {
  std::string d = Dict;
  ASSERT_EQ(Resolved(d + "KX_DIC.DAT"), "/home/ann/dict/kx_dic.dat");
  ASSERT_EQ(Dos_Rename(T(d + "KX_DIC.DAT"), T(d + "KX_DAT.BAK")), DosOk);
  EXPECT_EQ(Resolved(d + "kx_dat.bak"), "/home/ann/dict/KX_DAT.BAK");
  EXPECT_EQ(Resolved(d + "KX_DIC.DAT"), "error 2");
  DosFile f;
  ASSERT_EQ(Dos_Create_Temp(f, T("$KX_DIC.DAT"), T(d + "KX_DIC.DAT")), DosOk);
  ASSERT_EQ(Dos_Write(f, "new", 3), DosOk);
  EXPECT_EQ(Resolved(d + "$kx_dic.dat"), "/home/ann/dict/$KX_DIC.DAT");
  ASSERT_EQ(Dos_Commit_Temp(f, T(d + "KX_DIC.DAT")), DosOk);
  EXPECT_EQ(Resolved(d + "$KX_DIC.DAT"), "error 2");
  EXPECT_EQ(Resolved(d + "kx_dic.dat"), "/home/ann/dict/KX_DIC.DAT");
  ASSERT_EQ(Dos_Erase(T(d + "KX_DIC.IDX")), DosOk);
  EXPECT_EQ(Resolved(d + "KX_DIC.IDX"), "error 2");
  std::string bytes;
  ASSERT_EQ(Memory_Get_File("/home/ann/dict/KX_DIC.DAT", bytes), 0);
  EXPECT_EQ(bytes, "new");
  // Many renames: the listing keeps up (and drops the names removed as it goes).
  std::string name = "KX_DAT.BAK";
  for (int i = 0; i < 300; i++) {
    std::string next = "old" + std::to_string(i) + ".bak";
    ASSERT_EQ(Dos_Rename(T(d + name), T(d + next)), DosOk);
    name = next;
  }
  EXPECT_EQ(Resolved(d + "OLD299.BAK"), "/home/ann/dict/old299.bak");
  EXPECT_EQ(Resolved(d + "OLD298.BAK"), "error 2");
  EXPECT_EQ(Resolved(d + "kx_dic.DAT"), "/home/ann/dict/KX_DIC.DAT");
  EXPECT_EQ(Listings["/home/ann/dict"], 1);
  EXPECT_EQ(Listings["/home/ann"], 1);
}

// Within one tick of a coarse clock a change may leave a directory's time stamp as it was:
// a listing of a directory changed in the present tick serves its look-up and is not kept,
// and the program's own change made in such a tick drops the listing.
TEST_F(NamesTest, ListingOfTheClocksPresentTickIsNotKept) {
  std::string d = Dict;
  Memory_Hold_Clock(true);
  ASSERT_EQ(Memory_Put_File("/home/ann/dict/bob.pdf", ""), 0);
  EXPECT_EQ(Resolved(d + "ALICE.PDF"), "error 2");
  ASSERT_EQ(Memory_Put_File("/home/ann/dict/alice.pdf", ""), 0);  // same stamp as before
  EXPECT_EQ(Resolved(d + "ALICE.PDF"), "/home/ann/dict/alice.pdf");
  ASSERT_EQ(Dos_Rename(T(d + "BOB.PDF"), T(d + "CAROL.PDF")), DosOk);
  ASSERT_EQ(Memory_Put_File("/home/ann/dict/dave.pdf", ""), 0);
  EXPECT_EQ(Resolved(d + "DAVE.PDF"), "/home/ann/dict/dave.pdf");
  // The directory beside it, unchanged in this tick, is still listed only once.
  EXPECT_EQ(Listings["/home/ann"], 1);
  EXPECT_GE(Listings["/home/ann/dict"], 3);
}

// A file system whose stamps let a change go unseen (another machine's clock behind ours,
// say): a name matched in a kept listing that has gone is looked up in a fresh listing.
TEST_F(NamesTest, MatchThatHasGoneIsLookedUpAfresh) {
  std::string d = Dict;
  ASSERT_EQ(MemoryHostFs.Mkdir("/home/ann/dict/sub", 0755), 0);  // the last change stamped
  ASSERT_EQ(Resolved(d + "KX_DIC.DAT"), "/home/ann/dict/kx_dic.dat");
  Memory_Hold_Clock(true);  // the next changes get the stamp of the last one
  ASSERT_EQ(MemoryHostFs.Rename("/home/ann/dict/kx_dic.dat", "/home/ann/dict/Kx_dic.dat", false), 0);
  EXPECT_EQ(Resolved(d + "KX_DIC.DAT"), "/home/ann/dict/Kx_dic.dat");
  ASSERT_EQ(MemoryHostFs.Unlink("/home/ann/dict/Kx_dic.dat"), 0);
  EXPECT_EQ(Resolved(d + "KX_DIC.DAT"), "error 2");
  DosFile f;
  EXPECT_EQ(Dos_Open(f, T(d + "KX_DIC.DAT")), DosFileNotFound);
}

// A dangling link is a name that is there: it is matched and not listed again each time.
TEST_F(NamesTest, DanglingLinkIsMatchedWithoutListingAgain) {
  ASSERT_EQ(Memory_Symlink("/nowhere", "/home/ann/dict/link.dat"), 0);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Resolved(std::string(Dict) + "LINK.DAT", true), "/home/ann/dict/link.dat");
  }
  DosFile f;
  EXPECT_NE(Dos_Create(f, T(std::string(Dict) + "LINK.DAT")), DosOk);
  EXPECT_EQ(Listings["/home/ann/dict"], 1);
}

// On the real file system, another program's change made right after a look-up (within
// the same tick of the coarse clock, most of the time) is seen by the next one.
TEST(NamesOnDisk, ChangeRightAfterALookUpIsSeen) {
  char tmpl[] = "/tmp/kxnames.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string dir = std::string(tmpl) + "/dict";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  std::string dos = "C:" + std::string(tmpl) + "\\DICT\\";
  for (char& c : dos) c = c == '/' ? '\\' : c;
  auto resolved = [&](const std::string& name) {
    std::string host;
    int err = Dos_Resolve(T(dos + name), false, host);
    return err == DosOk ? host.substr(host.rfind('/') + 1) : "error " + std::to_string(err);
  };
  for (int i = 0; i < 200; i++) {
    std::string n = "word" + std::to_string(i);
    SCOPED_TRACE(n);
    ASSERT_EQ(resolved(n + ".TXT"), "error 2");
    int fd = ::open((dir + "/" + n + ".txt").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(resolved(n + ".TXT"), n + ".txt");
    ASSERT_EQ(::rename((dir + "/" + n + ".txt").c_str(), (dir + "/" + n + ".Txt").c_str()), 0);
    ASSERT_EQ(resolved(n + ".TXT"), n + ".Txt");
    ASSERT_EQ(::unlink((dir + "/" + n + ".Txt").c_str()), 0);
    ASSERT_EQ(resolved(n + ".TXT"), "error 2");
  }
  std::filesystem::remove_all(tmpl);
}

}  // namespace
