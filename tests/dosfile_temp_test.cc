// Files that are created or replaced: never through a symbolic link, temporaries made
// exclusively beside their target with its mode and owners, a whole file written through
// a temporary and put in place whatever operation fails, and a link the user made to a
// dictionary file kept as a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/dosfile.h"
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

std::string Dos_Of(const fs::path& host) {
  std::string r = "C:";
  for (char c : host.string()) r.push_back(c == '/' ? '\\' : c);
  return r;
}

bool Is_Link(const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }

uint32_t Mode_Of(const fs::path& p) {
  struct stat st {};
  lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The dictionary directory DICT and a separate current directory WORK.
class DosTemp : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kxtemp.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Top = tmpl;
    Dict = Top / "dict";
    Work = Top / "work";
    fs::create_directories(Dict);
    fs::create_directories(Work);
    OldCwd = fs::current_path();
    fs::current_path(Work);
    OldMask = umask(022);
    Stop_Fault_Fs();
  }
  void TearDown() override {
    umask(OldMask);
    Stop_Fault_Fs();
    fs::current_path(OldCwd);
    fs::remove_all(Top);
  }
  Text In_Dict(const std::string& bare) const { return T(Dos_Of(Dict / bare)); }
  fs::path Top, Dict, Work, OldCwd;
  mode_t OldMask = 022;
};

// What may stand where a file is to be created. Only a regular file is emptied; for
// anything else Dos_Create and Dos_Create_Temp stop with 5 and change nothing, and above
// all a link never leads them to write its target.
TEST_F(DosTemp, CreationNeverFollowsALinkNorOpensAnythingButAFile) {
  struct Case {
    const char* What;
    void (*Make)(const fs::path& at);
    int Create, CreateTemp;
  } cases[] = {
      {"nothing", [](const fs::path&) {}, DosOk, DosOk},
      {"a regular file (a stale temporary)", [](const fs::path& at) { Write_Host(at, "stale"); }, DosOk, DosOk},
      {"a read-only stale temporary",
       [](const fs::path& at) {
         Write_Host(at, "stale");
         chmod(at.c_str(), 0444);
       },
       DosAccessDenied, DosOk},
      {"a link to the live data file",
       [](const fs::path& at) { fs::create_symlink(at.parent_path() / "KX_DIC.DAT", at); },
       DosAccessDenied, DosAccessDenied},
      {"a dangling link", [](const fs::path& at) { fs::create_symlink(at.parent_path() / "GONE", at); },
       DosAccessDenied, DosAccessDenied},
      {"a directory", [](const fs::path& at) { fs::create_directory(at); }, DosAccessDenied,
       DosAccessDenied},
      {"a named pipe", [](const fs::path& at) { mkfifo(at.c_str(), 0644); }, DosAccessDenied,
       DosAccessDenied},
  };
  const std::string live = "live words";
  for (int temp = 0; temp < 2; temp++) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(temp ? "Dos_Create_Temp: " : "Dos_Create: ") + c.What);
      const fs::path at = Dict / "$KX_DIC.DAT";
      std::error_code ec;
      fs::remove_all(at, ec);
      Write_Host(Dict / "KX_DIC.DAT", live);
      c.Make(at);
      const auto type = fs::symlink_status(at).type();
      DosFile f;
      int e = temp ? Dos_Create_Temp(f, T("$KX_DIC.DAT"), In_Dict("KX_DIC.DAT"))
                   : Dos_Create(f, In_Dict("$KX_DIC.DAT"));
      EXPECT_EQ(e, temp ? c.CreateTemp : c.Create);
      if (e == DosOk) {
        EXPECT_EQ(Dos_Write(f, "new", 3), DosOk);
        if (temp) {
          EXPECT_EQ(Text_Bytes(f.Name), Dos_Of(Dict / "$KX_DIC.DAT"));
        }
        EXPECT_EQ(Dos_Close(f), DosOk);
        EXPECT_EQ(Read_Host(at), "new");
        EXPECT_FALSE(Is_Link(at));
      } else {
        EXPECT_EQ(fs::symlink_status(at).type(), type);  // left as it was
        EXPECT_FALSE(fs::exists(Dict / "GONE"));
      }
      EXPECT_EQ(Read_Host(Dict / "KX_DIC.DAT"), live);
      EXPECT_FALSE(fs::exists(Work / "$KX_DIC.DAT"));  // beside its target, not here
    }
  }
}

