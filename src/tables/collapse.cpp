// The exported collapse: each block of adjacent cells added into one cell
// of the caller's marginal table, or nothing when the call breaks its
// contract.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "tarnlow.h"

namespace tarnlow::tables {
namespace {

// Sum of one block in 64 bits: at most 2^31 - 1 cells of magnitude at most
// 2^31, so it cannot overflow.
int64_t blockSum(const int32_t* block, int32_t blockSize) noexcept {
  int64_t sum = 0;
  for (int32_t k = 0; k < blockSize; ++k) sum += block[k];
  return sum;
}

// Compares addresses as integers: relational operators on pointers into
// different arrays are unspecified.
bool overlaps(const void* a, int64_t aBytes, const void* b, int64_t bBytes) noexcept {
  const auto aBegin = reinterpret_cast<uintptr_t>(a);
  const auto bBegin = reinterpret_cast<uintptr_t>(b);
  return aBegin < bBegin + static_cast<uintptr_t>(bBytes) &&
         bBegin < aBegin + static_cast<uintptr_t>(aBytes);
}

// Adds each block of blockSize adjacent cells of `table` into one cell of
// `marginal`, or adds nothing: on a broken contract `marginal` stays as it
// was. tableSize <= 0 touches nothing.
void collapseAll(const int32_t* table, int32_t tableSize, int32_t* marginal,
                 int32_t blockSize) noexcept {
  if (tableSize <= 0) return;
  if (blockSize < 1 || tableSize % blockSize != 0) return;
  if (table == nullptr || marginal == nullptr) return;
  const int32_t numBlocks = tableSize / blockSize;
  if (overlaps(table, int64_t{tableSize} * 4, marginal, int64_t{numBlocks} * 4)) return;

  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  for (int32_t g = 0; g < numBlocks; ++g) {
    const int64_t total = marginal[g] + blockSum(table + std::ptrdiff_t{g} * blockSize, blockSize);
    if (total < kMin || total > kMax) {
      // All or nothing: the blocks before g were added without overflow and
      // `table` does not overlap `marginal`, so subtracting restores them.
      for (int32_t h = 0; h < g; ++h)
        marginal[h] = static_cast<int32_t>(
            marginal[h] - blockSum(table + std::ptrdiff_t{h} * blockSize, blockSize));
      return;
    }
    marginal[g] = static_cast<int32_t>(total);
  }
}

}  // namespace
}  // namespace tarnlow::tables

extern "C" void collapse(const int32_t* table, int32_t tableSize, int32_t* marginal,
                         int32_t blockSize) {
  tarnlow::tables::collapseAll(table, tableSize, marginal, blockSize);
}
