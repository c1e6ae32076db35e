// The lock on the dictionary directory between processes: exclusive against every
// other, shared beside shared; the refusal line names the holder as Linux tells it; a
// reader waits for a holder that is not an editor session, and not for one that is.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/dictlock.h"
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
    fs::remove_all(Dir);
  }
  // A child that takes the lock as `program`, tells it through a pipe, and keeps it for
  // hold_ms milliseconds.
  pid_t Holder(DictLockKind kind, const char* program, int hold_ms) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
      Text refusal;
      bool got = Try_Lock_Dictionary(DosDir, kind, program, 0, refusal);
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

}  // namespace
