// The host file layer's writes: straight through to the operating system, the read
// window kept true, a failed or short write undone (on a full small tmpfs too), and the
// gathering mode of a temporary written record by record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/dosfile.h"
#include "common/hostfs.h"
#include "common/text.h"
#include "tests/hostfs_faults.h"

namespace fs = std::filesystem;

namespace {

Text T(const std::string& s) { return Text_Of(s); }

std::string Read_Host(const fs::path& p) {
  std::ifstream i(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(i)), std::istreambuf_iterator<char>());
}

void Write_Host(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string Record(const std::string& w) { return std::string(1, static_cast<char>(w.size())) + w; }

// True when bytes are word records back to back, the last one whole.
bool Whole_Records(const std::string& bytes, int& count) {
  size_t at = 0;
  count = 0;
  while (at < bytes.size()) {
    at += 1 + static_cast<uint8_t>(bytes[at]);
    count++;
  }
  return at == bytes.size();
}

// A back end that forwards every call to the POSIX one, counting reads and writes; its
// writes can be made to come up short: the write numbered ShortAt puts ShortBytes bytes,
// then fails with ENOSPC, as on a full disk.
struct SeamCounts {
  int Preads = 0, Pwrites = 0, ShortAt = 0;
  size_t ShortBytes = 0;
};
SeamCounts Seam;

int Counting_Pread(int fd, void* buf, size_t n, uint64_t at, size_t& got) {
  Seam.Preads++;
  return PosixHostFs.Pread(fd, buf, n, at, got);
}

int Counting_Pwrite(int fd, const void* buf, size_t n, uint64_t at, size_t& put) {
  Seam.Pwrites++;
  if (Seam.Pwrites == Seam.ShortAt) {
    PosixHostFs.Pwrite(fd, buf, std::min(n, Seam.ShortBytes), at, put);
    return ENOSPC;
  }
  return PosixHostFs.Pwrite(fd, buf, n, at, put);
}

HostFs Counting_Host() {
  HostFs h = PosixHostFs;
  h.Pread = Counting_Pread;
  h.Pwrite = Counting_Pwrite;
  return h;
}

class DosDurable : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kxdurable.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    OldCwd = fs::current_path();
    fs::current_path(Dir);
    Stop_Fault_Fs();
    Seam = SeamCounts{};
    Counting = Counting_Host();
    Host = &Counting;
  }
  void TearDown() override {
    Host = &PosixHostFs;
    Stop_Fault_Fs();
    fs::current_path(OldCwd);
    fs::remove_all(Dir);
  }
  fs::path Dir, OldCwd;
  HostFs Counting;
};

// Each write is in the file as soon as Dos_Write returns, with the file still open, and
// reads of the bytes just written (or read before) come from the window, not the host.
TEST_F(DosDurable, WritesReachTheFileAtOnceAndTheWindowStaysTrue) {
  const std::string start = std::string(256, 'h') + Record("ALPHA") + Record("BETA");
  Write_Host("W.DAT", start);
  DosFile f;
  ASSERT_EQ(Dos_Open(f, T("W.DAT")), DosOk);
  char buf[512];
  uint32_t got = 0;
  ASSERT_EQ(Dos_Read(f, buf, 10, got), DosOk);  // the window is filled once
  const int reads = Seam.Preads;

  struct Step {
    const char* What;
    uint32_t At;
    std::string Bytes;
  } steps[] = {
      {"a record appended at the end", static_cast<uint32_t>(start.size()), Record("GAMMA")},
      {"a kill in place", 256, std::string("\x05\xFF\xFF\xFF\xFF\xFF")},
      {"another append, continuing the first", static_cast<uint32_t>(start.size() + 6), Record("DELTA")},
      {"a rewrite across the start of the file", 0, "HEAD"},
  };
  std::string model = start;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.What);
    ASSERT_EQ(Dos_Seek(f, s.At), DosOk);
    const int writes = Seam.Pwrites;
    ASSERT_EQ(Dos_Write(f, s.Bytes.data(), static_cast<uint32_t>(s.Bytes.size())), DosOk);
    EXPECT_EQ(Seam.Pwrites, writes + 1);
    if (model.size() < s.At + s.Bytes.size()) model.resize(s.At + s.Bytes.size());
    model.replace(s.At, s.Bytes.size(), s.Bytes);
    EXPECT_EQ(Read_Host("W.DAT"), model);  // in the file, not in a buffer
    ASSERT_EQ(Dos_Seek(f, 0), DosOk);
    ASSERT_EQ(Dos_Read(f, buf, static_cast<uint32_t>(model.size()), got), DosOk);
    EXPECT_EQ(std::string(buf, got), model);
  }
  EXPECT_EQ(Seam.Preads, reads);  // every read served by the window
  EXPECT_EQ(Dos_Close(f), DosOk);
  EXPECT_EQ(Read_Host("W.DAT"), model);
}

