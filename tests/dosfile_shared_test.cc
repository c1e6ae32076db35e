// The host file layer where several things share one host object: handles of one file
// opened and closed among handles of other files (each buffer counts the other handles
// of its file), and renames whose two names lie in one directory (looked up once).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/dosfile.h"
#include "common/text.h"
#include "tests/hostfs_faults.h"

namespace fs = std::filesystem;

namespace {

std::string Read_Host(const fs::path& p) {
  std::ifstream i(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(i)), std::istreambuf_iterator<char>());
}

void Write_Host(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class DosShared : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kxdosshared.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    OldCwd = fs::current_path();
    fs::current_path(Dir);
    Stop_Fault_Fs();
  }
  void TearDown() override {
    fs::current_path(OldCwd);
    fs::remove_all(Dir);
  }
  fs::path Dir, OldCwd;
};

// Four handles: three of SHARED.DAT (under different spellings of its name) and one of
// OTHER.DAT, used in random turns, with handles closed and opened again on the way. Every
// read must see what the model of each file holds, whichever handle wrote it.
TEST_F(DosShared, HandlesOfOneFileAmongOthersSeeTheSameBytes) {
  Write_Host("SHARED.DAT", "");
  Write_Host("OTHER.DAT", "");
  const char* names[] = {"SHARED.DAT", "shared.dat", "Shared.Dat", "OTHER.DAT"};
  auto file_of = [](int h) { return h == 3 ? 1 : 0; };
  std::vector<uint8_t> model[2];
  DosFile h[4];
  bool open[4] = {};
  uint32_t pos[4] = {};
  uint32_t seed = 99;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  const uint32_t sizes[] = {1, 3, 36, 4096, 65536, 70000};
  for (int step = 0; step < 4000; step++) {
    SCOPED_TRACE(step);
    int k = static_cast<int>(next(4));
    std::vector<uint8_t>& m = model[file_of(k)];
    if (!open[k]) {
      ASSERT_EQ(Dos_Open(h[k], Text_Of(names[k])), DosOk);
      open[k] = true;
      pos[k] = 0;
      continue;
    }
    uint32_t op = next(12);
    uint32_t n = sizes[next(6)] + next(2);
    if (op == 0) {
      ASSERT_EQ(Dos_Close(h[k]), DosOk);
      open[k] = false;
    } else if (op < 3) {
      pos[k] = next(static_cast<uint32_t>(m.size()) + 100);
      ASSERT_EQ(Dos_Seek(h[k], pos[k]), DosOk);
    } else if (op < 7) {
      std::vector<uint8_t> buf(n);
      for (uint8_t& b : buf) b = static_cast<uint8_t>(next(256));
      ASSERT_EQ(Dos_Write(h[k], buf.data(), n), DosOk);
      if (m.size() < pos[k] + n) m.resize(pos[k] + n, 0);
      std::copy(buf.begin(), buf.end(), m.begin() + pos[k]);
      pos[k] += n;
    } else {
      std::vector<uint8_t> buf(n, 0xEE);
      uint32_t got = 0;
      ASSERT_EQ(Dos_Read(h[k], buf.data(), n, got), DosOk);
      uint32_t want = pos[k] >= m.size() ? 0 : std::min<uint32_t>(n, static_cast<uint32_t>(m.size()) - pos[k]);
      ASSERT_EQ(got, want);
      ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + got, m.begin() + pos[k]));
      pos[k] += got;
    }
    if (m.size() > 400000) {  // keep the files small: empty this one through the handle
      ASSERT_EQ(Dos_Close(h[k]), DosOk);
      ASSERT_EQ(Dos_Create(h[k], Text_Of(names[k])), DosOk);
      m.clear();
      for (int j = 0; j < 4; j++) {
        if (file_of(j) == file_of(k)) pos[j] = 0;
        if (open[j] && file_of(j) == file_of(k)) {
          ASSERT_EQ(Dos_Seek(h[j], 0), DosOk);
        }
      }
    }
  }
  for (int k = 0; k < 4; k++) {
    if (open[k]) {
      EXPECT_EQ(Dos_Close(h[k]), DosOk);
    }
  }
  std::string a = Read_Host("SHARED.DAT"), b = Read_Host("OTHER.DAT");
  EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.end()), model[0]);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), model[1]);
}

// Both names in one directory written alike: the directory is found ignoring case, and
// the new name is looked up in it as a name of its own. Written differently, each name
// finds its own directory.
TEST_F(DosShared, RenamesWithinOneDirectory) {
  fs::create_directories("Dict");
  fs::create_directories("dict");  // also matches DICT, but sorts after Dict
  Write_Host("Dict/KX_DIC.DAT", "new");
  Write_Host("Dict/kx_dat.bak", "old backup");
  Write_Host("dict/A.DAT", "a");
  EXPECT_EQ(Dos_Rename(Text_Of("DICT\\KX_DIC.DAT"), Text_Of("DICT\\KX_DAT.BAK")), DosAccessDenied);
  EXPECT_EQ(Read_Host("Dict/kx_dat.bak"), "old backup");
  EXPECT_EQ(Dos_Rename(Text_Of("DICT\\KX_DIC.DAT"), Text_Of("DICT\\KX_IDX.BAK")), DosOk);
  EXPECT_EQ(Read_Host("Dict/KX_IDX.BAK"), "new");
  EXPECT_FALSE(fs::exists("Dict/KX_DIC.DAT"));
  EXPECT_EQ(Dos_Rename(Text_Of("dict\\A.DAT"), Text_Of("DICT\\A.DAT")), DosOk);
  EXPECT_EQ(Read_Host("Dict/A.DAT"), "a");
  EXPECT_EQ(Dos_Rename(Text_Of("DICT\\A.DAT"), Text_Of("dict\\B.DAT")), DosOk);
  EXPECT_EQ(Read_Host("dict/B.DAT"), "a");
  EXPECT_EQ(Dos_Rename(Text_Of("DICT\\NONE.DAT"), Text_Of("DICT\\C.DAT")), DosFileNotFound);
  EXPECT_EQ(Dos_Rename(Text_Of("NODIR\\A.DAT"), Text_Of("NODIR\\C.DAT")), DosPathNotFound);
  // Replacing in place works the same way.
  EXPECT_EQ(Dos_Replace(Text_Of("DICT\\KX_IDX.BAK"), Text_Of("DICT\\KX_DAT.BAK")), DosOk);
  EXPECT_EQ(Read_Host("Dict/kx_dat.bak"), "new");
  EXPECT_FALSE(fs::exists("Dict/KX_IDX.BAK"));
}

}  // namespace
