// The fuzz targets' corpora replayed under the sanitizers of this build, with any
// compiler: every input of a target's corpus must keep that target's properties.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

// Each fuzz target becomes one parameterized test: every file in its corpus directory is decoded
// as the fuzzer's entry point decodes it, then passed to the target's check, whose returned text
// names the first broken property.
struct Target {
  const char* Corpus;
  std::string (*Check)(const fuzzdict::Input&);
};

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryInputKeepsTheTargetsProperties) {
  fs::path dir = fs::path(KX_SOURCE_DIR) / "tests" / "fuzz" / GetParam().Corpus;
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  int inputs = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream f(entry.path(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    fuzzdict::Input in;
    fuzzdict::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), in);
    // A failure here is recorded without ending the loop, so one run names every failing input.
    EXPECT_EQ(GetParam().Check(in), "") << entry.path().filename();
    inputs++;
  }
  // Without this, a directory with no entries would pass having checked nothing.
  EXPECT_GT(inputs, 0) << "empty corpus";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FuzzCorpus,
    ::testing::Values(Target{"corpus", fuzzdict::Check_Rebuild},
                      Target{"corpus-sections", fuzzdict::Check_Sections},
                      Target{"corpus-addword", fuzzdict::Check_Add_Word},
                      Target{"corpus-personal", fuzzdict::Check_Personal},
                      Target{"corpus-kxdict", fuzzdict::Check_Kxdict}),
    [](const auto& info) {
      std::string n = info.param.Corpus;
      // Test names may not hold a hyphen, so "corpus-addword" becomes "addword"; plain "corpus"
      // has six characters, and substr(7) on it would throw.
      return n == "corpus" ? std::string("rebuild") : n.substr(7);
    });

}  // namespace
