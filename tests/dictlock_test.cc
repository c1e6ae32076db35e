// The locks on a dictionary between processes: exclusive against every other, shared
// beside shared; the refusal line names the holder as Linux tells it; a reader waits for
// a holder that is not an editor session, and not for one that is. The locks follow the
// files through symbolic and hard links, are taken anew when a name moves while they
// are taken, cover a directory that may not be read through its files, and a lock the
// file system refuses stops a writer and lets a reader go on, saying so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/config.h"
#include "common/dictlock.h"
#include "common/hostfs.h"
#include "common/hostfs_memory.h"
#include "common/runstop.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace {

struct DictLockTest : testing::Test {
  fs::path Dir;
  Text DosDir;
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("kxlock" + std::to_string(getpid()));
    fs::create_directories(Dir);
    DosDir = Text_Of(Dir.string() + "/");
  }
  void TearDown() override {
    Unlock_Dictionary();
    Host = &PosixHostFs;
    fs::remove_all(Dir);
  }
  // A child that takes the lock as `program`, tells it through a pipe, and keeps it for
  // hold_ms milliseconds.
  pid_t Holder(DictLockKind kind, const char* program, int hold_ms) {
    return Holder_Of(DosDir, kind, program, hold_ms);
  }
  pid_t Holder_Of(const Text& dir, DictLockKind kind, const char* program, int hold_ms) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
      Text refusal;
      bool got = Try_Lock_Dictionary(dir, kind, program, 0, refusal);
      char c = got ? 'y' : 'n';
      if (write(p[1], &c, 1) != 1) _exit(2);
      usleep(static_cast<useconds_t>(hold_ms) * 1000);
      _exit(got ? 0 : 1);
    }
    close(p[1]);
    char c = 0;
    EXPECT_EQ(read(p[0], &c, 1), 1);
    close(p[0]);
    EXPECT_EQ(c, 'y');
    return pid;
  }
  static void Reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

TEST_F(DictLockTest, RefusalNamesTheHolder) {
  struct Case {
    DictLockKind Held, Wanted;
    const char* Holder;
    bool Granted;
  };
  const Case cases[] = {
      {DictLockExclusive, DictLockExclusive, "LEXIMEND", false},
      {DictLockExclusive, DictLockShared, "LexOrder", false},
      {DictLockShared, DictLockExclusive, "kxdict", false},
      {DictLockShared, DictLockShared, "kxdict", true},
  };
  for (const Case& c : cases) {
    pid_t pid = Holder(c.Held, c.Holder, 2000);
    Text refusal;
    bool got = Try_Lock_Dictionary(DosDir, c.Wanted, nullptr, 0, refusal);
    EXPECT_EQ(got, c.Granted) << c.Holder;
    if (!got) {
      std::string want = "The dictionary in " + Dir.string() + "/ is in use by " + c.Holder +
                         " (process " + std::to_string(pid) + "); try again when it has ended.";
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(refusal.Ch), refusal.Len), want);
    }
    Unlock_Dictionary();
    kill(pid, SIGKILL);
    Reap(pid);
  }
}

TEST_F(DictLockTest, ReaderWaitsForARebuildNotForAnEditor) {
  using Clock = std::chrono::steady_clock;
  pid_t pid = Holder(DictLockExclusive, "LexOrder", 300);
  auto start = Clock::now();
  Text refusal;
  EXPECT_TRUE(Try_Lock_Dictionary(DosDir, DictLockShared, nullptr, DictLockReaderWaitMs, refusal));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
  Unlock_Dictionary();
  Reap(pid);

  pid = Holder(DictLockExclusive, "LEXIMEND", 3000);
  start = Clock::now();
  EXPECT_FALSE(Try_Lock_Dictionary(DosDir, DictLockShared, nullptr, DictLockReaderWaitMs, refusal));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
  kill(pid, SIGKILL);
  Reap(pid);
  // A killed holder leaves nothing behind.
  EXPECT_TRUE(Try_Lock_Dictionary(DosDir, DictLockExclusive, nullptr, 0, refusal));
}

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Str(const Text& t) { return std::string(reinterpret_cast<const char*>(t.Ch), t.Len); }

int Open_Fds() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) n += e.path().empty() ? 0 : 1;
  return n;
}

