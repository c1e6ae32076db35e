// The configuration lookup: the three places KELVX.CFG is looked for, the record size,
// the dictionary directory field and the message when nothing is found.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/config.h"
#include "common/dosfile.h"
#include "common/dosproc.h"
#include "common/runstop.h"
#include "tests/hostfs_faults.h"

namespace fs = std::filesystem;

namespace {

// Checks how Locate_Config finds and reads KELVX.CFG, then tries the process services for the
// program path, free memory and time of day. The fixture builds a scratch tree, points the current
// directory and the program path into it, and has a program end thrown as ProgramExit, which Run
// turns into an exit code. Results come back through globals such as ProductDir, DictionaryDir,
// ConfigRecord and FileMode. Tests that look up more than one file therefore write the file, call
// Reset_Config, clear Out, and then call Run.
std::string Dos_Dir(const fs::path& host) {
  std::string r = "C:";
  for (char c : host.string()) {
    // Upper-cases a to z by hand, so "/tmp/kx.Ab" becomes "C:\TMP\KX.AB\"; expected paths are
    // compared in this form whatever the case on disk.
    r.push_back(c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  }
  return r + "\\";
}

// A configuration file of size bytes whose dictionary field has the given length byte
// and characters.
void Write_Config(const fs::path& p, uint32_t size, uint8_t len, const std::string& chars) {
  std::string bytes(size, '\x5A');
  // Leaves the filler alone when the field would not fit. The replacement has the same length as
  // what it covers, so the file keeps exactly size bytes.
  if (size > DictionaryDirOffset + 1 + chars.size()) {
    bytes[DictionaryDirOffset] = static_cast<char>(len);
    bytes.replace(DictionaryDirOffset + 1, chars.size(), chars);
  }
  std::ofstream o(p, std::ios::binary);
  o << bytes;
}

void Write_Config(const fs::path& p, const std::string& dir) {
  Write_Config(p, ConfigRecordSize, static_cast<uint8_t>(dir.size()), dir);
}

// The count includes the descriptor the iterator itself holds on the directory. That extra one is
// in both counts a test compares, so it cancels out.
int Open_Descriptors() {
  int n = 0;
  for (auto& e : fs::directory_iterator("/proc/self/fd")) {
    (void)e;
    n++;
  }
  return n;
}

// Three directories under a fresh one in /tmp: the KELVX directory, the current
// directory and the program's directory.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/kxconfig.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Root = tmpl;
    fs::create_directories(Root / "Kelvx");
    fs::create_directories(Root / "cwd");
    fs::create_directories(Root / "prog");
    OldCwd = fs::current_path();
    fs::current_path(Root / "cwd");
    const char* k = std::getenv("KELVX");
    // OldKelvx stays without a value when the variable was unset, so TearDown can tell that from a
    // variable set to an empty string.
    if (k != nullptr) OldKelvx = k;
    unsetenv("KELVX");
    // LEXORDER is never created in prog; the cases expect the directory in front of the name as
    // the place searched last.
    ProgramPathOverride = Text_Of(Dos_Dir(Root / "prog") + "LEXORDER");
    // Run depends on this: it can report an exit code only when the stop arrives as an exception.
    StopThrows = true;
    OutCapture = &Out;
    Reset_Config();
    Stop_Fault_Fs();
  }
  void TearDown() override {
    OutCapture = nullptr;
    StopThrows = false;
    ProgramPathOverride = Text{};
    if (OldKelvx) {
      setenv("KELVX", OldKelvx->c_str(), 1);
    } else {
      unsetenv("KELVX");
    }
    // Leave the scratch tree before deleting it, or the process would be left in a directory that
    // no longer exists.
    fs::current_path(OldCwd);
    fs::remove_all(Root);
    Reset_Config();
  }
  // Runs the lookup; the exit code when it ended the program.
  std::optional<int> Run() {
    try {
      Locate_Config();
    } catch (const ProgramExit& e) {
      return e.Code;
    }
    // No value means the lookup returned normally, which keeps it apart from an exit with code 0.
    return std::nullopt;
  }
  fs::path Root, OldCwd;
  std::optional<std::string> OldKelvx;
  std::string Out;
};

