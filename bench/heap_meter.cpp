/*
 * Wraps the C allocation functions around glibc's __libc_ entry points and keeps a tally of
 * requested bytes while a meter runs. startHeapMeter clears the tally, the wrappers update it
 * through track and untrack, and stopHeapMeter returns it. The state is plain globals without
 * locks.
 */
#include "heap_meter.hpp"

#include <cstddef>

// A sanitizer runtime replaces malloc itself; the meter then stays out.
#if defined(__SANITIZE_ADDRESS__)
#define TARNLOW_BENCH_NO_METER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define TARNLOW_BENCH_NO_METER 1
#endif
#endif

namespace tarnlow::bench {
namespace {

bool metering = false;
HeapUse use;

#ifndef TARNLOW_BENCH_NO_METER
// Blocks live at once during one metered call: the library and the baseline
// hold a handful.
constexpr int kMaxBlocks = 64;

struct Block {
  void* address;
  std::size_t bytes;
};

// A fixed array, because a growing container would call malloc from inside malloc.
Block blocks[kMaxBlocks];
int blockCount = 0;

void track(void* address, std::size_t bytes) {
  if (!metering || address == nullptr) return;
  // With the table full the block's bytes are not added, so from here on the peak may be too low;
  // the cleared flag tells the caller.
  if (blockCount == kMaxBlocks) {
    use.complete = false;
    return;
  }
  blocks[blockCount++] = {address, bytes};
  use.liveBytes += bytes;
  if (use.liveBytes > use.peakBytes) use.peakBytes = use.liveBytes;
}

void untrack(void* address) {
  if (!metering || address == nullptr) return;
  // An address that is not found, such as a block allocated before the meter started, is ignored,
  // so liveBytes cannot drop below zero.
  for (int k = 0; k < blockCount; ++k) {
    if (blocks[k].address == address) {
      use.liveBytes -= blocks[k].bytes;
      // The last entry fills the gap; order does not matter to the search.
      blocks[k] = blocks[--blockCount];
      return;
    }
  }
}
#endif

}  // namespace

#ifdef TARNLOW_BENCH_NO_METER
bool heapMeterAvailable() { return false; }
#else
bool heapMeterAvailable() { return true; }
#endif

void startHeapMeter() {
  use = HeapUse{};
#ifndef TARNLOW_BENCH_NO_METER
  blockCount = 0;
#endif
  metering = true;
}

HeapUse stopHeapMeter() {
  metering = false;
  return use;
}

}  // namespace tarnlow::bench

#ifndef TARNLOW_BENCH_NO_METER
extern "C" {
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* address, std::size_t bytes);
void __libc_free(void* address);

void* malloc(std::size_t bytes) {
  void* address = __libc_malloc(bytes);
  tarnlow::bench::track(address, bytes);
  return address;
}

void* calloc(std::size_t count, std::size_t bytes) {
  void* address = __libc_calloc(count, bytes);
  // The C library has refused a product that overflows; otherwise it fits.
  tarnlow::bench::track(address, count * bytes);
  return address;
}

void* realloc(void* address, std::size_t bytes) {
  void* moved = __libc_realloc(address, bytes);
  // A failed realloc leaves the old block allocated, so it stays tracked; a null result for size 0
  // means glibc freed it. Untracking first makes growth from 100 to 150 bytes count as 150 live,
  // not 250.
  if (moved != nullptr || bytes == 0) {
    tarnlow::bench::untrack(address);
    tarnlow::bench::track(moved, bytes);
  }
  return moved;
}

void free(void* address) {
  tarnlow::bench::untrack(address);
  __libc_free(address);
}
}
#endif
