// Packing a personal dictionary: killed entries (and entries of length 0) dropped, marker
// entries kept, nothing rewritten when nothing was killed, and at every moment a complete
// personal file, old or packed, whichever file operation fails, wherever the current
// directory is: the packed copy is made as "$$DICTMP.$$$" next to the personal file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/dosfile.h"
#include "common/runstop.h"
#include "editor/personal.h"
#include "editor/state.h"
#include "tests/editor_fixture.h"
#include "tests/hostfs_faults.h"

using namespace edtest;
namespace fs = std::filesystem;

namespace {

const std::string Marker = Record("*PDF* Night Owl");

class PersonalPackTest : public ::testing::Test {
 protected:
  fs::path DictDir, WorkDir, OldCwd;
  std::string Out;

  void SetUp() override {
    DictDir = Make_Temp_Dir("/tmp");
    WorkDir = Make_Temp_Dir("/tmp");
    OldCwd = fs::current_path();
    fs::current_path(WorkDir);
  }
  void TearDown() override {
    fs::current_path(OldCwd);
    Stop_Fault_Fs();
    Reset_Editor_State();
    OutCapture = nullptr;
    StopThrows = false;
    std::error_code ec;
    fs::remove_all(DictDir, ec);
    fs::remove_all(WorkDir, ec);
  }

  static fs::path Make_Temp_Dir(const std::string& under) {
    std::string tmpl = under + "/kxpackXXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return {};
    return tmpl;
  }
  void Work_In(const fs::path& dir) {
    WorkDir = dir;
    fs::current_path(WorkDir);
  }

  fs::path Owl() const { return DictDir / "OWL.NIG"; }
  // Packs OWL.NIG with the k-th call of the host seam failing (0: none), with the errno
  // error (0: the call's natural one). True when the packing ran to its end; false when
  // it stopped, with its exit code in `code`. Calls: the calls the packing made.
  // Packed: what the packing returned when it ran to its end (false: it declined, the
  // directory taken as not writable, and the editor says the file was not packed).
  uint32_t Calls = 0;
  bool Packed = false;
  bool Pack(uint32_t fail_at, int error, int& code) {
    Reset_Editor_State();
    Stop_Fault_Fs();
    Start_Fault_Fs(Host, Fail_Once_Plan(fail_at, error));
    std::string dos = DictDir.string() + "/OWL.NIG";
    for (char& c : dos)
      if (c == '/') c = '\\';
    PersonalPath = Text_Of(dos);
    StopThrows = true;
    Out.clear();
    OutCapture = &Out;
    code = 0;
    bool done = true;
    Packed = false;
    try {
      Packed = Pack_Personal_Dictionary();
    } catch (const ProgramExit& e) {
      code = e.Code;
      done = false;
    }
    Calls = FaultPlan.Calls;
    Stop_Fault_Fs();
    Reset_Editor_State();  // closes whatever the stop left open
    return done;
  }
  bool Temporaries_Left() const {
    return fs::exists(WorkDir / "$$DICTMP.$$$") || fs::exists(DictDir / "$$DICTMP.$$$");
  }

