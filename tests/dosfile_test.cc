// The host file layer: name resolution, full paths, DOS error numbers, the read-only
// attribute, buffered access through several handles, and fault injection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/dosfile.h"
#include "common/text.h"
#include "tests/dosfile_fixture.h"
#include "tests/hostfs_faults.h"

namespace fs = std::filesystem;

namespace {

Text T(const std::string& s) { return Text_Of(s); }

std::string Dos_Of_Host(const std::string& host) {
  std::string r = "C:";
  for (char c : host) r.push_back(c == '/' ? '\\' : c);
  return r;
}

std::string Upper(std::string s) {
  for (char& c : s) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

void Write_Host(const fs::path& p, const std::string& bytes) {
  std::ofstream o(p, std::ios::binary);
  o << bytes;
}

std::string Read_Host(const fs::path& p) {
  std::ifstream i(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(i)), std::istreambuf_iterator<char>());
}

class DosFileTest : public HostDirTest {};

TEST_F(DosFileTest, ResolvesNamesExactlyThenIgnoringCase) {
  fs::create_directories("Dict");
  fs::create_directories("lower");
  fs::create_directories("Mixed");
  Write_Host("Dict/KX_DIC.DAT", "d");
  Write_Host("lower/kx_dic.idx", "i");
  Write_Host("Mixed/ab.TXT", "1");
  Write_Host("Mixed/AB.txt", "2");
  Write_Host("Mixed/Same.txt", "3");
  Write_Host("Mixed/SAME.TXT", "4");
  std::string abs = Dos_Of_Host(Dir);
  struct Case {
    std::string Name;
    bool ForCreate;
    int Error;
    std::string Host;  // relative to the test directory unless absolute
  } cases[] = {
      {"Dict\\KX_DIC.DAT", false, DosOk, "Dict/KX_DIC.DAT"},
      {"dict/kx_dic.dat", false, DosOk, "Dict/KX_DIC.DAT"},
      {"DICT\\\\/KX_DIC.DAT", false, DosOk, "Dict/KX_DIC.DAT"},
      {abs + "\\DICT\\KX_DIC.DAT", false, DosOk, Dir + "/Dict/KX_DIC.DAT"},
      {"Q:" + abs.substr(2) + "\\dict\\KX_DIC.DAT", false, DosOk, Dir + "/Dict/KX_DIC.DAT"},
      {"LOWER\\KX_DIC.IDX", false, DosOk, "lower/kx_dic.idx"},
      {"MIXED\\AB.TXT", false, DosOk, "Mixed/AB.txt"},  // first by bytes of two matches
      {"MIXED\\Same.txt", false, DosOk, "Mixed/Same.txt"},  // exact match first
      {"MIXED\\same.txt", false, DosOk, "Mixed/SAME.TXT"},
      {"DICT\\NOFILE", false, DosFileNotFound, ""},
      {"DICT\\NoFile.New", true, DosOk, "Dict/NoFile.New"},  // kept as written
      {"NODIR\\X", false, DosPathNotFound, ""},
      {"NODIR\\X", true, DosPathNotFound, ""},
      {"DICT\\KX_DIC.DAT\\X", false, DosPathNotFound, ""},
      {"", false, DosPathNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string host;
    EXPECT_EQ(Dos_Resolve(T(c.Name), c.ForCreate, host), c.Error);
    if (c.Error == DosOk) {
      EXPECT_EQ(host, c.Host);
    }
  }
}

TEST_F(DosFileTest, ExpandsFullPaths) {
  std::string base = Upper(Dos_Of_Host(Dir));
  struct Case {
    std::string Path, Full;
  } cases[] = {
      {"", base + "\\"},
      {".", base + "\\"},
      {"a\\b", base + "\\A\\B"},
      {"a/b/", base + "\\A\\B\\"},
      {"a\\.\\b\\..\\c", base + "\\A\\C"},
      {"\\Kelvx\\dict\\", "C:\\KELVX\\DICT\\"},
      {"\\x\\..\\y", "C:\\Y"},
      {"\\..\\..", "C:\\"},
      {"d:/a//b", "D:\\A\\B"},
      {"c:", base + "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(Text_Bytes(Dos_Full_Path(T(c.Path))), c.Full);
  }
  // Enough ".." to climb past the root stops there.
  std::string up;
  for (int i = 0; i < 20; i++) up += "..\\";
  EXPECT_EQ(Text_Bytes(Dos_Full_Path(T(up))), "C:\\");

  // The upper-cased full path of a mixed-case directory leads back to it.
  fs::create_directories("Dict/Sub");
  fs::current_path("Dict/Sub");
  Text full = Dos_Full_Path(T(""));
  fs::current_path("/");
  std::string host;
  ASSERT_EQ(Dos_Resolve(full, false, host), DosOk);
  EXPECT_EQ(fs::canonical(host), fs::canonical(Dir + "/Dict/Sub"));
  EXPECT_EQ(Text_Bytes(Dos_Full_Path(T(""))), "C:\\");
}

TEST_F(DosFileTest, OpenAndCreateFollowTheDosRules) {
  Write_Host("RO.DAT", "x");
  chmod("RO.DAT", 0444);
  Write_Host("RW.DAT", "abc");
  fs::create_directories("SUB");
  struct Case {
    std::string Name;
    int Open, Create;
  } cases[] = {
      {"RO.DAT", DosAccessDenied, DosAccessDenied},  // read-only, for root too
      {"SUB", DosAccessDenied, DosAccessDenied},     // a directory
      {"SUB\\", DosPathNotFound, DosPathNotFound},    // no file name
      {"MISSING.DAT", DosFileNotFound, DosOk},
      {"NODIR\\A.DAT", DosPathNotFound, DosPathNotFound},
      {"rw.dat", DosOk, DosOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DosFile f;
    int e = Dos_Open(f, T(c.Name));
    EXPECT_EQ(e, c.Open);
    if (e == DosOk) {
      EXPECT_EQ(Dos_Close(f), DosOk);
    }
    EXPECT_EQ(f.Fd, -1);
  }
  EXPECT_EQ(Read_Host("RO.DAT"), "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DosFile f;
    int e = Dos_Create(f, T(c.Name));
    EXPECT_EQ(e, c.Create);
    if (e == DosOk) {
      EXPECT_EQ(Dos_Close(f), DosOk);
    }
  }
  EXPECT_EQ(Read_Host("RO.DAT"), "x");
  // Creating under another case empties the existing file; a new file keeps its name.
  EXPECT_EQ(Read_Host("RW.DAT"), "");
  EXPECT_FALSE(fs::exists("rw.dat"));
  EXPECT_TRUE(fs::exists("MISSING.DAT"));
}

TEST_F(DosFileTest, FileExistsOnlyForWritableFiles) {
  Write_Host("RO.DAT", "x");
  chmod("RO.DAT", 0444);
  Write_Host("RW.DAT", "x");
  fs::create_directories("SUB");
  struct Case {
    std::string Name;
    bool Exists;
  } cases[] = {
      {"", false}, {"RO.DAT", false}, {"RW.DAT", true}, {"rw.dat", true},
      {"SUB", false}, {"NONE.DAT", false}, {"NODIR\\RW.DAT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(File_Exists(T(c.Name)), c.Exists);
  }
}

TEST_F(DosFileTest, EraseAndRename) {
  Write_Host("A.DAT", "a");
  Write_Host("B.DAT", "b");
  Write_Host("RO.DAT", "r");
  chmod("RO.DAT", 0444);
  fs::create_directories("Sub");
  EXPECT_EQ(Dos_Rename(T("a.dat"), T("SUB\\New.Dat")), DosOk);
  EXPECT_EQ(Read_Host("Sub/New.Dat"), "a");
  EXPECT_FALSE(fs::exists("A.DAT"));
  EXPECT_EQ(Dos_Rename(T("A.DAT"), T("C.DAT")), DosFileNotFound);
  EXPECT_EQ(Dos_Rename(T("B.DAT"), T("NODIR\\C.DAT")), DosPathNotFound);
  // An existing file of the new name is not replaced.
  EXPECT_EQ(Dos_Rename(T("B.DAT"), T("sub\\new.dat")), DosAccessDenied);
  EXPECT_EQ(Read_Host("Sub/New.Dat"), "a");
  EXPECT_EQ(Read_Host("B.DAT"), "b");

  EXPECT_EQ(Dos_Erase(T("RO.DAT")), DosAccessDenied);
  EXPECT_TRUE(fs::exists("RO.DAT"));
  EXPECT_EQ(Dos_Erase(T("Sub")), DosAccessDenied);
  EXPECT_EQ(Dos_Erase(T("NONE.DAT")), DosFileNotFound);
  EXPECT_EQ(Dos_Erase(T("NODIR\\B.DAT")), DosPathNotFound);
  EXPECT_EQ(Dos_Erase(T("b.dat")), DosOk);
  EXPECT_FALSE(fs::exists("B.DAT"));
  EXPECT_EQ(Dos_Sync_Dir(T("SUB\\NEW.DAT")), DosOk);
}

TEST_F(DosFileTest, RenameBetweenFileSystemsIsError17) {
  struct stat a, b;
  if (stat("/dev/shm", &b) != 0 || stat(Dir.c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system beside /tmp";
  }
  char tmpl[] = "/dev/shm/kxdosfile.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  Write_Host("MOVE.DAT", "m");
  EXPECT_EQ(Dos_Rename(T("MOVE.DAT"), T(Dos_Of_Host(std::string(tmpl) + "/MOVE.DAT"))),
            DosNotSameDevice);
  EXPECT_TRUE(fs::exists("MOVE.DAT"));
  fs::remove_all(tmpl);
}

// Mixed reads, writes and seeks through two handles of one file, checked against a model
// of its bytes. Positions cross the buffer windows, the end of the file and holes.
TEST_F(DosFileTest, BufferedHandlesSeeTheSameBytes) {
  std::vector<uint8_t> model;
  DosFile h[2];
  ASSERT_EQ(Dos_Create(h[0], T("MIX.DAT")), DosOk);
  ASSERT_EQ(Dos_Open(h[1], T("mix.dat")), DosOk);
  uint32_t pos[2] = {0, 0};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  const uint32_t sizes[] = {1, 4, 7, 300, 4096, 65535, 65536, 70304, 150000};
  for (int step = 0; step < 3000; step++) {
    int k = static_cast<int>(next(2));
    uint32_t op = next(10);
    uint32_t n = sizes[next(9)] + next(3);
    SCOPED_TRACE(step);
    if (op < 3) {
      pos[k] = next(static_cast<uint32_t>(model.size()) + 70000);
      ASSERT_EQ(Dos_Seek(h[k], pos[k]), DosOk);
    } else if (op < 6) {
      std::vector<uint8_t> buf(n);
      for (uint32_t i = 0; i < n; i++) buf[i] = static_cast<uint8_t>(next(256));
      ASSERT_EQ(Dos_Write(h[k], buf.data(), n), DosOk);
      if (model.size() < pos[k] + n) model.resize(pos[k] + n, 0);
      std::copy(buf.begin(), buf.end(), model.begin() + pos[k]);
      pos[k] += n;
    } else if (op < 9) {
      std::vector<uint8_t> buf(n, 0xEE);
      uint32_t got = 0;
      ASSERT_EQ(Dos_Read(h[k], buf.data(), n, got), DosOk);
      uint32_t want = pos[k] >= model.size() ? 0 : std::min<uint32_t>(n, model.size() - pos[k]);
      ASSERT_EQ(got, want);
      ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + got, model.begin() + pos[k]));
      pos[k] += got;
    } else {
      uint32_t size = 0, p = 0;
      ASSERT_EQ(Dos_Size(h[k], size), DosOk);
      ASSERT_EQ(size, model.size());
      ASSERT_EQ(Dos_Position(h[k], p), DosOk);
      ASSERT_EQ(p, pos[k]);
    }
    if (model.size() > 600000) {  // keep the file small: start over
      ASSERT_EQ(Dos_Close(h[0]), DosOk);
      ASSERT_EQ(Dos_Create(h[0], T("MIX.DAT")), DosOk);
      model.clear();
      pos[0] = pos[1] = 0;
      ASSERT_EQ(Dos_Seek(h[1], 0), DosOk);
    }
  }
  EXPECT_EQ(Dos_Close(h[0]), DosOk);
  EXPECT_EQ(Dos_Close(h[1]), DosOk);
  std::string host = Read_Host("MIX.DAT");
  EXPECT_EQ(std::vector<uint8_t>(host.begin(), host.end()), model);
}

TEST_F(DosFileTest, ClosedHandleIsRefused) {
  DosFile f;
  ASSERT_EQ(Dos_Create(f, T("X.DAT")), DosOk);
  DosFile copy = f;
  ASSERT_EQ(Dos_Close(f), DosOk);
  uint32_t got = 0;
  uint8_t c = 0;
  EXPECT_EQ(Dos_Read(f, &c, 1, got), DosInvalidHandle);
  EXPECT_EQ(Dos_Write(copy, &c, 1), DosInvalidHandle);
  EXPECT_EQ(Dos_Close(copy), DosInvalidHandle);
}

// One scripted run over the operations. Run once to count the calls of the host seam it
// makes, then once per call with that one failing (through the fault-injecting back
// end): a step fails with a DOS error, or (where the layer has a way round the call, a
// name looked up by listing its directory) the run completes; and the host is as the
// steps before the failed one left it.
TEST_F(DosFileTest, AFailingHostCallFailsTheOperationThatMadeIt) {
  struct Outcome {
    int FailedStep = 0;
    int Error = 0;
  };
  auto run = [](Outcome& out) {
    int step = 0;
    auto check = [&](int e) {
      step++;
      if (e != DosOk && out.FailedStep == 0) {
        out.FailedStep = step;
        out.Error = e;
      }
      return e == DosOk;
    };
    DosFile f;
    uint32_t got = 0, pos = 0, size = 0;
    char buf[4] = {};
    if (!check(Dos_Create(f, T("F.DAT")))) return;
    bool ok = check(Dos_Write(f, "abcd", 4)) && check(Dos_Seek(f, 1)) &&
              check(Dos_Position(f, pos)) && check(Dos_Size(f, size)) && check(Dos_Sync(f));
    bool closed = check(Dos_Close(f));
    if (!ok || !closed) return;
    if (!check(Dos_Open(f, T("F.DAT")))) return;
    ok = check(Dos_Read(f, buf, 4, got));
    if (!check(Dos_Close(f)) || !ok) return;
    if (!check(Dos_Rename(T("F.DAT"), T("G.DAT")))) return;
    if (!check(Dos_Sync_Dir(T("G.DAT")))) return;
    check(Dos_Erase(T("G.DAT")));
  };
  const HostFs* real = Host;
  Outcome clean;
  Start_Fault_Fs(real, HostFaultPlan{});
  run(clean);
  const uint32_t total = End_Host_Faults();
  ASSERT_EQ(clean.FailedStep, 0);
  ASSERT_GT(total, 0u);
  EXPECT_FALSE(fs::exists("G.DAT"));

  for (uint32_t k = 1; k <= total; k++) {
    SCOPED_TRACE(k);
    fs::remove("F.DAT");
    fs::remove("G.DAT");
    HostFaultPlan plan;
    plan.Mode = HostFaultMode::Transient;
    plan.At = k;
    plan.Error = EIO;
    Start_Fault_Fs(real, plan);
    Outcome o;
    run(o);
    Stop_Fault_Fs();
    if (o.FailedStep == 0) continue;  // a way round the call
    const int step = o.FailedStep;
    EXPECT_NE(o.Error, DosOk);
    // What the steps before it did is there; a failed write is undone.
    if (step == 2) {  // write
      EXPECT_EQ(Read_Host("F.DAT"), "");
    }
    if (step >= 8 && step <= 11) {  // open, read, close, rename
      EXPECT_EQ(Read_Host("F.DAT"), "abcd");
    }
    if (step == 13) {  // erase
      EXPECT_EQ(Read_Host("G.DAT"), "abcd");
    }
  }
}

// The DOS error a failing host call becomes, by the kind of operation: a read 100 (with
// nothing read and the position where it was), a write 101, any other 5; a close that
// fails still gives the descriptor back.
TEST_F(DosFileTest, AFailingHostCallGivesTheErrorOfItsOperation) {
  DosFile f;
  ASSERT_EQ(Dos_Create(f, T("N.DAT")), DosOk);
  ASSERT_EQ(Dos_Write(f, "xyz", 3), DosOk);
  ASSERT_EQ(Dos_Close(f), DosOk);
  ASSERT_EQ(Dos_Open(f, T("N.DAT")), DosOk);  // nothing of it in its window yet
  struct Case {
    const char* Op;
    HostCall Call;
    int Natural;
  } cases[] = {{"read", HostCall::Pread, DosReadFault},
               {"write", HostCall::Pwrite, DosWriteFault},
               {"size", HostCall::Fstat, DosAccessDenied}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Op);
    HostFaultPlan plan;
    plan.Mode = HostFaultMode::Transient;
    plan.Only = c.Call;
    plan.At = 1;
    plan.Error = 0;  // the call's natural errno
    Start_Fault_Fs(Host, plan);
    char buf[3];
    uint32_t got = 7, size = 0, pos = 9;
    std::string op = c.Op;
    int e = op == "read" ? Dos_Read(f, buf, 3, got)
            : op == "write" ? Dos_Write(f, "QQQ", 3)
                            : Dos_Size(f, size);
    Stop_Fault_Fs();
    EXPECT_EQ(e, c.Natural);
    if (op == "read") {
      EXPECT_EQ(got, 0u);
    }
    ASSERT_EQ(Dos_Position(f, pos), DosOk);
    EXPECT_EQ(pos, 0u);  // the failed operation did not move the position
  }
  char buf[3];
  uint32_t got = 0;
  ASSERT_EQ(Dos_Read(f, buf, 3, got), DosOk);
  EXPECT_EQ(std::string(buf, got), "xyz");
  // A close that fails still gives the descriptor back.
  int fd = f.Fd;
  HostFaultPlan plan;
  plan.Mode = HostFaultMode::Transient;
  plan.Only = HostCall::Close;
  plan.At = 1;
  plan.Error = EBADF;
  Start_Fault_Fs(Host, plan);
  EXPECT_EQ(Dos_Close(f), DosAccessDenied);
  Stop_Fault_Fs();
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(f.Fd, -1);
}

}  // namespace