// Dictionaries that share files: s has symbolic links to the pair of a, h hard links to
// it; o is a dictionary of its own. Whichever of them holds its locks keeps out every
// program that would write the same files, by whichever name, and no other.
TEST_F(DictLockTest, LinkedFilesAreLockedWhereverTheyLead) {
  for (const char* d : {"a", "s", "h", "o"}) fs::create_directories(Dir / d);
  for (const char* f : {"KX_DIC.IDX", "KX_DIC.DAT"}) {
    Put(Dir / "a" / f, "a's file");
    Put(Dir / "o" / f, "o's file");
    fs::create_symlink(std::string("../a/") + f, Dir / "s" / f);
    fs::create_hard_link(Dir / "a" / f, Dir / "h" / f);
  }
  auto dos = [&](const char* d) { return Text_Of((Dir / d).string() + "/"); };
  struct Case {
    const char* Held;
    DictLockKind HeldKind;
    const char* Wanted;
    DictLockKind WantedKind;
    bool Granted;
  };
  const Case cases[] = {
      {"a", DictLockExclusive, "s", DictLockExclusive, false},
      {"a", DictLockExclusive, "h", DictLockExclusive, false},
      {"a", DictLockExclusive, "s", DictLockShared, false},
      {"s", DictLockExclusive, "a", DictLockExclusive, false},
      {"s", DictLockExclusive, "h", DictLockExclusive, false},
      {"h", DictLockExclusive, "a", DictLockShared, false},
      {"h", DictLockExclusive, "s", DictLockExclusive, false},
      {"a", DictLockShared, "h", DictLockExclusive, false},
      {"a", DictLockShared, "s", DictLockShared, true},
      {"a", DictLockExclusive, "o", DictLockExclusive, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Held) + " held, " + c.Wanted + " wanted");
    pid_t pid = Holder_Of(dos(c.Held), c.HeldKind, "LEXIMEND", 3000);
    Text line;
    bool got = Try_Lock_Dictionary(dos(c.Wanted), c.WantedKind, nullptr, 0, line);
    EXPECT_EQ(got, c.Granted);
    if (!got) {
      EXPECT_EQ(Str(line), "The dictionary in " + (Dir / c.Wanted).string() +
                               "/ is in use by LEXIMEND (process " + std::to_string(pid) +
                               "); try again when it has ended.");
    }
    Unlock_Dictionary();
    kill(pid, SIGKILL);
    Reap(pid);
  }
}

// A name that leads to another file once it is locked (a rebuild renamed its new file
// into place meanwhile) is locked anew, so the lock is on the file the name leads to.
std::string MoveFrom, MoveTo;
bool Moved = false;
int Flock_After_A_Move(int fd, int op) {
  HostStat st;
  if (!Moved && PosixHostFs.Fstat(fd, st) == 0 && S_ISREG(st.Mode)) {
    Moved = true;
    PosixHostFs.Rename(MoveFrom.c_str(), MoveTo.c_str(), false);
  }
  return PosixHostFs.Flock(fd, op);
}

TEST_F(DictLockTest, ANameMovedWhileItIsLockedIsLockedAnew) {
  Put(Dir / "KX_DIC.IDX", "old index");
  Put(Dir / "KX_DIC.DAT", "data");
  Put(Dir / "$KX_DIC.IDX", "new index");
  MoveFrom = (Dir / "$KX_DIC.IDX").string();
  MoveTo = (Dir / "KX_DIC.IDX").string();
  Moved = false;
  HostFs moving = PosixHostFs;
  moving.Flock = Flock_After_A_Move;
  Host = &moving;
  Text line;
  bool got = Try_Lock_Dictionary(DosDir, DictLockExclusive, nullptr, 0, line);
  Host = &PosixHostFs;
  ASSERT_TRUE(got) << Str(line);
  ASSERT_TRUE(Moved);
  int fd = open(MoveTo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_SH | LOCK_NB), -1) << "the file now named KX_DIC.IDX is not locked";
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(fd);
}

// A lock that the file system refuses for another reason than another holder: a writer
// is refused with the reason and holds nothing; a reader goes on and is told once.
int FlockError = 0;
int Refused_Flock(int, int) { return FlockError; }