// A temporary takes the permission bits of the file it will replace, through a link the
// user made too; with nothing to replace it gets the usual bits of a new file.
TEST_F(DosTemp, ATemporaryTakesTheModeOfItsTarget) {
  struct Case {
    uint32_t Target;  // 0: no target
    bool Link;
    uint32_t Temp;
  } cases[] = {{0600, false, 0600}, {0664, false, 0664}, {0640, true, 0640}, {0, false, 0644}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Target) + (c.Link ? " through a link" : ""));
    std::error_code ec;
    for (const char* n : {"OWL.NIG", "REAL.NIG", "$$DICTMP.$$$"}) fs::remove(Dict / n, ec);
    if (c.Target != 0) {
      const fs::path real = Dict / (c.Link ? "REAL.NIG" : "OWL.NIG");
      Write_Host(real, "old");
      chmod(real.c_str(), c.Target);
      if (c.Link) fs::create_symlink("REAL.NIG", Dict / "OWL.NIG");
    }
    DosFile f;
    bool lost = true;
    ASSERT_EQ(Dos_Create_Temp(f, T("$$DICTMP.$$$"), In_Dict("OWL.NIG"), &lost), DosOk);
    EXPECT_FALSE(lost);
    EXPECT_EQ(Dos_Close(f), DosOk);
    EXPECT_EQ(Mode_Of(Dict / "$$DICTMP.$$$"), c.Temp);
  }
}

// As root: owner and group are taken over. A process that may not set them (run here as
// nobody) still gets its temporary, and is told that the owners could not be kept.
TEST_F(DosTemp, ATemporaryTakesTheOwnersOfItsTargetWhereItMay) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  Write_Host(Dict / "KX_DIC.DAT", "shared");
  ASSERT_EQ(chown((Dict / "KX_DIC.DAT").c_str(), 1234, 2345), 0);
  chmod((Dict / "KX_DIC.DAT").c_str(), 0664);
  DosFile f;
  bool lost = true;
  ASSERT_EQ(Dos_Create_Temp(f, T("$KX_DIC.DAT"), In_Dict("KX_DIC.DAT"), &lost), DosOk);
  EXPECT_EQ(Dos_Close(f), DosOk);
  EXPECT_FALSE(lost);
  struct stat st {};
  ASSERT_EQ(stat((Dict / "$KX_DIC.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 2345u);
  EXPECT_EQ(st.st_mode & 07777, 0664u);

  fs::remove(Dict / "$KX_DIC.DAT");
  chmod(Dict.c_str(), 0777);
  chmod(Top.c_str(), 0755);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(77);
    DosFile g;
    bool lost_here = false;
    if (Dos_Create_Temp(g, T("$KX_DIC.DAT"), In_Dict("KX_DIC.DAT"), &lost_here) != DosOk) _exit(10);
    Dos_Close(g);
    _exit(lost_here ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become nobody here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no temporary, 11: the lost owners not reported";
  EXPECT_EQ(Mode_Of(Dict / "$KX_DIC.DAT"), 0664u);  // the bits are kept all the same
}

// A dictionary file the user made a link: replacing it writes the link's target in place
// and keeps the link; a read-only target is refused with nothing changed.
TEST_F(DosTemp, ReplacingALinkWritesItsTargetInPlace) {
  fs::create_directories(Top / "elsewhere");
  const fs::path real = Top / "elsewhere" / "owl.real";
  struct Case {
    bool ReadOnly;
    int Result;
  } cases[] = {{false, DosOk}, {true, DosAccessDenied}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ReadOnly ? "read-only target" : "writable target");
    std::error_code ec;
    fs::remove(Dict / "OWL.NIG", ec);
    fs::remove(real, ec);
    Write_Host(real, "the old and longer words");
    chmod(real.c_str(), c.ReadOnly ? 0444 : 0640);
    fs::create_symlink(real, Dict / "OWL.NIG");
    EXPECT_EQ(Dos_Write_File_Synced(In_Dict("OWL.NIG"), T("$$DICTMP.$$$"), "packed", 6), c.Result);
    EXPECT_TRUE(Dos_Is_Link(In_Dict("owl.nig")));
    EXPECT_FALSE(Dos_Is_Link(T(Dos_Of(real))));
    EXPECT_EQ(fs::read_symlink(Dict / "OWL.NIG"), real);
    EXPECT_EQ(Read_Host(real), c.Result == DosOk ? "packed" : "the old and longer words");
    EXPECT_EQ(Mode_Of(real), c.ReadOnly ? 0444u : 0640u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Dict / "$$DICTMP.$$$")));
    chmod(real.c_str(), 0644);
  }
}

