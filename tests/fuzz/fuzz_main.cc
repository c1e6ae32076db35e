// One fuzz target (KX_FUZZ_TARGET names which; see CMakeLists.txt): the input decoded
// into a dictionary and the target's properties checked on it, in memory. A property
// that does not hold is a finding (abort). Built and run by run.sh.
#include <malloc.h>

#include "tests/fuzz/targets.h"

#define KX_STR2(x) #x
#define KX_STR(x) KX_STR2(x)
#define KX_CHECK2(x) fuzzdict::Check_##x
#define KX_CHECK(x) KX_CHECK2(x)

// Every input allocates and frees the same few tables and file images: kept by the
// allocator instead of handed back to the system (and faulted in again) each time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p, size_t n) {
  fuzzdict::Input in;
  fuzzdict::Decode(p, n, in);
  fuzzdict::Report(KX_STR(KX_FUZZ_TARGET), KX_CHECK(KX_FUZZ_TARGET)(in));
  return 0;
}