  // Fails every call of the host seam that a packing makes in turn, with the errno
  // `error` (0: the call's natural one), until a packing runs to its end with its failure
  // still ahead of it. The personal file is the old or the packed one after every run. A
  // packing may complete despite its fault where the layer has a way round the call
  // (the owner of the copy not set, a name looked up by listing its directory): it then
  // leaves the packed file and no temporary. Where the fault falls on the question
  // whether the file's directory may be written, the packing declines: the file is left
  // old, no temporary is made, and it says so.
  struct Sweep {
    int Runs = 0, LeftOld = 0, LeftPacked = 0, CompletedDespiteFault = 0, Declined = 0;
  };
  Sweep Fail_Each_Operation(const std::string& old_bytes, const std::string& packed, int error) {
    Sweep s;
    for (uint32_t k = 1; k < 2000; k++) {
      SCOPED_TRACE("failing host call " + std::to_string(k));
      Write_File(Owl(), old_bytes);
      int code = 0;
      const bool done = Pack(k, error, code);
      const bool fault_taken = Calls >= k;
      s.Runs++;
      const std::string now = Read_File(Owl());
      EXPECT_TRUE(now == old_bytes || now == packed) << "personal file neither old nor packed";
      s.LeftOld += now == old_bytes;
      s.LeftPacked += now == packed && !done;
      if (!done) {
        EXPECT_NE(code, 0);
        EXPECT_EQ(Out, "Runtime error " + std::to_string(code) + " at Pack_Personal_Dictionary.\n");
        continue;
      }
      EXPECT_FALSE(Temporaries_Left());
      if (!Packed) {
        EXPECT_TRUE(fault_taken) << "a packing declined with no fault";
        EXPECT_EQ(now, old_bytes);
        s.Declined++;
        continue;
      }
      EXPECT_EQ(now, packed);
      if (fault_taken) {
        s.CompletedDespiteFault++;
        continue;
      }
      return s;  // the failure lay beyond the last operation
    }
    ADD_FAILURE() << "the packing never ran to its end";
    return s;
  }
};

// Night Owl's dictionary with two killed words, and what packing leaves of it.
const std::string OldOwl = Marker + Record("ABBEY") + Killed(7) + Record("NOCTURNE") + Killed(3) +
                           Record("*PDF* end");
const std::string PackedOwl = Marker + Record("ABBEY") + Record("NOCTURNE") + Record("*PDF* end");

TEST_F(PersonalPackTest, ReplacingAFileTakesThePlaceOfTheOldOneUnlessItIsReadOnly) {
  struct Case {
    const char* Name;
    bool Exists, ReadOnly;
    int Result;
  } cases[] = {{"over an existing file", true, false, DosOk},
               {"to a new name", false, false, DosOk},
               {"over a read-only file", true, true, DosAccessDenied}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(Owl());
    Write_File(WorkDir / "NEW.TMP", "new");
    if (c.Exists) Write_File(Owl(), "old");
    if (c.ReadOnly) fs::permissions(Owl(), fs::perms::owner_read);
    EXPECT_EQ(Dos_Replace(Text_Of("NEW.TMP"), Text_Of(Owl().string())), c.Result);
    EXPECT_EQ(Read_File(Owl()), c.Result == DosOk ? "new" : "old");
    EXPECT_EQ(fs::exists(WorkDir / "NEW.TMP"), c.Result != DosOk);
    fs::permissions(Owl(), fs::perms::owner_all, fs::perm_options::add);
  }
}

TEST_F(PersonalPackTest, KilledEntriesAreDroppedAndTheRestKeptInOrder) {
  struct Case {
    const char* Name;
    std::string Before, After;
  } cases[] = {
      {"killed words between markers", OldOwl, PackedOwl},
      {"killed first and last", Killed(4) + Record("HOOT") + Killed(2), Record("HOOT")},
      {"everything killed", Killed(4) + Killed(5), ""},
      {"an entry of length 0 before the end counts as killed",
       Record("HOOT") + std::string(1, '\0') + Record("OWLET") + Marker,
       Record("HOOT") + Record("OWLET") + Marker},
      {"a last entry cut short is copied as it stands",
       Killed(3) + Record("HOOT") + std::string("\x09NOCT", 5),
       Record("HOOT") + std::string("\x09NOCT", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Write_File(Owl(), c.Before);
    int code = 0;
    ASSERT_TRUE(Pack(0, 0, code)) << Out;
    EXPECT_EQ(Read_File(Owl()), c.After);
    EXPECT_FALSE(Temporaries_Left());
  }
}

TEST_F(PersonalPackTest, NothingKilledLeavesTheFileAlone) {
  const std::string bytes = Marker + Record("HOOT") + Record("OWLET");
  Write_File(Owl(), bytes);
  Write_File(DictDir / "$$DICTMP.$$$", "left over from an earlier packing");
  struct stat before {};
  ASSERT_EQ(stat(Owl().c_str(), &before), 0);
  int code = 0;
  ASSERT_TRUE(Pack(0, 0, code)) << Out;
  struct stat after {};
  ASSERT_EQ(stat(Owl().c_str(), &after), 0);
  EXPECT_EQ(Read_File(Owl()), bytes);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(Temporaries_Left());
}

TEST_F(PersonalPackTest, AFileThatCannotBeOpenedEndsThroughTheStopUntouched) {
  struct Case {
    const char* Name;
    bool ReadOnly;
    int Code;
  } cases[] = {{"read-only", true, 5}, {"erased", false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(Owl());
    if (c.ReadOnly) {
      Write_File(Owl(), OldOwl);
      fs::permissions(Owl(), fs::perms::owner_read);
    }
    int code = 0;
    EXPECT_FALSE(Pack(0, 0, code));
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(Out, "Runtime error " + std::to_string(c.Code) + " at Pack_Personal_Dictionary.\n");
    if (c.ReadOnly) {
      EXPECT_EQ(Read_File(Owl()), OldOwl);
      fs::permissions(Owl(), fs::perms::owner_all, fs::perm_options::add);
    }
  }
}

TEST_F(PersonalPackTest, EveryFailingOperationLeavesTheFileOldOrPacked) {
  const Sweep s = Fail_Each_Operation(OldOwl, PackedOwl, 0);
  // Failures before the replacement leave the old file, the one after it (the sync
  // of the directory) the packed one.
  EXPECT_GT(s.LeftOld, 0);
  EXPECT_GT(s.LeftPacked, 0);
}

TEST_F(PersonalPackTest, ARenameAcrossFileSystemsEndsThePackingWithTheFileWhole) {
  // The temporary lies beside the personal file, so 17 is not met in practice; when a
  // call fails with EXDEV all the same, the packing ends and the file is whole.
  const Sweep s = Fail_Each_Operation(OldOwl, PackedOwl, EXDEV);
  EXPECT_GT(s.LeftOld, 0);
}

TEST_F(PersonalPackTest, OnAnotherFileSystemEveryFailingOperationLeavesTheFileOldOrPacked) {
  const fs::path other = Make_Temp_Dir("/dev/shm");
  struct stat a {}, b {};
  if (other.empty() || stat(other.c_str(), &a) != 0 || stat(DictDir.c_str(), &b) != 0 ||
      a.st_dev == b.st_dev) {
    if (!other.empty()) fs::remove_all(other);
    GTEST_SKIP() << "no second file system for the current directory";
  }
  const fs::path first = WorkDir;
  Work_In(other);
  const Sweep s = Fail_Each_Operation(OldOwl, PackedOwl, 0);
  EXPECT_GT(s.LeftOld, 0);
  EXPECT_GT(s.LeftPacked, 0);
  fs::current_path(OldCwd);
  fs::remove_all(first);
}

}  // namespace
