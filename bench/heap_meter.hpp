// Peak heap use of one call. The benchmark executable defines malloc, calloc,
// realloc and free and exports them, so the library's heap calls bind to
// these; they forward to the C library and, while a meter is running, track
// the bytes requested and not yet released.
#pragma once

#include <cstddef>

namespace tarnlow::bench {

struct HeapUse {
  std::size_t peakBytes = 0;
  std::size_t liveBytes = 0;  // still held when the meter stopped: a leak
  bool complete = true;       // false when more blocks were live than tracked
};

// True when the heap calls of this process pass through the meter (not when
// a sanitizer runtime owns malloc).
bool heapMeterAvailable();

// Runs `call` once with the meter on. Not reentrant, single thread only.
template <typename Call>
HeapUse meterHeap(Call&& call);

void startHeapMeter();
HeapUse stopHeapMeter();

template <typename Call>
HeapUse meterHeap(Call&& call) {
  startHeapMeter();
  call();
  return stopHeapMeter();
}

}  // namespace tarnlow::bench