TEST_F(ConfigTest, SearchesKelvxThenCurrentThenProgramDirectory) {
  const std::string kelvx = Dos_Dir(Root / "Kelvx");
  const std::string cwd = Dos_Dir(Root / "cwd");
  const std::string prog = Dos_Dir(Root / "prog");
  // Bits that are combined per case; KelvxReadOnly adds no file but changes the one InKelvx
  // writes.
  enum { InKelvx = 1, InCwd = 2, InProg = 4, KelvxReadOnly = 8 };
  struct Case {
    const char* What;
    std::optional<std::string> Kelvx;  // the variable, unset when empty
    int Files;
    std::string Found;  // the expected ProductDir
  } cases[] = {
      {"absolute, with backslash", (Root / "Kelvx").string() + "/", InKelvx | InCwd, kelvx},
      {"absolute, without backslash", (Root / "Kelvx").string(), InKelvx | InCwd, kelvx},
      {"DOS form, lower case", "c:" + (Root / "kelvx").string(), InKelvx, kelvx},
      {"relative", "..\\kelvx", InKelvx | InCwd, kelvx},
      {"unset: current directory", std::nullopt, InCwd | InProg, cwd},
      {"set, file only in the current directory", (Root / "Kelvx").string(), InCwd, cwd},
      {"only in the program's directory", (Root / "Kelvx").string(), InProg, prog},
      {"unset, only in the program's directory", std::nullopt, InProg, prog},
      {"KELVX directory before program directory", (Root / "Kelvx").string(),
       InKelvx | InProg, kelvx},
      {"read-only file is skipped", (Root / "Kelvx").string(),
       InKelvx | KelvxReadOnly | InProg, prog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    for (const char* d : {"Kelvx", "cwd", "prog"}) {
      // Both spellings go, since the current directory's file is written in lower case. Removing
      // the file also drops the 0444 mode of a read-only case, so the next write starts with a
      // fresh file.
      fs::remove(Root / d / "KELVX.CFG");
      fs::remove(Root / d / "kelvx.cfg");
    }
    if (c.Kelvx) {
      setenv("KELVX", c.Kelvx->c_str(), 1);
    } else {
      unsetenv("KELVX");
    }
    // Each file names its own directory as the dictionary directory.
    if (c.Files & InKelvx) Write_Config(Root / "Kelvx" / "KELVX.CFG", "K:\\");
    // The lower-case name makes the lookup match KELVX.CFG without regard to case.
    if (c.Files & InCwd) Write_Config(Root / "cwd" / "kelvx.cfg", "C:\\");
    if (c.Files & InProg) Write_Config(Root / "prog" / "KELVX.CFG", "P:\\");
    // Done after writing, because the mode would otherwise keep the stream from opening the file.
    if (c.Files & KelvxReadOnly) chmod((Root / "Kelvx" / "KELVX.CFG").c_str(), 0444);
    Reset_Config();
    Out.clear();
    int fds = Open_Descriptors();
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_EQ(Text_Bytes(ProductDir), c.Found);
    // The dictionary field shows which file was really read, independently of the ProductDir that
    // the lookup reports.
    std::string expected_dir = c.Found == kelvx ? "K:\\" : c.Found == cwd ? "C:\\" : "P:\\";
    EXPECT_EQ(Text_Bytes(DictionaryDir), expected_dir);
    EXPECT_EQ(FileMode, 2);
    EXPECT_EQ(Open_Descriptors(), fds);  // the file was closed again
    EXPECT_EQ(Out, "");
  }
}

// The three places fail for different reasons: Kelvx has a read-only file, cwd a directory with
// the file's name, and prog nothing at all.
TEST_F(ConfigTest, NotFoundWritesTheMessageAndEndsWithOne) {
  setenv("KELVX", (Root / "Kelvx").c_str(), 1);
  Write_Config(Root / "Kelvx" / "KELVX.CFG", "K:\\");
  chmod((Root / "Kelvx" / "KELVX.CFG").c_str(), 0444);
  fs::create_directories(Root / "cwd" / "KELVX.CFG");  // a directory of that name
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Out,
            "Cannot locate KELVX.CFG.  Please run LEXIMEND from the Kelvaxion directory.\n");
  EXPECT_EQ(FileMode, 2);
}

