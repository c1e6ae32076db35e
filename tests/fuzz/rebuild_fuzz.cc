// Fuzz target: one rebuild of arbitrary index and data bytes (see Decode_Input), checked
// by Rebuild_And_Check. Run by hand, e.g.
//   build-fuzz/tests/fuzz/rebuild_fuzz -max_total_time=600 /tmp/corpus tests/fuzz/corpus
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/rebuild_check.h"

static rebuildcheck::fs::path Scratch_Root() {
  // tmpfs when there is one: every input is written to disk and read back.
  char shm[] = "/dev/shm/kxfuzz.XXXXXX";
  if (mkdtemp(shm) != nullptr) return shm;
  char tmp[] = "/tmp/kxfuzz.XXXXXX";
  if (mkdtemp(tmp) != nullptr) return tmp;
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p, size_t n) {
  static const rebuildcheck::fs::path root = Scratch_Root();
  std::string idx, dat;
  rebuildcheck::Decode_Input(p, n, idx, dat);
  std::string problem = rebuildcheck::Rebuild_And_Check(idx, dat, root);
  if (!problem.empty()) {
    std::fprintf(stderr, "rebuild check: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