TEST_F(DictLockTest, ALockTheFileSystemRefusesStopsAWriterAndNotAReader) {
  Put(Dir / "KX_DIC.IDX", "index");
  Put(Dir / "KX_DIC.DAT", "data");
  HostFs refusing = PosixHostFs;
  refusing.Flock = Refused_Flock;
  struct Case {
    int Error;
    const char* Reason;
  };
  const Case cases[] = {
      {ENOLCK, "no locks available"},
      {EOPNOTSUPP, "the file system has no locks"},
      {EBADF, "the file system refuses the lock"},  // NFS: exclusive without write access
  };
  const std::string start = "The dictionary in " + Dir.string() + "/ cannot be locked (";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reason);
    FlockError = c.Error;
    int fds = Open_Fds();
    Host = &refusing;
    Text writer, reader, again;
    bool wrote = Try_Lock_Dictionary(DosDir, DictLockExclusive, nullptr, 0, writer);
    bool held = DictLock.Held;
    int fds_after = Open_Fds();
    bool read = Try_Lock_Dictionary(DosDir, DictLockShared, nullptr, 0, reader);
    bool read_again = Try_Lock_Dictionary(DosDir, DictLockShared, nullptr, 0, again);
    Unlock_Dictionary();
    Host = &PosixHostFs;
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(held);
    EXPECT_EQ(fds_after, fds);
    EXPECT_EQ(Str(writer), start + "KX_DIC.IDX: " + c.Reason + "); nothing was changed.");
    EXPECT_TRUE(read);
    EXPECT_EQ(Str(reader), start + "KX_DIC.IDX: " + c.Reason + "); reading it unlocked.");
    EXPECT_TRUE(read_again);
    EXPECT_EQ(again.Len, 0) << "said twice: " << Str(again);
  }
  // Without its files, the directory's lock is the only one there is.
  fs::remove(Dir / "KX_DIC.IDX");
  fs::remove(Dir / "KX_DIC.DAT");
  FlockError = ENOLCK;
  Host = &refusing;
  Text line;
  bool got = Try_Lock_Dictionary(DosDir, DictLockExclusive, nullptr, 0, line);
  Host = &PosixHostFs;
  EXPECT_FALSE(got);
  EXPECT_EQ(Str(line), start + "its directory: no locks available); nothing was changed.");
}

// A directory its user may write but not read (mode 0733) cannot be opened to be
// locked: its files are locked instead, which every writer of the dictionary holds.
TEST_F(DictLockTest, ADirectoryThatMayNotBeReadIsLockedThroughItsFiles) {
  Reset_Memory_Fs();
  Host = &MemoryHostFs;
  ASSERT_EQ(Memory_Make_Dirs("/shared"), 0);
  ASSERT_EQ(Memory_Put_File("/shared/KX_DIC.IDX", "index", 0666), 0);
  ASSERT_EQ(Memory_Put_File("/shared/KX_DIC.DAT", "data", 0666), 0);
  int fd = -1;
  ASSERT_EQ(Host->Open("/shared", O_RDONLY | O_DIRECTORY, 0, fd), 0);
  ASSERT_EQ(Host->Fchmod(fd, 0733), 0);
  Host->Close(fd);
  Memory_Set_Identity(1000, 1000);
  const Text dir = Text_Of("/shared/");

  // Another writer holds the data file.
  int other = -1;
  ASSERT_EQ(Host->Open("/shared/KX_DIC.DAT", O_RDWR, 0, other), 0);
  ASSERT_EQ(Host->Flock(other, LOCK_EX | LOCK_NB), 0);
  Text line;
  EXPECT_FALSE(Try_Lock_Dictionary(dir, DictLockExclusive, nullptr, 0, line));
  EXPECT_EQ(Str(line).rfind("The dictionary in /shared/ is in use", 0), 0u) << Str(line);
  EXPECT_FALSE(Try_Lock_Dictionary(dir, DictLockShared, nullptr, 0, line));
  Host->Close(other);

  ASSERT_TRUE(Try_Lock_Dictionary(dir, DictLockExclusive, nullptr, 0, line)) << Str(line);
  EXPECT_EQ(line.Len, 0);
  EXPECT_EQ(DictLock.Count, 2);  // the pair: the directory cannot be opened
  ASSERT_EQ(Host->Open("/shared/KX_DIC.IDX", O_RDONLY, 0, other), 0);
  EXPECT_EQ(Host->Flock(other, LOCK_SH | LOCK_NB), EWOULDBLOCK);
  Host->Close(other);
  Unlock_Dictionary();

  // With none of its files there, nothing can be locked.
  ASSERT_EQ(Host->Unlink("/shared/KX_DIC.IDX"), 0);
  ASSERT_EQ(Host->Unlink("/shared/KX_DIC.DAT"), 0);
  const std::string start = "The dictionary in /shared/ cannot be locked (its directory: permission denied); ";
  EXPECT_FALSE(Try_Lock_Dictionary(dir, DictLockExclusive, nullptr, 0, line));
  EXPECT_EQ(Str(line), start + "nothing was changed.");
  EXPECT_TRUE(Try_Lock_Dictionary(dir, DictLockShared, nullptr, 0, line));
  EXPECT_EQ(Str(line), start + "reading it unlocked.");
  Unlock_Dictionary();
  Host = &PosixHostFs;
  Reset_Memory_Fs();
}

