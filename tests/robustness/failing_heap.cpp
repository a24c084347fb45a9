// The failing heap of failing_heap.hpp: glibc's malloc, calloc, realloc,
// aligned_alloc, posix_memalign and free, with a ledger while armed.
#include "failing_heap.hpp"

#include <malloc.h>

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// Counts from the moment of arming. `calls` includes the failed attempt, while the live figures
// are net, so freeing a block taken before arming drives them below zero. Nothing here is
// synchronised: arm it for one thread only.
struct Ledger {
  bool armed = false;
  int64_t failAt = 0;
  int64_t calls = 0;
  int64_t liveBlocks = 0;
  int64_t liveBytes = 0;
};
Ledger ledger;

// The short circuit keeps `calls` still while disarmed. Since it counts from 1, a `failAt` of 0
// never matches, and a match fails that one call alone.
bool failThisOne() { return ledger.armed && ++ledger.calls == ledger.failAt; }

// Uses the usable size, not the requested one, so that a free subtracts exactly what the
// allocation added.
void account(void* block, int64_t sign) {
  if (!ledger.armed || block == nullptr) return;
  ledger.liveBlocks += sign;
  ledger.liveBytes += sign * static_cast<int64_t>(malloc_usable_size(block));
}

}  // namespace

namespace tarnlow::test {

void armHeap(int64_t failAt) { ledger = Ledger{true, failAt, 0, 0, 0}; }

HeapOutcome disarmHeap() {
  const Ledger seen = ledger;
  ledger.armed = false;
  // With `failAt` 3, two calls give false and three give true.
  return {seen.failAt != 0 && seen.calls >= seen.failAt, seen.calls, seen.liveBlocks,
          seen.liveBytes};
}

}  // namespace tarnlow::test

extern "C" {

void* malloc(std::size_t size) noexcept {
  if (failThisOne()) return nullptr;
  void* block = __libc_malloc(size);
  account(block, +1);
  return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  if (failThisOne()) return nullptr;
  void* block = __libc_calloc(count, size);
  account(block, +1);
  return block;
}

void* realloc(void* block, std::size_t size) noexcept {
  if (failThisOne()) return nullptr;  // the old block stays the caller's
  // Read before the call, since the old block may be gone afterwards.
  const int64_t oldBytes =
      ledger.armed && block != nullptr ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
  void* moved = __libc_realloc(block, size);
  // Null with a nonzero size leaves the old block live, so the ledger stays; with size 0 glibc has
  // freed it.
  if (ledger.armed && (moved != nullptr || size == 0)) {
    ledger.liveBytes -= oldBytes;
    if (block != nullptr) --ledger.liveBlocks;
    account(moved, +1);
  }
  return moved;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  if (failThisOne()) return nullptr;
  void* block = __libc_memalign(alignment, size);
  account(block, +1);
  return block;
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  if (failThisOne()) return ENOMEM;
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  account(block, +1);
  *out = block;
  return 0;
}

void free(void* block) noexcept {
  // Must precede the release, as the size is read from the live block.
  account(block, -1);
  __libc_free(block);
}

}  // extern "C"