// A write that comes up short, cut after each possible number of bytes, through the
// fault injection and through the seam: the file goes back to its size before the
// write, 101 is reported by that write and by nothing after it, and the next append
// follows the last whole record, so no record is ever cut.
TEST_F(DosDurable, AShortWriteIsUndoneAndLeavesNoCutRecord) {
  const std::string base = std::string(256, 'h') + Record("ALPHA");
  const std::string word = Record("NOCTURNAL");
  for (int via_seam = 0; via_seam < 2; via_seam++) {
    for (uint32_t cut = 0; cut < word.size(); cut++) {
      SCOPED_TRACE((via_seam ? "seam, cut after " : "fault injection, cut after ") + std::to_string(cut));
      Write_Host("A.DAT", base);
      DosFile f;
      ASSERT_EQ(Dos_Open(f, T("A.DAT")), DosOk);
      uint32_t size = 0;
      ASSERT_EQ(Dos_Size(f, size), DosOk);
      ASSERT_EQ(Dos_Seek(f, size), DosOk);
      Stop_Fault_Fs();
      Seam = SeamCounts{};
      if (via_seam) {
        Seam.ShortAt = 1;
        Seam.ShortBytes = cut;
      } else {
        HostFaultPlan plan;
        plan.Mode = HostFaultMode::Transient;
        plan.Only = HostCall::Pwrite;
        plan.At = 1;
        plan.ShortWrite = cut;
        Start_Fault_Fs(Host, plan);
      }
      EXPECT_EQ(Dos_Write(f, word.data(), static_cast<uint32_t>(word.size())), DosWriteFault);
      Stop_Fault_Fs();
      if (!via_seam && cut > 0) {
        EXPECT_EQ(Seam.Pwrites, 1);  // the bytes did reach the file before it was cut back
      }
      EXPECT_EQ(Read_Host("A.DAT"), base);
      Seam.ShortAt = 0;
      // Nothing is reported later, and the next append is whole.
      uint32_t pos = 0;
      ASSERT_EQ(Dos_Size(f, size), DosOk);
      EXPECT_EQ(size, base.size());
      ASSERT_EQ(Dos_Seek(f, size), DosOk);
      ASSERT_EQ(Dos_Write(f, "\x04HOOT", 5), DosOk);
      ASSERT_EQ(Dos_Position(f, pos), DosOk);
      EXPECT_EQ(pos, base.size() + 5);
      EXPECT_EQ(Dos_Close(f), DosOk);
      EXPECT_EQ(Read_Host("A.DAT"), base + Record("HOOT"));
    }
  }
}

