// The contract of the host seam: the same cases run against the POSIX back end (in a
// scratch directory) and the in-memory one, so the two cannot drift apart. Every errno
// value is part of the contract.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/hostfs.h"
#include "common/hostfs_memory.h"

namespace {

namespace fs = std::filesystem;

// Runs each contract case twice, once per back end: the parameter picks the table of host calls
// kept in H and the scratch directory kept in root_. The cases build paths with P, set up files
// and links with the helpers, then call through H, where a result of 0 means success, other
// results are errno values, and data comes back in reference arguments. SetUp must run first,
// since H is null until then. The later fixture drives the in-memory back end directly, with the
// controls that the shared table lacks. The last test checks how the POSIX back end judges time
// stamps against the coarse clock.
class HostFsContract : public ::testing::TestWithParam<bool> {
 protected:
  bool Memory() const { return GetParam(); }

  void SetUp() override {
    // The umask belongs to the whole process and decides the modes of new files, so it is fixed
    // here for the mode checks and put back in TearDown.
    old_umask_ = ::umask(022);
    if (Memory()) {
      // The in-memory tree outlives a test, so what an earlier case left is dropped before the
      // scratch directory is made.
      Reset_Memory_Fs();
      H = &MemoryHostFs;
      root_ = "/scratch/contract";
      ASSERT_EQ(Memory_Make_Dirs(root_), 0);
    } else {
      H = &PosixHostFs;
      // mkdtemp writes the chosen name over the X's, so this must be a writable array, and root_
      // is copied from it only afterwards.
      char tmpl[] = "/tmp/kxcontract.XXXXXX";
      ASSERT_NE(::mkdtemp(tmpl), nullptr);
      root_ = tmpl;
    }
  }

  // Cleanup uses the error_code overloads, so a failed removal does not throw out of the fixture.
  // The in-memory back end needs no cleanup here, because the next SetUp resets it.
  void TearDown() override {
    if (!Memory()) {
      std::error_code ec;
      fs::permissions(root_, fs::perms::all, ec);
      fs::remove_all(root_, ec);
      if (!other_.empty()) fs::remove_all(other_, ec);
    }
    ::umask(old_umask_);
  }

  std::string P(const std::string& name) const { return root_ + "/" + name; }

