// An exhausted heap: the new-handler ends the program through the I/O-error stop with
// error 203, its exit hook first, and never returns into the failed request.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "common/heapstop.h"
#include "common/runstop.h"

namespace {

void Say_Hook() { std::fprintf(stderr, "[exit hook]"); }

TEST(HeapStopDeathTest, FailedRequestIsRuntimeError203) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);  // the stop's line, where the test reads it
        StopThrows = false;
        ExitHook = Say_Hook;
        Install_Heap_Stop();
        std::new_handler h = std::get_new_handler();
        if (h != nullptr) h();  // what operator new calls when the heap has no room
        std::fprintf(stderr, "[returned]");
        _exit(0);
      },
      testing::ExitedWithCode(203), "^\\[exit hook\\]Runtime error 203 at Heap\\.\n$");
}

}  // namespace