// A process killed right after its writes returned, with its files still open: every
// write is in the file, the kill included in place and the appended record.
TEST_F(DosDurable, AKillRightAfterTheWritesLosesNothing) {
  Host = &PosixHostFs;
  const std::string base = std::string(256, 'h') + Record("ALPHA") + Record("BETA");
  Write_Host("K.DAT", base);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    DosFile f;
    uint32_t size = 0;
    if (Dos_Open(f, T("K.DAT")) != DosOk || Dos_Size(f, size) != DosOk) _exit(10);
    if (Dos_Seek(f, 256) != DosOk || Dos_Write(f, "\x05\xFF\xFF\xFF\xFF\xFF", 6) != DosOk) _exit(11);
    if (Dos_Seek(f, size) != DosOk || Dos_Write(f, "\x04HOOT", 5) != DosOk) _exit(12);
    kill(getpid(), SIGKILL);
    _exit(13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  std::string want = base;
  want.replace(256, 6, std::string("\x05\xFF\xFF\xFF\xFF\xFF", 6));
  EXPECT_EQ(Read_Host("K.DAT"), want + Record("HOOT"));
}

// A short write inside the file (a rewrite in place) leaves the file's size alone.
TEST_F(DosDurable, AShortRewriteInPlaceKeepsTheFileSize) {
  const std::string base = Record("ALPHA") + Record("BETA");
  Write_Host("R.DAT", base);
  DosFile f;
  ASSERT_EQ(Dos_Open(f, T("R.DAT")), DosOk);
  HostFaultPlan plan;
  plan.Mode = HostFaultMode::Transient;
  plan.Only = HostCall::Pwrite;
  plan.At = 1;
  plan.ShortWrite = 2;
  Start_Fault_Fs(Host, plan);
  EXPECT_EQ(Dos_Write(f, "\x05\xFF\xFF\xFF\xFF\xFF", 6), DosWriteFault);
  Stop_Fault_Fs();
  EXPECT_EQ(Read_Host("R.DAT").size(), base.size());
  EXPECT_EQ(Dos_Close(f), DosOk);
}

// A read-only handle, and a write through a handle whose file was removed and replaced
// under its name while it was guarded: refused with 5, nothing written anywhere.
TEST_F(DosDurable, ReadOnlyAndGuardedHandlesRefuseWrites) {
  Write_Host("RO.DAT", "read me");
  fs::permissions("RO.DAT", fs::perms::owner_read);
  DosFile r;
  ASSERT_EQ(Dos_Open_Read(r, T("ro.dat")), DosOk);
  char buf[16];
  uint32_t got = 0;
  ASSERT_EQ(Dos_Read(r, buf, sizeof buf, got), DosOk);
  EXPECT_EQ(std::string(buf, got), "read me");
  EXPECT_EQ(Dos_Write(r, "X", 1), DosAccessDenied);
  EXPECT_EQ(Dos_Gather_Writes(r), DosAccessDenied);
  EXPECT_EQ(Dos_Close(r), DosOk);
  EXPECT_EQ(Read_Host("RO.DAT"), "read me");
  EXPECT_EQ(Dos_Open(r, T("RO.DAT")), DosAccessDenied);  // read/write access: read-only file
  EXPECT_EQ(Dos_Open_Read(r, T("NONE.DAT")), DosFileNotFound);

  struct Case {
    const char* What;
    void (*Change)();
    bool Allowed;
  } cases[] = {
      {"name unchanged", [] {}, true},
      {"file renamed away and another put under its name",
       [] {
         fs::rename("G.DAT", "OLD.DAT");
         Write_Host("G.DAT", "other");
       },
       false},
      {"file removed", [] { fs::remove("G.DAT"); }, false},
      {"name replaced by a link to the file itself",
       [] {
         fs::rename("G.DAT", "OLD.DAT");
         fs::create_symlink("OLD.DAT", "G.DAT");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove("G.DAT");
    fs::remove("OLD.DAT");
    Write_Host("G.DAT", "guarded");
    DosFile g, plain;
    ASSERT_EQ(Dos_Open(g, T("G.DAT")), DosOk);
    ASSERT_EQ(Dos_Guard_Identity(g), DosOk);
    c.Change();
    const int writes = Seam.Pwrites;
    EXPECT_EQ(Dos_Write(g, "!", 1), c.Allowed ? DosOk : DosAccessDenied);
    EXPECT_EQ(Seam.Pwrites, writes + (c.Allowed ? 1 : 0));
    EXPECT_EQ(Dos_Close(g), DosOk);
    if (!c.Allowed && fs::exists("G.DAT")) {
      EXPECT_EQ(Read_Host("G.DAT"), "other");
    }
  }
}

// Dos_Truncate cuts a file back with the checks of a write, and the read window then
// serves only what is left: a read-only handle and a guarded file whose name leads
// elsewhere are refused with nothing cut; a size at or beyond the end changes nothing.
TEST_F(DosDurable, TruncateCutsBackWithTheChecksOfAWrite) {
  Write_Host("T.DAT", "ABCDEFGHIJ");
  DosFile f, r, g;
  ASSERT_EQ(Dos_Open(f, T("T.DAT")), DosOk);
  char buf[16];
  uint32_t got = 0;
  ASSERT_EQ(Dos_Read(f, buf, 10, got), DosOk);  // the whole file in the window
  ASSERT_EQ(Dos_Truncate(f, 20), DosOk);
  EXPECT_EQ(Read_Host("T.DAT"), "ABCDEFGHIJ");
  ASSERT_EQ(Dos_Truncate(f, 6), DosOk);
  EXPECT_EQ(Read_Host("T.DAT"), "ABCDEF");
  ASSERT_EQ(Dos_Seek(f, 4), DosOk);
  ASSERT_EQ(Dos_Read(f, buf, 10, got), DosOk);
  EXPECT_EQ(std::string(buf, got), "EF");
  uint32_t size = 0;
  ASSERT_EQ(Dos_Size(f, size), DosOk);
  EXPECT_EQ(size, 6u);
  ASSERT_EQ(Dos_Write(f, "XY", 2), DosOk);  // the next write follows on at the new end
  EXPECT_EQ(Read_Host("T.DAT"), "ABCDEFXY");
  EXPECT_EQ(Dos_Close(f), DosOk);

  ASSERT_EQ(Dos_Open_Read(r, T("T.DAT")), DosOk);
  EXPECT_EQ(Dos_Truncate(r, 2), DosAccessDenied);
  EXPECT_EQ(Dos_Close(r), DosOk);
  ASSERT_EQ(Dos_Open(g, T("T.DAT")), DosOk);
  ASSERT_EQ(Dos_Guard_Identity(g), DosOk);
  fs::rename("T.DAT", "OLD.DAT");
  Write_Host("T.DAT", "other");
  EXPECT_EQ(Dos_Truncate(g, 2), DosAccessDenied);
  EXPECT_EQ(Dos_Close(g), DosOk);
  EXPECT_EQ(Read_Host("OLD.DAT"), "ABCDEFXY");
  EXPECT_EQ(Read_Host("T.DAT"), "other");
}

// A gathering file: its records reach the host a window at a time, every byte is there
// after Dos_Sync, and a write-out that comes up short is undone back to the bytes
// written out before it and reported by that file's own routine.
TEST_F(DosDurable, AGatheringFileWritesWindowsAndUndoesAShortOne) {
  DosFile f;
  ASSERT_EQ(Dos_Create(f, T("$NEW.DAT")), DosOk);
  ASSERT_EQ(Dos_Gather_Writes(f), DosOk);
  std::string model;
  for (int i = 0; i < 20000; i++) {
    std::string r = Record("WORD" + std::to_string(i));
    ASSERT_EQ(Dos_Write(f, r.data(), static_cast<uint32_t>(r.size())), DosOk);
    model += r;
  }
  EXPECT_LT(Seam.Pwrites, 10);  // windows, not records
  ASSERT_EQ(Dos_Sync(f), DosOk);
  EXPECT_EQ(Read_Host("$NEW.DAT"), model);
  // A rewrite behind the window (the header's last field), then a short write-out.
  ASSERT_EQ(Dos_Seek(f, 2), DosOk);
  ASSERT_EQ(Dos_Write(f, "RD", 2), DosOk);
  ASSERT_EQ(Dos_Seek(f, static_cast<uint32_t>(model.size())), DosOk);
  ASSERT_EQ(Dos_Write(f, "\x04TAIL", 5), DosOk);
  Seam.ShortAt = Seam.Pwrites + 1;
  Seam.ShortBytes = 1;
  int err = Dos_Sync(f);
  EXPECT_EQ(err, DosWriteFault);
  model.replace(2, 2, "RD");
  EXPECT_EQ(Read_Host("$NEW.DAT"), model);  // the tail undone, the rewrite before it kept
  EXPECT_EQ(Dos_Close(f), DosOk);  // reported once
}

// A file of 4 GiB and more (sparse): its size and a position past 4 GiB are given as the
// largest 32-bit value, not wrapped round to the small number a reader would trust.
TEST_F(DosDurable, SizesAndPositionsBeyond32BitsAreNotWrapped) {
  const uint64_t big = (uint64_t{1} << 32) + 4096;
  {
    std::ofstream("BIG.DAT") << "";
  }
  if (truncate("BIG.DAT", static_cast<off_t>(big)) != 0) GTEST_SKIP() << "no sparse 4 GiB file here";
  DosFile f;
  ASSERT_EQ(Dos_Open(f, T("BIG.DAT")), DosOk);
  uint32_t size = 0, pos = 0;
  ASSERT_EQ(Dos_Size(f, size), DosOk);
  EXPECT_EQ(size, DosMaxPosition);
  ASSERT_EQ(Dos_Seek(f, DosMaxPosition - 7), DosOk);
  char buf[16];
  uint32_t got = 0;
  ASSERT_EQ(Dos_Read(f, buf, sizeof buf, got), DosOk);
  EXPECT_EQ(got, sizeof buf);
  ASSERT_EQ(Dos_Position(f, pos), DosOk);
  EXPECT_EQ(pos, DosMaxPosition);
  EXPECT_EQ(Dos_Close(f), DosOk);
}

// A real full disk: a small tmpfs, mounted in a mount namespace of its own (as root,
// where the system lets a process have one). Words are appended one by one until the
// disk is full; the file then holds whole records only, every one that was reported
// written, and nothing that was not.
TEST_F(DosDurable, OnAFullTmpfsTheFileHoldsWholeRecordsOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  Host = &PosixHostFs;
  fs::create_directory("small");
  const std::string mnt = (Dir / "small").string();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("kxsmall", mnt.c_str(), "tmpfs", 0, "size=16k") != 0) {
      _exit(77);
    }
    DosFile f;
    if (Dos_Create(f, T("SMALL\\KX_DIC.DAT")) != DosOk) _exit(10);
    std::string written;
    int err = DosOk;
    for (int i = 0; i < 100000 && err == DosOk; i++) {
      std::string r = Record("NOCTURNAL" + std::to_string(i) + "ABCDEFGHIJKLMNOPQRS");
      err = Dos_Write(f, r.data(), static_cast<uint32_t>(r.size()));
      if (err == DosOk) written += r;
    }
    if (err != DosWriteFault) _exit(11);
    Dos_Close(f);
    std::string now = Read_Host(mnt + "/KX_DIC.DAT");
    int count = 0;
    if (!Whole_Records(now, count)) _exit(12);
    if (now != written) _exit(13);
    if (count < 100) _exit(14);  // the disk did take words before it was full
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs could be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: create failed, 11: no 101 at the end, "
                                       "12: a record cut, 13: the file differs from what "
                                       "was reported written, 14: too few words";
}

}  // namespace
