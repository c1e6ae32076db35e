// LEXIMEND on the in-memory back end of the host seam: what the screen shows as done is
// what a power cut leaves on the disk (the back end keeps only what was synced), and a
// personal dictionary whose directory its user cannot write is never changed, so that
// leaving it never stops the editor.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/dictlock.h"
#include "common/hostfs.h"
#include "common/hostfs_memory.h"
#include "editor/personal.h"
#include "tests/editor_fixture.h"
#include "tests/hostfs_faults.h"

using namespace edtest;

namespace {

const std::string DictDir = "/kx/dict/";

std::string User_Record(const std::string& name) {
  std::string r(UserRecordSize, '\0');
  r[0] = static_cast<char>(name.size());
  r.replace(1, name.size(), name);
  return r;
}

// The dictionary ABACK ABBEY ACORN BAKER BASIN and Night Owl's OWL.NIG (HOOT OWLET) in
// /kx/dict of an empty in-memory file system, KELVX.CFG and KXUSRDIC.IDX beside them.
class MemoryEditorTest : public ::testing::Test {
 protected:
  Dictionary Dict = Make_Dictionary(Records({"ABACK", "ABBEY", "ACORN", "BAKER", "BASIN"}));
  std::string Owl = Record("HOOT") + Record("OWLET");
  const HostFs* OldHost = nullptr;

  void SetUp() override {
    OldHost = Host;
    Reset_Memory_Fs();
    Host = &MemoryHostFs;
    ASSERT_EQ(Memory_Make_Dirs("/kx/dict"), 0);
    ASSERT_EQ(Memory_Chdir("/kx/dict"), 0);
    std::string cfg(ConfigRecordSize, '\0');
    const std::string dos = "C:\\kx\\dict\\";
    cfg[DictionaryDirOffset] = static_cast<char>(dos.size());
    cfg.replace(DictionaryDirOffset + 1, dos.size(), dos);
    Put("KELVX.CFG", cfg);
    Put("KXUSRDIC.IDX", User_Record("Night Owl"));
    setenv("KELVX", "/kx/dict", 1);
  }
  void TearDown() override {
    Stop_Fault_Fs();
    ExitHook = nullptr;
    Reset_Editor_State();
    Unlock_Dictionary();
    Reset_Kit();
    Reset_Config();
    OutCapture = nullptr;
    StopThrows = false;
    unsetenv("KELVX");
    Reset_Memory_Fs();
    Host = OldHost;
  }

  void Put(const std::string& name, const std::string& bytes) {
    ASSERT_EQ(Memory_Put_File(DictDir + name, bytes), 0);
  }
  std::string Get(const std::string& name) {
    std::string bytes;
    if (Memory_Get_File(DictDir + name, bytes) != 0) return "<missing>";
    return bytes;
  }
  void Install() {
    Put("KX_DIC.IDX", Dict.Index);
    Put("KX_DIC.DAT", Dict.Data);
    Put("OWL.NIG", Owl);
  }

