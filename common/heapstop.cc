// The new-handler that turns an exhausted heap into the I/O-error stop with error 203.
#include "common/heapstop.h"

#include <cstdlib>
#include <new>

#include "common/dosfile.h"
#include "common/runstop.h"

namespace {
constexpr size_t ReserveSize = 64 * 1024;
void* Reserve = nullptr;
}  // namespace

void Heap_Exhausted() {
  std::free(Reserve);
  Reserve = nullptr;
  // Should the stop itself run out too, operator new throws and the program ends at once.
  std::set_new_handler(nullptr);
  IO_Stop(DosHeapExhausted, "Heap");
}

void Install_Heap_Stop() {
  if (Reserve == nullptr) Reserve = std::malloc(ReserveSize);
  std::set_new_handler(Heap_Exhausted);
}