// LEXIMEND and LexOrder (Lock_Dictionary): where nothing of the dictionary can be
// locked because none of its files is there, the pair cannot be opened either, and the
// line is the one of a pair not found; a file that is there but refuses its lock keeps
// the line of the lock. Both end with exit code 1.
TEST_F(DictLockTest, NothingToLockIsAPairNotFoundForTheProgramsThatStop) {
  Reset_Memory_Fs();
  Host = &MemoryHostFs;
  ASSERT_EQ(Memory_Make_Dirs("/shared"), 0);
  int fd = -1;
  ASSERT_EQ(Host->Open("/shared", O_RDONLY | O_DIRECTORY, 0, fd), 0);
  ASSERT_EQ(Host->Fchmod(fd, 0733), 0);
  Host->Close(fd);
  Memory_Set_Identity(1000, 1000);
  DictionaryDir = Text_Of("/shared/");
  ProductDir = Text{};
  // Lock_Dictionary's stop, its code and its line.
  auto stop = [](std::string& out) {
    StopThrows = true;
    OutCapture = &out;
    int code = -1;
    try {
      Lock_Dictionary(DictLockExclusive, nullptr, 0);
    } catch (const ProgramExit& e) {
      code = e.Code;
    }
    StopThrows = false;
    OutCapture = nullptr;
    return code;
  };
  std::string out;
  EXPECT_EQ(stop(out), 1);
  EXPECT_EQ(out, "Could not locate /shared/KX_DIC.IDX!\n");
  EXPECT_FALSE(DictLock.Held);

  // The pair there, its lock refused by the file system: the lock's own line.
  ASSERT_EQ(Memory_Put_File("/shared/KX_DIC.IDX", "index", 0666), 0);
  ASSERT_EQ(Memory_Put_File("/shared/KX_DIC.DAT", "data", 0666), 0);
  HostFs refusing = MemoryHostFs;
  refusing.Flock = Refused_Flock;
  FlockError = ENOLCK;
  Host = &refusing;
  out.clear();
  EXPECT_EQ(stop(out), 1);
  EXPECT_EQ(out, "The dictionary in /shared/ cannot be locked (KX_DIC.IDX: no locks available); "
                 "nothing was changed.\n");
  Host = &PosixHostFs;
  Reset_Memory_Fs();
  Reset_Config();
}

// A link in the place of a backup or a temporary is never written through, so the file
// it leads to is not locked; a linked pair is.
TEST_F(DictLockTest, OnlyThePairIsFollowedThroughALink) {
  Put(Dir / "elsewhere", "not the dictionary's");
  Put(Dir / "data", "the data file");
  Put(Dir / "KX_DIC.IDX", "index");
  fs::create_symlink("data", Dir / "KX_DIC.DAT");
  fs::create_symlink("elsewhere", Dir / "$KX_DIC.IDX");
  fs::create_symlink("elsewhere", Dir / "KX_IDX.BAK");
  Text line;
  ASSERT_TRUE(Try_Lock_Dictionary(DosDir, DictLockExclusive, nullptr, 0, line)) << Str(line);
  for (const char* f : {"elsewhere", "data"}) {
    int fd = open((Dir / f).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    bool free = flock(fd, LOCK_SH | LOCK_NB) == 0;
    EXPECT_EQ(free, std::string(f) == "elsewhere") << f;
    close(fd);
  }
}

}  // namespace
