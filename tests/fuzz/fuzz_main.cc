// One fuzz target (KX_FUZZ_TARGET names which; see CMakeLists.txt): the input decoded
// into a dictionary and the target's properties checked on it, in memory. A property
// that does not hold is a finding (abort). Built and run by run.sh.
#include "tests/fuzz/targets.h"

#define KX_STR2(x) #x
#define KX_STR(x) KX_STR2(x)
#define KX_CHECK2(x) fuzzdict::Check_##x
#define KX_CHECK(x) KX_CHECK2(x)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p, size_t n) {
  fuzzdict::Input in;
  fuzzdict::Decode(p, n, in);
  fuzzdict::Report(KX_STR(KX_FUZZ_TARGET), KX_CHECK(KX_FUZZ_TARGET)(in));
  return 0;
}