// A whole file written through its temporary, with each call of the host seam failing in
// turn: the target holds its old bytes or the new ones, never anything else, its mode is
// kept, and no temporary is left behind; a failure the layer has a way round (the owner
// of the temporary not set) lets it complete with the new bytes.
TEST_F(DosTemp, AWholeFileWrittenSyncedIsOldOrNewWhicheverOperationFails) {
  const fs::path target = Dict / "KXUSRDIC.IDX";
  const std::string old_bytes(72, 'o'), new_bytes(108, 'n');
  uint32_t total = 0;
  auto run = [&](uint32_t fail_at) {
    Write_Host(target, old_bytes);
    chmod(target.c_str(), 0660);
    Start_Fault_Fs(Host, Fail_Once_Plan(fail_at));
    int e = Dos_Write_File_Synced(T(Dos_Of(target)), T("$KXUSR.$$$"), new_bytes.data(),
                                  static_cast<uint32_t>(new_bytes.size()));
    total = End_Host_Faults();
    return e;
  };
  ASSERT_EQ(run(0), DosOk);
  const uint32_t calls = total;
  ASSERT_GT(calls, 3u);
  int old_seen = 0, new_after_failure = 0;
  for (uint32_t k = 1; k <= calls; k++) {
    SCOPED_TRACE("failing host call " + std::to_string(k));
    int e = run(k);
    if (e == DosOk) {
      EXPECT_EQ(Read_Host(target), new_bytes);
    }
    const std::string now = Read_Host(target);
    EXPECT_TRUE(now == old_bytes || now == new_bytes);
    old_seen += now == old_bytes;
    new_after_failure += e != DosOk && now == new_bytes;
    EXPECT_EQ(Mode_Of(target), 0660u);
    EXPECT_FALSE(fs::exists(Dict / "$KXUSR.$$$"));
  }
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_after_failure, 0);  // the calls that sync the directory, after the rename
}

// LexOrder itself, with a link named as its new data file in the dictionary directory
// pointing at the live data file: it stops with nothing written through the link.
TEST_F(DosTemp, LexOrderNeverWritesThroughALinkNamedAsItsTemporary) {
  const std::string bin = KX_BINARY_DIR;
  if (!fs::exists(bin + "/sorter/LexOrder") || !fs::exists(bin + "/tools/kxdict")) {
    GTEST_SKIP() << "LexOrder or kxdict not built";
  }
  Write_Host(Work / "words.txt", "NOCTURNE\nOWL\nABBEY\nHOOT\n");
  fs::remove(Dict);
  ASSERT_EQ(std::system((bin + "/tools/kxdict init " + Dict.string() + " " + (Work / "words.txt").string() +
                         " >/dev/null 2>&1").c_str()),
            0);
  const std::string data = Read_Host(Dict / "KX_DIC.DAT"), index = Read_Host(Dict / "KX_DIC.IDX");
  for (const char* temp : {"$KX_DIC.DAT", "$KX_DIC.IDX"}) {
    SCOPED_TRACE(temp);
    for (const fs::path& dir : {Dict, Work}) {
      fs::remove(dir / "$KX_DIC.DAT");
      fs::remove(dir / "$KX_DIC.IDX");
    }
    // Where the temporaries are made (the dictionary directory or the current one), a
    // link stands in the way.
    fs::create_symlink(Dict / "KX_DIC.DAT", Dict / temp);
    fs::create_symlink(Dict / "KX_DIC.DAT", Work / temp);
    std::string cmd = "cd " + Work.string() + " && KELVX=" + Dict.string() + " " + bin +
                      "/sorter/LexOrder </dev/null >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read_Host(Dict / "KX_DIC.DAT"), data);
    EXPECT_EQ(Read_Host(Dict / "KX_DIC.IDX"), index);
    EXPECT_TRUE(Is_Link(Dict / temp));
    EXPECT_TRUE(Is_Link(Work / temp));
  }
}

}  // namespace
