// The host file layer's opens on what is not a regular file: a FIFO, a directory, a
// device or a link in a file's place is refused at once, never waited for; and the mode
// of a new file whatever the umask.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/config.h"
#include "common/dosfile.h"
#include "common/runstop.h"
#include "common/text.h"
#include "tests/dosfile_fixture.h"
#include "tests/hostfs_faults.h"

namespace fs = std::filesystem;

namespace {

Text T(const std::string& s) { return Text_Of(s); }

void Write_Host(const fs::path& p, const std::string& bytes) {
  std::ofstream o(p, std::ios::binary);
  o << bytes;
}

// Runs fn in a child process: its result (0 when fn gave true, 1 when false), or -1 when
// it had not ended after a few seconds (it waited for something) and was killed.
int In_Child(const std::function<bool()>& fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn() ? 0 : 1);
  int status = 0;
  for (int i = 0; i < 200; i++) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    usleep(50000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

class DosFileSpecialTest : public HostDirTest {};

TEST_F(DosFileSpecialTest, AFifoIsRefusedAtOnceByEveryOpen) {
  ASSERT_EQ(mkfifo("PIPE.DAT", 0644), 0);
  fs::create_symlink("PIPE.DAT", "LINK.DAT");
  struct Case {
    const char* What;
    std::function<bool()> Fn;
  } cases[] = {
      {"Dos_Open", [] { DosFile f; return Dos_Open(f, T("PIPE.DAT")) == DosAccessDenied; }},
      {"Dos_Open_Read", [] { DosFile f; return Dos_Open_Read(f, T("pipe.dat")) == DosAccessDenied; }},
      {"Dos_Open through a link", [] { DosFile f; return Dos_Open_Read(f, T("LINK.DAT")) == DosAccessDenied; }},
      {"Dos_Create", [] { DosFile f; return Dos_Create(f, T("PIPE.DAT")) == DosAccessDenied; }},
      {"File_Exists", [] { return !File_Exists(T("PIPE.DAT")); }},
  };
  for (const Case& c : cases) EXPECT_EQ(In_Child(c.Fn), 0) << c.What;
  struct stat st {};
  ASSERT_EQ(lstat("PIPE.DAT", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(DosFileSpecialTest, WhatANameLeadsToWhenItIsNoRegularFile) {
  ASSERT_EQ(mkfifo("PIPE.DAT", 0644), 0);
  fs::create_directory("SUB");
  Write_Host("FILE.DAT", "x");
  fs::create_symlink("PIPE.DAT", "TOPIPE");
  fs::create_symlink("FILE.DAT", "TOFILE");
  fs::create_symlink("/dev/null", "NULL.DAT");
  fs::create_symlink("NOWHERE", "DANGLING");
  struct Case {
    const char* Name;
    const char* Followed;  // nullptr: a regular file or nothing
    const char* Itself;
  } cases[] = {
      {"PIPE.DAT", "a FIFO", "a FIFO"},
      {"pipe.dat", "a FIFO", "a FIFO"},
      {"SUB", "a directory", "a directory"},
      {"FILE.DAT", nullptr, nullptr},
      {"TOPIPE", "a FIFO", "a symbolic link"},
      {"TOFILE", nullptr, "a symbolic link"},
      {"NULL.DAT", "a character device", "a symbolic link"},
      {"DANGLING", nullptr, "a symbolic link"},
      {"MISSING.DAT", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const char* followed = Dos_Not_A_File(T(c.Name), true);
    const char* itself = Dos_Not_A_File(T(c.Name), false);
    EXPECT_EQ(followed == nullptr ? "" : followed, std::string(c.Followed == nullptr ? "" : c.Followed));
    EXPECT_EQ(itself == nullptr ? "" : itself, std::string(c.Itself == nullptr ? "" : c.Itself));
  }
}

// The configuration lookup passes over a FIFO named KELVX.CFG as over a missing file.
TEST_F(DosFileSpecialTest, TheConfigurationLookupPassesOverAFifo) {
  fs::create_directory("kelvx");
  ASSERT_EQ(mkfifo("kelvx/KELVX.CFG", 0644), 0);
  std::string cfg(ConfigRecordSize, '\0');
  cfg[DictionaryDirOffset] = 3;
  cfg.replace(DictionaryDirOffset + 1, 3, "C:\\");
  Write_Host("KELVX.CFG", cfg);
  EXPECT_EQ(In_Child([] {
              setenv("KELVX", "kelvx", 1);
              Locate_Config_For_Reading();
              Text cwd = Dos_Full_Path(Text());
              return ProductDir == cwd;
            }),
            0);
}

// A new file made with nothing to take its mode from: the bits the umask leaves, and
// always the owner's read and write; a temporary that replaces a file takes its bits.
TEST_F(DosFileSpecialTest, ANewFileCanBeReadAndWrittenByItsOwnerWhateverTheUmask) {
  Write_Host("OLD.DAT", "x");
  chmod("OLD.DAT", 0640);
  const mode_t saved = umask(0);
  for (mode_t mask : {0222, 0277, 0022, 0077}) {
    SCOPED_TRACE(mask);
    umask(mask);
    const mode_t want = (0666 & ~mask) | 0600;
    DosFile f;
    ASSERT_EQ(Dos_Create(f, T("NEW.DAT")), DosOk);
    ASSERT_EQ(Dos_Close(f), DosOk);
    ASSERT_EQ(Dos_Create_Temp(f, T("TEMP.$$$"), T("ABSENT.DAT")), DosOk);
    ASSERT_EQ(Dos_Close(f), DosOk);
    ASSERT_EQ(Dos_Create_Temp(f, T("LIKE.$$$"), T("OLD.DAT")), DosOk);
    ASSERT_EQ(Dos_Close(f), DosOk);
    struct stat st {};
    ASSERT_EQ(stat("NEW.DAT", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, want);
    ASSERT_EQ(stat("TEMP.$$$", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, want);
    ASSERT_EQ(stat("LIKE.$$$", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // So the programs, which take a file without the owner's write bit for read-only,
    // can open what they made.
    EXPECT_TRUE(File_Exists(T("NEW.DAT")));
    for (const char* n : {"NEW.DAT", "TEMP.$$$", "LIKE.$$$"}) fs::remove(n);
  }
  umask(saved);
}

}  // namespace