// One byte short of the record is a read fault, the exact size is enough, and 5000 surplus bytes
// do no harm.
TEST_F(ConfigTest, RecordOfFullSizeOrMoreIsRead) {
  struct Case {
    uint32_t Size;
    std::optional<int> Exit;
  } cases[] = {{ConfigRecordSize - 1, DosReadFault},
               {ConfigRecordSize, std::nullopt},
               {ConfigRecordSize + 5000, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    Write_Config(Root / "cwd" / "KELVX.CFG", c.Size, 3, "D:\\");
    Reset_Config();
    Out.clear();
    EXPECT_EQ(Run(), c.Exit);
    if (c.Exit) {
      EXPECT_EQ(Out, "Runtime error 100 at Locate_Config.\n");
    } else {
      EXPECT_EQ(Text_Bytes(DictionaryDir), "D:\\");
      // The filler in the last byte shows that the record was read to its very end.
      EXPECT_EQ(ConfigRecord[ConfigRecordSize - 1], 0x5A);
    }
  }
}

TEST_F(ConfigTest, ReadAndCloseFailuresStopWithTheirError) {
  Write_Config(Root / "cwd" / "KELVX.CFG", "D:\\");
  // The file is found at the first try: its read fails, or its close.
  struct Case {
    HostCall Call;
    int Errno;
    int Expected;
  } cases[] = {{HostCall::Pread, EIO, DosReadFault}, {HostCall::Close, EBADF, DosAccessDenied}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    HostFaultPlan plan;
    plan.Mode = HostFaultMode::Transient;
    // Restricts the fault to one kind of host call, so the steps before it succeed and the error
    // is the one under test.
    plan.Only = c.Call;
    plan.At = 1;
    plan.Error = c.Errno;
    Start_Fault_Fs(Host, plan);
    Out.clear();
    const std::optional<int> code = Run();
    // Reached even when the lookup stops, because Run catches ProgramExit; the plan must not stay
    // active for the next case.
    Stop_Fault_Fs();
    EXPECT_EQ(code, c.Expected);
    EXPECT_EQ(Out, "Runtime error " + std::to_string(c.Expected) + " at Locate_Config.\n");
  }
}

TEST_F(ConfigTest, DictionaryFieldGetsItsBackslashWhenItFits) {
  // 3 + 56 = 59 characters: one more fits in the field of 60, so the lookup can still add the
  // backslash.
  const std::string d59 = "C:\\" + std::string(56, 'D');
  // 60 characters fill the field, so this directory is expected back without a backslash.
  const std::string d60 = d59 + "E";
  struct Case {
    uint8_t Len;
    std::string Chars;
    std::string Dir;
  } cases[] = {
      {0, "", "\\"},
      {7, "D:\\DICT", "D:\\DICT\\"},
      {8, "D:\\DICT\\", "D:\\DICT\\"},
      {59, d59, d59 + "\\"},
      {60, d60, d60},
      {60, d59 + "\\", d59 + "\\"},
      {200, d60 + "XYZ", d60},  // a length byte beyond the field: the field's 60 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Chars);
    Write_Config(Root / "cwd" / "KELVX.CFG", ConfigRecordSize, c.Len, c.Chars);
    Reset_Config();
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_EQ(Text_Bytes(DictionaryDir), c.Dir);
    // The record holds the same text in its field.
    std::string field(reinterpret_cast<const char*>(ConfigRecord + DictionaryDirOffset + 1),
                      ConfigRecord[DictionaryDirOffset]);
    // The lookup has to write its correction back: "D:\DICT" with length 7 becomes length 8 in the
    // record, and a length byte of 200 becomes 60.
    EXPECT_EQ(field, c.Dir);
  }
}

// The program's own path leads back to the running executable.
TEST(ProcessServices, ProgramPathNamesTheExecutable) {
  // An empty override makes Dos_Program_Path report the real executable.
  ProgramPathOverride = Text{};
  Text self = Dos_Program_Path();
  ASSERT_GT(self.Len, 3);
  EXPECT_EQ(Text_Bytes(self).substr(0, 3), "C:\\");
  std::string host;
  ASSERT_EQ(Dos_Resolve(self, false, host), DosOk);
  // /proc/self/exe is a symbolic link, so both sides are resolved before they are compared.
  EXPECT_EQ(fs::canonical(host), fs::canonical("/proc/self/exe"));
}

// Free memory is bounded by the data-size limit (checked in a child, which may lower it).
TEST(ProcessServices, FreeMemoryHonoursTheDataLimit) {
  EXPECT_GT(Dos_Free_Memory(), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int64_t before = Dos_Free_Memory();
    struct rlimit rl;
    getrlimit(RLIMIT_DATA, &rl);
    FILE* fp = fopen("/proc/self/status", "r");
    long long data_kb = 0;
    char line[256];
    while (fp != nullptr && fgets(line, sizeof line, fp) != nullptr) {
      // VmData is the data size in use, in kB; the limit below is built on top of it.
      if (sscanf(line, "VmData: %lld", &data_kb) == 1) break;
    }
    if (fp != nullptr) fclose(fp);
    const int64_t room = 256ll << 20;
    // Present use plus 256 MiB, so about that much can still be allocated under the new limit.
    rl.rlim_cur = static_cast<rlim_t>(data_kb * 1024 + room);
    // Code 2 tells a failed setup from a wrong result, which is 1. _exit keeps the child from
    // running the parent's exit handlers and flushing its copied buffers.
    if (setrlimit(RLIMIT_DATA, &rl) != 0) _exit(2);
    int64_t after = Dos_Free_Memory();
    _exit(after <= room && (after < before || before <= room) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status has a meaning only if the child ended normally and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProcessServices, TimeOfDayIsLocalTimeInHundredths) {
  // Starting at -1 makes a value that is never set fail the range check.
  int h = -1, m = -1, s = -1, c = -1;
  time_t now = time(nullptr);
  Dos_Get_Time(h, m, s, c);
  struct tm lt;
  localtime_r(&now, &lt);
  EXPECT_TRUE(h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60 && c >= 0 && c < 100);
  int got = h * 3600 + m * 60 + s;
  int want = lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec;
  // Adding a day covers midnight: with want 86399 and got 0 the difference is 1. The reference
  // time is taken first, so got should not lie behind it.
  int diff = (got - want + 86400) % 86400;
  EXPECT_LE(diff, 2);
}

}  // namespace
