// A radix sort of cell indices, for the scores' sparse path: least
// significant byte first, each pass stable.
#pragma once

#include <cstdint>

namespace tarnlow::tables {

// Sorts n cell indices, all below 2^bits, with `spare` as room for n more.
// Least significant byte first, each pass stable; a pass whose byte is the
// same in every index is skipped. Returns where the sorted indices are.
inline uint32_t* sortIndices(uint32_t* keys, uint32_t* spare, uint32_t n, int bits) noexcept {
  if (n <= 32) {
    for (uint32_t i = 1; i < n; ++i) {
      const uint32_t key = keys[i];
      uint32_t j = i;
      for (; j > 0 && keys[j - 1] > key; --j) keys[j] = keys[j - 1];
      keys[j] = key;
    }
    return keys;
  }
  for (int shift = 0; shift < bits; shift += 8) {
    uint32_t offsets[256] = {};
    for (uint32_t i = 0; i < n; ++i) ++offsets[(keys[i] >> shift) & 0xff];
    if (offsets[(keys[0] >> shift) & 0xff] == n) continue;
    uint32_t total = 0;
    for (uint32_t& offset : offsets) {
      const uint32_t count = offset;
      offset = total;
      total += count;
    }
    for (uint32_t i = 0; i < n; ++i) spare[offsets[(keys[i] >> shift) & 0xff]++] = keys[i];
    uint32_t* sorted = spare;
    spare = keys;
    keys = sorted;
  }
  return keys;
}

}  // namespace tarnlow::tables
