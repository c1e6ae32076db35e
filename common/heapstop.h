// An exhausted heap ends a program through the common I/O-error stop ("Runtime error 203
// at Heap."), wherever the memory was asked for, never with a C++ exception's abort.
#pragma once

// Installs the new-handler. A reserve kept from the start is given back first, so that
// the stop itself (the exit hook, the line) has the little memory it needs.
void Install_Heap_Stop();

// The new-handler itself (tests call it in a child process).
[[noreturn]] void Heap_Exhausted();
