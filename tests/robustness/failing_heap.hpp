// A heap that fails on request: this program's malloc family replaces the C
// library's (linked with ENABLE_EXPORTS, so the library's calls bind to it
// too) and forwards to glibc's own entry points. While armed, around one
// call on one thread, it counts the allocations, fails the n-th, and keeps
// the blocks and bytes that are still live.
#pragma once

#include <cstdint>

namespace tarnlow::test {

// What one armed call did.
struct HeapOutcome {
  bool injected;  // the failure was reached
  int64_t calls;  // allocations asked for
  int64_t liveBlocks;
  int64_t liveBytes;
};

// Fails allocation `failAt` (1-based; 0 fails none) from now on.
void armHeap(int64_t failAt);
HeapOutcome disarmHeap();

template <typename Call>
HeapOutcome withFailingHeap(int64_t failAt, Call call) {
  armHeap(failAt);
  call();
  return disarmHeap();
}

}  // namespace tarnlow::test
