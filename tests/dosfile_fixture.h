// The fixture of the host file layer's tests on the real file system: a fresh directory
// under /tmp, made the current directory, with no fault back end in place and the file
// mode the programs open with (2, read and write).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/dosfile.h"
#include "tests/hostfs_faults.h"

class HostDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kxdosfile.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    OldCwd = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
    Stop_Fault_Fs();
    FileMode = 2;
  }
  void TearDown() override {
    Stop_Fault_Fs();
    std::filesystem::current_path(OldCwd);
    std::filesystem::remove_all(Dir);
  }
  std::string Dir;
  std::filesystem::path OldCwd;
};