  std::string Out;
  int ExitCode = -1;
  Ended Run(const std::string& keys) {
    Stop_Fault_Fs();
    Reset_Editor_State();
    Reset_Config();
    Start_Headless();
    Reset_Kit();
    StopThrows = true;
    Out.clear();
    OutCapture = &Out;
    Headless_Keys(keys);
    try {
      Leximend_Main();
      return Ended::Normally;
    } catch (const HeadlessKeysExhausted&) {
      return Ended::KeysRanOut;
    } catch (const ProgramExit& e) {
      ExitCode = e.Code;
      return Ended::Stopped;
    }
  }
};

std::string Replaced(std::string bytes, const std::string& from, const std::string& to) {
  size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

// Each change, then the power goes while the editor waits for the next key (or for the
// key of a notice): the disk holds the change.
TEST_F(MemoryEditorTest, EveryChangeIsOnTheDiskBeforeTheNextKeyIsRead) {
  const std::string Personal = Home + Enter;
  struct Case {
    const char* Name;
    std::string Keys;
    std::string Data;  // KX_DIC.DAT after the crash
    std::string Owl;   // OWL.NIG after the crash
  } cases[] = {
      {"Del", Del, Replaced(Dict.Data, Record("ABACK"), Killed(5)), Owl},
      {"Enter, rewritten in place", Enter + "\bS" + Enter,
       Replaced(Dict.Data, Record("ABACK"), Record("ABACS")), Owl},
      {"Enter, moved: the new word exists, its notice waits", Enter + CtrlY + "BAKER" + Enter,
       Replaced(Dict.Data, Record("ABACK"), Killed(5)), Owl},
      {"Enter, moved: the new word added, its notice waits", Enter + "S" + Enter,
       Replaced(Dict.Data, Record("ABACK"), Killed(5)) + Record("ABACKS"), Owl},
      {"Ins, its notice waits", Ins + "quill" + Enter, Dict.Data + Record("QUILL"), Owl},
      {"Del in a personal dictionary", Personal + Del, Dict.Data,
       Replaced(Owl, Record("HOOT"), Killed(4))},
      {"Enter in a personal dictionary, in place", Personal + Enter + "\bX" + Enter, Dict.Data,
       Replaced(Owl, Record("HOOT"), Record("HOOX"))},
      {"Enter in a personal dictionary, moved to a word the main one has", Personal + Enter +
       CtrlY + "BAKER" + Enter, Dict.Data, Replaced(Owl, Record("HOOT"), Killed(4))},
      {"PgUp, its notice waits", Personal + PgUp, Dict.Data + Record("HOOT"), Owl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Install();
    Memory_Sync_All();
    ASSERT_EQ(Run(c.Keys), Ended::KeysRanOut);
    Memory_Crash();
    EXPECT_EQ(Get("KX_DIC.DAT"), c.Data);
    EXPECT_EQ(Get("OWL.NIG"), c.Owl);
    EXPECT_EQ(Get("KX_DIC.IDX"), Dict.Index);
    Reset_Editor_State();
    Unlock_Dictionary();
  }
}

// The user (uid 1000) owns the files but not the dictionary directory (root's, 0755): a
// kill there could never be packed. Del and an edit that would move the word are
// refused with a status line, an edit in place is made, and Esc returns to the main
// dictionary with the file as the session left it.
TEST_F(MemoryEditorTest, APersonalFileInADirectoryTheUserCannotWriteIsNeverKilledIn) {
  Install();
  for (const char* name : {"KELVX.CFG", "KXUSRDIC.IDX", "KX_DIC.IDX", "KX_DIC.DAT", "OWL.NIG"}) {
    int fd;
    ASSERT_EQ(MemoryHostFs.Open((DictDir + name).c_str(), O_RDWR, 0, fd), 0);
    ASSERT_EQ(MemoryHostFs.Fchown(fd, 1000, 1000), 0);
    MemoryHostFs.Close(fd);
  }
  Memory_Set_Identity(1000, 1000);
  const std::string refused = "Not killed: OWL.NIG cannot be packed, its directory is not writable";
  const std::string moved = "Not changed: OWL.NIG cannot be packed, its directory is not writable";

  ASSERT_EQ(Run(Home + Enter + Del), Ended::KeysRanOut);
  EXPECT_EQ(Status_Text(), refused);
  EXPECT_EQ(List_Words()[0], "HOOT");
  EXPECT_EQ(Get("OWL.NIG"), Owl);

  ASSERT_EQ(Run(Home + Enter + Enter + "S" + Enter), Ended::KeysRanOut);
  EXPECT_EQ(Status_Text(), moved);
  EXPECT_EQ(Get("OWL.NIG"), Owl);
  EXPECT_EQ(Get("KX_DIC.DAT"), Dict.Data);

  ASSERT_EQ(Run(Home + Enter + Enter + "\bX" + Enter + Esc), Ended::KeysRanOut);
  EXPECT_FALSE(PersonalMode);
  EXPECT_EQ(Status_Text(), "Current Dictionary Section: ABACK to ACORN");
  EXPECT_EQ(Get("OWL.NIG"), Replaced(Owl, Record("HOOT"), Record("HOOX")));
  EXPECT_EQ(Get("$$DICTMP.$$$"), "<missing>");

  // A killed entry left by an earlier session stays: the status line says the file was
  // not packed, and the editor goes on.
  Owl = Killed(4) + Record("OWLET");
  Put("OWL.NIG", Owl);
  ASSERT_EQ(Run(Home + Enter + Esc), Ended::KeysRanOut);
  EXPECT_FALSE(PersonalMode);
  EXPECT_EQ(Status_Text(), "OWL.NIG not packed: its directory is not writable");
  EXPECT_EQ(Get("OWL.NIG"), Owl);
  ASSERT_EQ(Run(Home + Enter + Esc + Esc), Ended::Normally);
  EXPECT_EQ(Get("OWL.NIG"), Owl);

  // The same user where the directory is its own: the kill is made and packed.
  Memory_Set_Identity(0, 0);
  int fd;
  ASSERT_EQ(MemoryHostFs.Open("/kx/dict", O_RDONLY | O_DIRECTORY, 0, fd), 0);
  ASSERT_EQ(MemoryHostFs.Fchown(fd, 1000, 1000), 0);
  MemoryHostFs.Close(fd);
  Memory_Set_Identity(1000, 1000);
  Owl = Record("HOOT") + Record("OWLET");
  Put("OWL.NIG", Owl);
  ASSERT_EQ(Run(Home + Enter + Del + Esc + Esc), Ended::Normally);
  EXPECT_EQ(Get("OWL.NIG"), Record("OWLET"));
}

}  // namespace