  // A directory on another file system: a mount of its own in memory, /dev/shm for the
  // POSIX back end (skipped where that is the scratch directory's file system too).
  std::string Other_Fs() {
    if (Memory()) {
      // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
      // returning a string cannot do.
      EXPECT_EQ(Memory_Mount(P("mnt")), 0);
      return P("mnt");
    }
    char tmpl[] = "/dev/shm/kxcontract.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return "";
    // Recorded before the device check below, so TearDown removes the directory even when this
    // function answers "" and the test is skipped.
    other_ = tmpl;
    struct stat a, b;
    // Equal device numbers mean one file system, where a rename would succeed and EXDEV could not
    // be provoked.
    if (::stat(root_.c_str(), &a) != 0 || ::stat(other_.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
      return "";
    }
    return other_;
  }

  // Links are made around H, by each back end's own means. The target is stored as given, so
  // "file" is looked up from the link's directory. A failed ASSERT here leaves only this helper,
  // and the calling test goes on.
  void Symlink(const std::string& target, const std::string& path) {
    if (Memory()) {
      ASSERT_EQ(Memory_Symlink(target, path), 0);
    } else {
      ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    }
  }

  // The mode matters only when O_CREAT makes the file, and the umask then cuts it: 0666 becomes
  // 0644.
  int Open(const std::string& path, int flags, int& fd, uint32_t mode = 0666) {
    return H->Open(path.c_str(), flags, mode, fd);
  }

  // A file with these bytes, closed again.
  void Put(const std::string& path, const std::string& bytes) {
    int fd;
    ASSERT_EQ(Open(path, O_RDWR | O_CREAT | O_TRUNC, fd), 0);
    size_t put;
    ASSERT_EQ(H->Pwrite(fd, bytes.data(), bytes.size(), 0, put), 0);
    // The count is checked apart from the result, so a short write cannot pass for a whole one.
    ASSERT_EQ(put, bytes.size());
    ASSERT_EQ(H->Close(fd), 0);
  }

  // Any failed open gives "<missing>", whatever the errno, while an empty file gives an empty
  // string. One read fetches at most 65536 bytes, so a longer file would come back cut.
  std::string Get(const std::string& path) {
    int fd;
    if (Open(path, O_RDONLY, fd) != 0) return "<missing>";
    std::string s(1 << 16, '\0');
    size_t got = 0;
    EXPECT_EQ(H->Pread(fd, s.data(), s.size(), 0, got), 0);
    H->Close(fd);
    s.resize(got);
    return s;
  }

  std::vector<std::string> List(const std::string& path) {
    std::vector<std::string> names;
    EXPECT_EQ(H->List_Dir(path.c_str(), names), 0);
    // Directory order is unspecified, so the names are sorted before they are compared with a
    // fixed list. The expected lists also show that "." and ".." are not reported.
    std::sort(names.begin(), names.end());
    return names;
  }

  const HostFs* H = nullptr;
  // other_ stays empty unless the POSIX branch of Other_Fs made a directory, and TearDown relies
  // on that.
  std::string root_, other_;
  mode_t old_umask_ = 022;
};

TEST_P(HostFsContract, OpenReportsTheErrorLinuxReports) {
  Put(P("file"), "abc");
  ASSERT_EQ(H->Mkdir(P("dir").c_str(), 0755), 0);
  Symlink("file", P("link"));
  Symlink("nowhere", P("dangling"));
  // Each of the two links names the other, so following either one never ends and must give ELOOP.
  Symlink("loop2", P("loop1"));
  Symlink("loop1", P("loop2"));
  // One character more than the 255 bytes Linux allows in a single name.
  std::string long_name(256, 'x');
  struct Case {
    std::string path;
    int flags;
    int err;
  } cases[] = {
      {P("missing"), O_RDONLY, ENOENT},
      {P("nodir/file"), O_RDWR | O_CREAT, ENOENT},
      {P("file/below"), O_RDONLY, ENOTDIR},
      {P("file/"), O_RDONLY, ENOTDIR},
      {P("file"), O_RDWR | O_CREAT | O_EXCL, EEXIST},
      {P("link"), O_RDWR | O_CREAT | O_EXCL, EEXIST},
      {P("dir"), O_RDWR, EISDIR},
      {P("dir"), O_WRONLY, EISDIR},
      {P("dir"), O_RDONLY | O_CREAT, EISDIR},
      {P("file"), O_RDONLY | O_DIRECTORY, ENOTDIR},
      {P("link"), O_RDONLY | O_NOFOLLOW, ELOOP},
      {P("loop1"), O_RDONLY, ELOOP},
      {P("dangling"), O_RDONLY, ENOENT},
      {P(long_name), O_RDWR | O_CREAT, ENAMETOOLONG},
      {P("new/"), O_RDWR | O_CREAT, EISDIR},
      {P("file"), O_RDONLY, 0},
      {P("link"), O_RDWR, 0},
      {P("dir"), O_RDONLY | O_DIRECTORY, 0},
      {P("dir/.."), O_RDONLY, 0},
      {P("created"), O_RDWR | O_CREAT | O_EXCL, 0},
  };
  // The rows share one tree and run in order. A failing row must create nothing, and a successful
  // one closes its descriptor, so no row depends on a leftover open file.
  for (const Case& c : cases) {
    // Starts at -1 so that the check for a descriptor of zero or more proves that Open stored one.
    int fd = -1;
    EXPECT_EQ(Open(c.path, c.flags, fd), c.err) << c.path << " flags " << c.flags;
    if (c.err == 0) {
      EXPECT_GE(fd, 0);
      EXPECT_EQ(H->Close(fd), 0);
    }
  }
  // None of the opens above may have changed the file, and reading through the link shows that it
  // still leads there.
  EXPECT_EQ(Get(P("link")), "abc");
}

TEST_P(HostFsContract, ReadsAndWritesAtPositions) {
  int fd;
  ASSERT_EQ(Open(P("f"), O_RDWR | O_CREAT, fd), 0);
  size_t n;
  // Three bytes at offset 5 of an empty file give a size of 5 + 3 = 8, with offsets 0 to 4 never
  // written.
  ASSERT_EQ(H->Pwrite(fd, "xyz", 3, 5, n), 0);
  EXPECT_EQ(n, 3u);
  HostStat st;
  ASSERT_EQ(H->Fstat(fd, st), 0);
  EXPECT_EQ(st.Size, 8u);
  EXPECT_TRUE(S_ISREG(st.Mode));
  EXPECT_EQ(st.Mode & 0777, 0644u);  // 0666 under the umask 022
  EXPECT_EQ(st.Nlink, 1u);
  char buf[16];
  ASSERT_EQ(H->Pread(fd, buf, sizeof buf, 0, n), 0);
  EXPECT_EQ(std::string(buf, n), std::string("\0\0\0\0\0xyz", 8));  // the gap reads as zeros
  ASSERT_EQ(H->Pread(fd, buf, 4, 6, n), 0);
  EXPECT_EQ(n, 2u);  // short at the end
  // Reading from beyond the end is no error: the call succeeds with a count of 0.
  ASSERT_EQ(H->Pread(fd, buf, 4, 100, n), 0);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(H->Ftruncate(fd, 2), 0);
  ASSERT_EQ(H->Fstat(fd, st), 0);
  EXPECT_EQ(st.Size, 2u);
  // Growing the file from 2 to 10 bytes adds zeros, so the read of 16 returns 10 and the last of
  // them is 0.
  ASSERT_EQ(H->Ftruncate(fd, 10), 0);
  ASSERT_EQ(H->Pread(fd, buf, 16, 0, n), 0);
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(buf[9], 0);
  EXPECT_EQ(H->Fsync(fd), 0);
  EXPECT_EQ(H->Close(fd), 0);
  // A descriptor's access mode decides what it may do.
  ASSERT_EQ(Open(P("f"), O_RDONLY, fd), 0);
  // The two calls refuse a read-only descriptor with different values: EBADF for the write, EINVAL
  // for the truncation.
  EXPECT_EQ(H->Pwrite(fd, "a", 1, 0, n), EBADF);
  EXPECT_EQ(H->Ftruncate(fd, 0), EINVAL);
  EXPECT_EQ(H->Close(fd), 0);
  ASSERT_EQ(Open(P("f"), O_WRONLY | O_TRUNC, fd), 0);
  EXPECT_EQ(H->Pread(fd, buf, 1, 0, n), EBADF);
  ASSERT_EQ(H->Fstat(fd, st), 0);
  EXPECT_EQ(st.Size, 0u);
  EXPECT_EQ(H->Close(fd), 0);
  // A directory opened for reading is no file to read.
  ASSERT_EQ(H->Mkdir(P("d").c_str(), 0755), 0);
  ASSERT_EQ(Open(P("d"), O_RDONLY | O_DIRECTORY, fd), 0);
  EXPECT_EQ(H->Pread(fd, buf, 1, 0, n), EISDIR);
  EXPECT_EQ(H->Fsync(fd), 0);
  EXPECT_EQ(H->Close(fd), 0);
}

TEST_P(HostFsContract, ClosedDescriptorIsRefusedByEveryRoutine) {
  int fd;
  ASSERT_EQ(Open(P("f"), O_RDWR | O_CREAT, fd), 0);
  // Nothing may be opened between this close and the checks below: POSIX hands out the lowest free
  // number, so a new file could take this one and the calls would succeed.
  ASSERT_EQ(H->Close(fd), 0);
  char b[1];
  size_t n;
  HostStat st;
  EXPECT_EQ(H->Close(fd), EBADF);
  EXPECT_EQ(H->Pread(fd, b, 1, 0, n), EBADF);
  EXPECT_EQ(H->Pwrite(fd, b, 1, 0, n), EBADF);
  EXPECT_EQ(H->Fstat(fd, st), EBADF);
  EXPECT_EQ(H->Ftruncate(fd, 0), EBADF);
  EXPECT_EQ(H->Fsync(fd), EBADF);
  EXPECT_EQ(H->Fchmod(fd, 0644), EBADF);
  // An id of -1 asks for no change to that id, but the descriptor must still be refused.
  EXPECT_EQ(H->Fchown(fd, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)), EBADF);
  EXPECT_EQ(H->Flock(fd, LOCK_EX | LOCK_NB), EBADF);
}

TEST_P(HostFsContract, OpenFileKeepsItsBytesThroughRenameAndUnlink) {
  Put(P("a"), "first");
  int fd;
  ASSERT_EQ(Open(P("a"), O_RDWR, fd), 0);
  HostStat open_st, named;
  ASSERT_EQ(H->Fstat(fd, open_st), 0);
  ASSERT_EQ(H->Rename(P("a").c_str(), P("b").c_str(), false), 0);
  ASSERT_EQ(H->Stat(P("b").c_str(), named), 0);
  // Inode and device together identify a file, so equal pairs show that the rename moved the name
  // and not the bytes.
  EXPECT_EQ(named.Ino, open_st.Ino);
  EXPECT_EQ(named.Dev, open_st.Dev);
  size_t n;
  ASSERT_EQ(H->Pwrite(fd, "F", 1, 0, n), 0);
  EXPECT_EQ(Get(P("b")), "First");
  // Replaced by another file, then unlinked: the descriptor still has the old bytes.
  Put(P("c"), "other");
  // The old file loses its last name here, so its link count is 0 and the open descriptor alone
  // keeps it alive.
  ASSERT_EQ(H->Rename(P("c").c_str(), P("b").c_str(), false), 0);
  EXPECT_EQ(Get(P("b")), "other");
  HostStat st;
  ASSERT_EQ(H->Fstat(fd, st), 0);
  EXPECT_EQ(st.Nlink, 0u);
  // This removes the file that came from "c", and the descriptor still reads the earlier one.
  ASSERT_EQ(H->Unlink(P("b").c_str()), 0);
  char buf[8];
  ASSERT_EQ(H->Pread(fd, buf, sizeof buf, 0, n), 0);
  EXPECT_EQ(std::string(buf, n), "First");
  EXPECT_EQ(H->Close(fd), 0);
  EXPECT_EQ(H->Stat(P("b").c_str(), st), ENOENT);
}

TEST_P(HostFsContract, StatFollowsLinksAndLstatDoesNot) {
  Put(P("f"), "12345");
  Symlink("f", P("l"));
  HostStat st;
  ASSERT_EQ(H->Stat(P("l").c_str(), st), 0);
  EXPECT_TRUE(S_ISREG(st.Mode));
  EXPECT_EQ(st.Size, 5u);
  ASSERT_EQ(H->Lstat(P("l").c_str(), st), 0);
  EXPECT_TRUE(S_ISLNK(st.Mode));
  EXPECT_EQ(H->Stat(P("none").c_str(), st), ENOENT);
  EXPECT_EQ(H->Stat(P("f/x").c_str(), st), ENOTDIR);
  // A trailing slash demands a directory, so even an existing regular file is refused.
  EXPECT_EQ(H->Stat(P("f/").c_str(), st), ENOTDIR);
  EXPECT_EQ(H->Stat("", st), ENOENT);
  ASSERT_EQ(H->Stat(root_.c_str(), st), 0);
  EXPECT_TRUE(S_ISDIR(st.Mode));
  // Unlinking the link leaves its target.
  ASSERT_EQ(H->Unlink(P("l").c_str()), 0);
  EXPECT_EQ(Get(P("f")), "12345");
}

TEST_P(HostFsContract, ModeAndOwnerOfAnOpenFile) {
  int fd;
  // 0600 has no bits in common with the umask 022, so the mode arrives unchanged.
  ASSERT_EQ(Open(P("f"), O_RDWR | O_CREAT, fd, 0600), 0);
  HostStat st;
  ASSERT_EQ(H->Fstat(fd, st), 0);
  EXPECT_EQ(st.Mode & 07777, 0600u);
  EXPECT_EQ(st.Uid, static_cast<uint32_t>(::geteuid()));
  EXPECT_EQ(st.Gid, static_cast<uint32_t>(::getegid()));
  ASSERT_EQ(H->Fchmod(fd, 0444), 0);
  ASSERT_EQ(H->Fstat(fd, st), 0);
  EXPECT_EQ(st.Mode & 07777, 0444u);
  EXPECT_TRUE(S_ISREG(st.Mode));
  // Giving a file the owner and group it already has is allowed to its owner, so this works
  // without root.
  EXPECT_EQ(H->Fchown(fd, st.Uid, st.Gid), 0);
  EXPECT_EQ(H->Close(fd), 0);
  // Root passes the permission check whatever the mode bits say, so the refusal can be expected
  // only of other users.
  if (::geteuid() != 0) {
    // Without the write bit a plain user cannot open for writing.
    EXPECT_EQ(Open(P("f"), O_RDWR, fd), EACCES);
  }
}

TEST_P(HostFsContract, UnlinkAndMkdir) {
  ASSERT_EQ(H->Mkdir(P("d").c_str(), 0750), 0);
  HostStat st;
  ASSERT_EQ(H->Stat(P("d").c_str(), st), 0);
  EXPECT_EQ(st.Mode & 07777, 0750u);
  EXPECT_EQ(H->Mkdir(P("d").c_str(), 0755), EEXIST);
  EXPECT_EQ(H->Mkdir(P("x/y").c_str(), 0755), ENOENT);
  Put(P("f"), "");
  EXPECT_EQ(H->Mkdir(P("f").c_str(), 0755), EEXIST);
  EXPECT_EQ(H->Mkdir(P("f/y").c_str(), 0755), ENOTDIR);
  // Linux answers EISDIR for unlinking a directory, where POSIX names EPERM.
  EXPECT_EQ(H->Unlink(P("d").c_str()), EISDIR);
  EXPECT_EQ(H->Unlink(P("missing").c_str()), ENOENT);
  EXPECT_EQ(H->Unlink(P("f/x").c_str()), ENOTDIR);
  EXPECT_EQ(H->Unlink(P("f").c_str()), 0);
  EXPECT_EQ(H->Unlink(P("f").c_str()), ENOENT);
}

TEST_P(HostFsContract, RenameReportsTheErrorLinuxReports) {
  Put(P("a"), "A");
  Put(P("b"), "B");
  ASSERT_EQ(H->Mkdir(P("d").c_str(), 0755), 0);
  ASSERT_EQ(H->Mkdir(P("e").c_str(), 0755), 0);
  ASSERT_EQ(H->Mkdir(P("full").c_str(), 0755), 0);
  Put(P("full/x"), "x");
  struct Case {
    std::string from, to;
    bool no_replace;
    int err;
  } cases[] = {
      {P("missing"), P("z"), false, ENOENT},
      {P("a"), P("nodir/z"), false, ENOENT},
      {P("a"), P("b"), true, EEXIST},
      {P("a"), P("d"), false, EISDIR},
      {P("d"), P("a"), false, ENOTDIR},
      {P("d"), P("full"), false, ENOTEMPTY},
      {P("d"), P("d/sub"), false, EINVAL},
      {P("a"), P("a"), false, 0},
      {P("d"), P("e"), false, 0},
      {P("a"), P("b"), false, 0},
  };
  // Order matters: the failing rows come first and must leave the tree alone, since later rows use
  // the same names. Then "a" onto itself changes nothing, "d" takes the place of the empty "e",
  // and "a" takes the place of "b", leaving b, e and full.
  for (const Case& c : cases) {
    EXPECT_EQ(H->Rename(c.from.c_str(), c.to.c_str(), c.no_replace), c.err)
        << c.from << " -> " << c.to;
  }
  EXPECT_EQ(Get(P("b")), "A");
  EXPECT_EQ(Get(P("a")), "<missing>");
  EXPECT_EQ(List(root_), (std::vector<std::string>{"b", "e", "full"}));
  EXPECT_EQ(List(P("full")), (std::vector<std::string>{"x"}));
  std::vector<std::string> names;
  EXPECT_EQ(H->List_Dir(P("none").c_str(), names), ENOENT);
  EXPECT_EQ(H->List_Dir(P("b").c_str(), names), ENOTDIR);
}

TEST_P(HostFsContract, RenameBetweenFileSystemsFailsWithExdev) {
  std::string other = Other_Fs();
  if (other.empty()) GTEST_SKIP() << "no second file system";
  Put(P("a"), "A");
  EXPECT_EQ(H->Rename(P("a").c_str(), (other + "/a").c_str(), false), EXDEV);
  EXPECT_EQ(H->Rename(P("a").c_str(), (other + "/a").c_str(), true), EXDEV);
  // A refused move must leave the source as it was.
  EXPECT_EQ(Get(P("a")), "A");
  HostStat here, there;
  ASSERT_EQ(H->Stat(P("a").c_str(), here), 0);
  Put(other + "/b", "B");
  ASSERT_EQ(H->Stat((other + "/b").c_str(), there), 0);
  EXPECT_NE(here.Dev, there.Dev);
  // A rename inside the second file system works, so the EXDEV above came from crossing between
  // the two.
  EXPECT_EQ(H->Rename((other + "/b").c_str(), (other + "/c").c_str(), false), 0);
}

TEST_P(HostFsContract, FlockBelongsToTheOpenFile) {
  Put(P("f"), "");
  int a, b;
  ASSERT_EQ(Open(P("f"), O_RDONLY, a), 0);
  // Each open makes its own lock holder, so a and b compete although one process holds both.
  ASSERT_EQ(Open(P("f"), O_RDONLY, b), 0);
  EXPECT_EQ(H->Flock(a, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(H->Flock(b, LOCK_SH | LOCK_NB), 0);
  // The upgrade fails while a still shares the lock. Once a lets go, the next attempt by b
  // succeeds whether or not b kept its shared lock after this refusal.
  EXPECT_EQ(H->Flock(b, LOCK_EX | LOCK_NB), EWOULDBLOCK);
  EXPECT_EQ(H->Flock(a, LOCK_UN), 0);
  EXPECT_EQ(H->Flock(b, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(H->Flock(a, LOCK_SH | LOCK_NB), EWOULDBLOCK);
  EXPECT_EQ(H->Flock(a, LOCK_EX | LOCK_NB), EWOULDBLOCK);
  // Closing the descriptor lets its lock go.
  EXPECT_EQ(H->Close(b), 0);
  EXPECT_EQ(H->Flock(a, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(H->Flock(a, LOCK_EX | LOCK_NB), 0);  // held already
  EXPECT_EQ(H->Close(a), 0);
  // A directory takes a lock too.
  ASSERT_EQ(Open(root_, O_RDONLY | O_DIRECTORY, a), 0);
  EXPECT_EQ(H->Flock(a, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(H->Close(a), 0);
}

TEST_P(HostFsContract, RealPathResolvesLinksDotsAndDotDots) {
  ASSERT_EQ(H->Mkdir(P("d").c_str(), 0755), 0);
  Put(P("d/f"), "x");
  Symlink("d/f", P("lf"));
  Symlink("d", P("ld"));
  // This target is read from d, so "d/up" leads to "lf" in the root and from there to "d/f".
  Symlink("../lf", P("d/up"));
  std::string base, real;
  // The scratch directory's own path may pass through links, so the expected values are built on
  // its resolved form and not on root_.
  ASSERT_EQ(H->Real_Path(root_.c_str(), base), 0);
  struct Case {
    std::string path;
    int err;
    std::string real;
  } cases[] = {
      {P("lf"), 0, base + "/d/f"},
      {P("ld/./f"), 0, base + "/d/f"},
      {P("d/up"), 0, base + "/d/f"},
      {P("ld/../d"), 0, base + "/d"},
      {P("d/missing"), ENOENT, ""},
      {P("lf/x"), ENOTDIR, ""},
      {"", ENOENT, ""},
  };
  // Links are resolved before the dots that follow them: in "ld/../d", "ld" becomes "d", ".." goes
  // back to the root, and "d" is entered again.
  for (const Case& c : cases) {
    real.clear();
    EXPECT_EQ(H->Real_Path(c.path.c_str(), real), c.err) << c.path;
    if (c.err == 0) {
      EXPECT_EQ(real, c.real) << c.path;
    }
  }
}

// A directory's time stamp changes with every name made, removed or renamed in it (both
// directories of a rename), once the stamp it had is settled; a look at it leaves it.
TEST_P(HostFsContract, DirectoryStampChangesWithItsNames) {
  ASSERT_EQ(H->Mkdir(P("d").c_str(), 0755), 0);
  ASSERT_EQ(H->Mkdir(P("e").c_str(), 0755), 0);
  auto stamp = [&](const char* dir) {
    HostStat st;
    EXPECT_EQ(H->Stat(P(dir).c_str(), st), 0);
    return st.ChangedNs;
  };
  // Waits (three seconds at most) until the stamp is settled.
  auto settle = [&](int64_t s) {
    bool settled = false;
    for (int i = 0; i < 300 && !settled; i++) {
      EXPECT_EQ(H->Stamp_Settled(s, settled), 0);
      if (!settled) ::usleep(10000);
    }
    return settled;
  };
  int fd = -1;
  struct Step {
    const char* What;
    // The steps run in order on one file, each using the name the step before left: d/a becomes
    // d/b, then e/b, and is then unlinked.
    std::function<int()> Do;
    bool D, E;  // the directories whose names it changes
  } steps[] = {
      {"create", [&] { int e = Open(P("d/a"), O_RDWR | O_CREAT | O_EXCL, fd); H->Close(fd); return e; },
       true, false},
      {"stat and list", [&] { HostStat st; List(P("d")); return H->Stat(P("d/a").c_str(), st); },
       false, false},
      {"rename within", [&] { return H->Rename(P("d/a").c_str(), P("d/b").c_str(), true); }, true, false},
      {"rename across", [&] { return H->Rename(P("d/b").c_str(), P("e/b").c_str(), false); }, true, true},
      {"mkdir", [&] { return H->Mkdir(P("e/sub").c_str(), 0755); }, false, true},
      {"unlink", [&] { return H->Unlink(P("e/b").c_str()); }, false, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.What);
    int64_t d = stamp("d"), e = stamp("e");
    // Without this wait a change could fall in the same clock tick as the old stamp and leave it
    // equal, and the comparison below would fail by chance.
    ASSERT_TRUE(settle(d) && settle(e));
    ASSERT_EQ(step.Do(), 0);
    // Checked both ways: a step that touches a directory's names must change its stamp, and one
    // that does not must leave it.
    EXPECT_EQ(stamp("d") != d, step.D);
    EXPECT_EQ(stamp("e") != e, step.E);
  }
}

// Access answers for the effective user: root may write in any directory, a plain user
// only where the permission bits let it, and a directory it may not search hides what is
// below. The POSIX case switches the effective user to nobody, so it needs root.
TEST_P(HostFsContract, AccessIsAnsweredForTheEffectiveUser) {
  if (!Memory() && ::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto make_dir = [&](const std::string& name, uint32_t mode) {
    ASSERT_EQ(H->Mkdir(P(name).c_str(), 0700), 0);
    int fd;
    ASSERT_EQ(Open(P(name), O_RDONLY | O_DIRECTORY, fd), 0);
    // The mode is set after creation because the umask would cut it: Mkdir with 0777 would give
    // 0755, and "open" would not be writable for everyone.
    ASSERT_EQ(H->Fchmod(fd, mode), 0);
    ASSERT_EQ(H->Close(fd), 0);
  };
  int fd;
  ASSERT_EQ(Open(root_, O_RDONLY | O_DIRECTORY, fd), 0);
  // mkdtemp makes its directory with mode 0700, which would stop another user before reaching any
  // of the cases.
  ASSERT_EQ(H->Fchmod(fd, 0755), 0);
  ASSERT_EQ(H->Close(fd), 0);
  make_dir("open", 0777);
  make_dir("shut", 0555);
  make_dir("private", 0700);
  ASSERT_EQ(H->Mkdir(P("private/inner").c_str(), 0777), 0);
  EXPECT_EQ(H->Access(P("shut").c_str(), W_OK | X_OK), 0);  // root
  EXPECT_EQ(H->Access(P("missing").c_str(), W_OK), ENOENT);

  constexpr uint32_t Nobody = 65534;
  if (Memory()) {
    Memory_Set_Identity(Nobody, Nobody);
  } else {
    // The group goes first, because a process that has given up root may no longer change it. The
    // way back runs in the opposite order for the same reason.
    ASSERT_EQ(::setegid(Nobody), 0);
    ASSERT_EQ(::seteuid(Nobody), 0);
  }
  // The answers are only stored here and checked once the identity is restored, so that the checks
  // and TearDown run as the original user.
  const int open_dir = H->Access(P("open").c_str(), W_OK | X_OK);
  const int shut_write = H->Access(P("shut").c_str(), W_OK | X_OK);
  const int shut_search = H->Access(P("shut").c_str(), X_OK);
  const int below_private = H->Access(P("private/inner").c_str(), W_OK | X_OK);
  if (!Memory()) {
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setegid(0), 0);
  }
  EXPECT_EQ(open_dir, 0);
  // Mode 0555 grants search but not write, and a request for both fails when either is missing.
  EXPECT_EQ(shut_write, EACCES);
  EXPECT_EQ(shut_search, 0);
  EXPECT_EQ(below_private, EACCES);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, HostFsContract, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Posix"; });

// What only the in-memory back end offers: its own current directory, identity,
// capacity, and a reset.

class MemoryFs : public ::testing::Test {
 protected:
  // Identity, capacity and current directory are global to the back end, so they are reset on both
  // sides of a test and cannot reach another one.
  void SetUp() override { Reset_Memory_Fs(); }
  void TearDown() override { Reset_Memory_Fs(); }
};

TEST_F(MemoryFs, CurrentDirectoryFollowsRenamesAndRelativePathsStartThere) {
  ASSERT_EQ(Memory_Make_Dirs("/a/b"), 0);
  ASSERT_EQ(Memory_Chdir("/a/b"), 0);
  ASSERT_EQ(Memory_Put_File("f", "x"), 0);
  std::string bytes, cwd;
  ASSERT_EQ(Memory_Get_File("/a/b/f", bytes), 0);
  EXPECT_EQ(bytes, "x");
  // The current directory is held as a directory and not as text, so renaming its parent shows up
  // in Getcwd.
  ASSERT_EQ(MemoryHostFs.Rename("/a", "/z", false), 0);
  ASSERT_EQ(MemoryHostFs.Getcwd(cwd), 0);
  EXPECT_EQ(cwd, "/z/b");
  ASSERT_EQ(Memory_Get_File("../b/f", bytes), 0);
  // The current directory replaced by another: getcwd has nothing to name.
  ASSERT_EQ(Memory_Make_Dirs("/y"), 0);
  // A directory can be replaced only when empty, and "f" is still in it.
  ASSERT_EQ(MemoryHostFs.Rename("/y", "/z/b", false), ENOTEMPTY);
  ASSERT_EQ(MemoryHostFs.Unlink("/z/b/f"), 0);
  ASSERT_EQ(MemoryHostFs.Rename("/y", "/z/b", false), 0);
  EXPECT_EQ(MemoryHostFs.Getcwd(cwd), ENOENT);
  int fd;
  // A directory that has lost its name accepts no new entries.
  EXPECT_EQ(MemoryHostFs.Open("new", O_RDWR | O_CREAT, 0666, fd), ENOENT);
}

TEST_F(MemoryFs, PermissionsOfAPlainUser) {
  ASSERT_EQ(Memory_Make_Dirs("/d"), 0);
  ASSERT_EQ(Memory_Put_File("/d/ro", "r", 0444), 0);
  ASSERT_EQ(Memory_Put_File("/d/secret", "s", 0600), 0);
  int fd;
  ASSERT_EQ(MemoryHostFs.Open("/d", O_RDONLY, 0, fd), 0);
  ASSERT_EQ(MemoryHostFs.Fchmod(fd, 0555), 0);
  // User 1000 now owns the directory but not the files in it, and mode 0555 denies writing even to
  // the owner.
  ASSERT_EQ(MemoryHostFs.Fchown(fd, 1000, 1000), 0);
  MemoryHostFs.Close(fd);
  Memory_Set_Identity(1000, 1000);
  EXPECT_EQ(MemoryHostFs.Open("/d/ro", O_RDWR, 0, fd), EACCES);
  EXPECT_EQ(MemoryHostFs.Open("/d/new", O_RDWR | O_CREAT, 0666, fd), EACCES);
  // Removing or renaming a name needs write permission on the directory, not on the file.
  EXPECT_EQ(MemoryHostFs.Unlink("/d/ro"), EACCES);
  EXPECT_EQ(MemoryHostFs.Rename("/d/ro", "/d/rw", false), EACCES);
  ASSERT_EQ(MemoryHostFs.Open("/d/ro", O_RDONLY, 0, fd), 0);
  EXPECT_EQ(MemoryHostFs.Fchmod(fd, 0666), EPERM);  // not the owner
  EXPECT_EQ(MemoryHostFs.Fchown(fd, 1000, 1000), EPERM);
  MemoryHostFs.Close(fd);
  Memory_Set_Identity(2000, 2000);
  EXPECT_EQ(MemoryHostFs.Open("/d/secret", O_RDONLY, 0, fd), EACCES);
  std::vector<std::string> names;
  // User 2000 is neither owner nor group, yet the read bit for others in 0555 is enough to list
  // the names.
  EXPECT_EQ(MemoryHostFs.List_Dir("/d", names), 0);
}

TEST_F(MemoryFs, FullFileSystemWritesWhatFitsThenReportsEnospc) {
  Memory_Set_Capacity(10);
  int fd;
  ASSERT_EQ(MemoryHostFs.Open("/f", O_RDWR | O_CREAT, 0666, fd), 0);
  size_t put;
  EXPECT_EQ(MemoryHostFs.Pwrite(fd, "0123456", 7, 0, put), 0);
  // Seven of the ten bytes are used, so three of these six fit. The call reports both the error
  // and the count of bytes stored.
  EXPECT_EQ(MemoryHostFs.Pwrite(fd, "abcdef", 6, 7, put), ENOSPC);
  EXPECT_EQ(put, 3u);
  EXPECT_EQ(MemoryHostFs.Pwrite(fd, "ABC", 3, 0, put), 0);  // over bytes already there
  // An unlinked file's bytes count until its last descriptor is closed.
  ASSERT_EQ(MemoryHostFs.Unlink("/f"), 0);
  int g;
  ASSERT_EQ(MemoryHostFs.Open("/g", O_RDWR | O_CREAT, 0666, g), 0);
  EXPECT_EQ(MemoryHostFs.Pwrite(g, "x", 1, 0, put), ENOSPC);
  MemoryHostFs.Close(fd);
  EXPECT_EQ(MemoryHostFs.Pwrite(g, "x", 1, 0, put), 0);
  MemoryHostFs.Close(g);
}

TEST_F(MemoryFs, BlockingLockThatCannotBeHadFailsInsteadOfWaitingForever) {
  ASSERT_EQ(Memory_Put_File("/f", ""), 0);
  int a, b;
  ASSERT_EQ(MemoryHostFs.Open("/f", O_RDONLY, 0, a), 0);
  ASSERT_EQ(MemoryHostFs.Open("/f", O_RDONLY, 0, b), 0);
  ASSERT_EQ(MemoryHostFs.Flock(a, LOCK_EX), 0);
  // The holder is in this same thread and could not let go while the call waited, so the request
  // fails at once.
  EXPECT_EQ(MemoryHostFs.Flock(b, LOCK_SH), EDEADLK);
  EXPECT_EQ(Memory_Open_Count(), 2);
  // The reset also drops open descriptors, which is why a and b are not closed here.
  Reset_Memory_Fs();
  EXPECT_EQ(Memory_Open_Count(), 0);
  HostStat st;
  EXPECT_EQ(MemoryHostFs.Stat("/f", st), ENOENT);
}

}  // namespace

// The POSIX back end's rule for time stamps: a stamp of the coarse clock's present tick is
// not settled; one of a past tick is, except a stamp of whole seconds (a file system
// counting in seconds, or in two) within two seconds; a stamp later than the coarse clock
// is a fine one, given only where a change after a look gets a newer one.
TEST(PosixStamps, SettledOnceNoLaterChangeCanShareTheStamp) {
  const int64_t second = 1000000000;
  auto coarse_now = [] {
    struct timespec t;
    EXPECT_EQ(::clock_gettime(CLOCK_REALTIME_COARSE, &t), 0);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  // Within one tick of the coarse clock (tried again when a tick ends during the cases).
  for (int attempt = 0; attempt < 20; attempt++) {
    int64_t now = coarse_now();
    // With the clock at 100.4 s, the third stamp is 99.0, a whole second 1.4 s old and so not
    // settled, while the fourth is 97.0, 3.4 s old and settled. The last lies just over 10 ms
    // ahead of the coarse clock.
    struct Case {
      int64_t Stamp;
      bool Settled;
    } cases[] = {
        {now - 10 * second + 7, true},
        {now, false},
        {(now / second) * second - second, false},
        {(now / second) * second - 3 * second, true},
        {now + second / 100 + 3, true},
    };
    // Answers are collected first and judged after the clock is read again, because a failed
    // EXPECT cannot be withdrawn if the tick turns out to have ended.
    std::vector<bool> got;
    for (const Case& c : cases) {
      bool settled = false;
      EXPECT_EQ(PosixHostFs.Stamp_Settled(c.Stamp, settled), 0);
      got.push_back(settled);
    }
    // A different reading means the calls may have seen another present tick than the cases
    // assume, so the whole attempt is thrown away.
    if (coarse_now() != now) continue;
    for (size_t k = 0; k < got.size(); k++) {
      SCOPED_TRACE(cases[k].Stamp - now);
      EXPECT_EQ(got[k], cases[k].Settled);
    }
    return;
  }
  GTEST_SKIP() << "the coarse clock never stood still for five calls";
}
