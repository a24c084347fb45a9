// The sorted rows' storage and their sort (SortedRows).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "parents/sorted_rows.hpp"

namespace tarnlow::parents {

namespace {

// to[position[i]] = codes[i] for every i below n, four at a time.
void scatterCodes(const uint8_t* __restrict codes, const int32_t* __restrict position, int32_t n,
                  uint8_t* __restrict to) noexcept {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint8_t c0 = codes[i], c1 = codes[i + 1], c2 = codes[i + 2], c3 = codes[i + 3];
    const int32_t p0 = position[i], p1 = position[i + 1], p2 = position[i + 2],
                  p3 = position[i + 3];
    to[p0] = c0;
    to[p1] = c1;
    to[p2] = c2;
    to[p3] = c3;
  }
  for (; i < n; ++i) to[position[i]] = codes[i];
}

}  // namespace

void releaseSorted(SortedRows& r) noexcept {
  std::free(r.starts);
  std::free(r.sizes);
  std::free(r.position);
  std::free(r.bitmaps);
  std::free(r.at);
  std::free(r.codes);
  std::free(r.innerCounts);
  std::free(r.groupCounts);
  r = SortedRows{};
}

// Room for the sorted rows: bitmaps of every column that has them, each of
// the data's words and a word more for each configuration. Left null
// (never used) above kSortedBytes, or when the heap fails.
void startSorted(const Data* d, SortedRows& r) noexcept {
  r = SortedRows{};
  r.by[0] = r.by[1] = -1;
  const uint64_t words = uint64_t(d->words) + kSortedGroups;
  uint64_t levels = 0;
  for (int32_t v = 0; v < d->numVars; ++v)
    if (d->bitmapAt[v] >= 0) levels += uint64_t(d->levels[v]);
  if (levels == 0 || d->numObs == 0 || levels * words * sizeof(uint64_t) > kSortedBytes) return;
  r.starts = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (kSortedGroups + 1)));
  r.sizes = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kSortedGroups));
  r.position = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(d->numObs)));
  r.bitmaps = static_cast<uint64_t*>(std::malloc(sizeof(uint64_t) * std::size_t(levels * words)));
  r.at = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * std::size_t(d->numVars)));
  r.codes = static_cast<uint8_t*>(std::malloc(std::size_t(words) * 64));
  r.innerCounts = static_cast<uint32_t*>(
      std::malloc(sizeof(uint32_t) * std::size_t(kBitmapLevels) * kSortedGroups));
  r.groupCounts = static_cast<uint32_t*>(
      std::malloc(sizeof(uint32_t) * std::size_t(kBitmapLevels) * kSortedGroups));
  if (r.groupCounts == nullptr || r.starts == nullptr || r.sizes == nullptr ||
      r.position == nullptr || r.bitmaps == nullptr || r.at == nullptr || r.codes == nullptr ||
      r.innerCounts == nullptr) {
    releaseSorted(r);
    r.by[0] = r.by[1] = -1;
  }
}

// The rows sorted by the configurations of columns a < b, and every
// column's bitmaps in that order.
void sortRowsBy(const Data* d, SortedRows& r, int32_t a, int32_t b,
                LevelBitsKernel levelBits) noexcept {
  const int32_t n = d->numObs;
  const uint32_t levelsB = uint32_t(d->levels[b]);
  r.groups = uint32_t(d->levels[a]) * levelsB;
  const uint32_t* codesA = columnOf(d, a);
  const uint32_t* codesB = columnOf(d, b);
  for (uint32_t g = 0; g < r.groups; ++g) r.sizes[g] = 0;
  for (int32_t i = 0; i < n; ++i) ++r.sizes[codesA[i] * levelsB + codesB[i]];
  r.starts[0] = 0;
  for (uint32_t g = 0; g < r.groups; ++g) r.starts[g + 1] = r.starts[g] + (r.sizes[g] + 63) / 64;
  r.words = int32_t(r.starts[r.groups]);
  // Each configuration's next bit: its rows in their own order.
  uint32_t* next = r.innerCounts;
  for (uint32_t g = 0; g < r.groups; ++g) next[g] = r.starts[g] * 64;
  for (int32_t i = 0; i < n; ++i) r.position[i] = int32_t(next[codesA[i] * levelsB + codesB[i]]++);
  int64_t used = 0;
  for (int32_t v = 0; v < d->numVars; ++v) {
    r.at[v] = v < a && d->bitmapAt[v] >= 0 ? used : -1;
    if (r.at[v] >= 0) used += int64_t{d->levels[v]} * r.words;
  }
  // Each column's codes in the sorted order, then a bitmap per level.
  // The bits no row has keep a code no level has.
  const int32_t* position = r.position;
  uint8_t* sortedCodes = r.codes;
  for (uint32_t g = 0; g < r.groups; ++g)
    for (std::size_t p = std::size_t(r.starts[g]) * 64 + r.sizes[g];
         p < std::size_t(r.starts[g + 1]) * 64; ++p)
      sortedCodes[p] = 0xFF;
  for (int32_t v = 0; v < a; ++v) {
    if (r.at[v] < 0) continue;
    if (d->narrowCodes != nullptr) {
      scatterCodes(d->narrowCodes + std::size_t(v) * std::size_t(n), position, n, sortedCodes);
    } else {
      const uint32_t* codes = columnOf(d, v);
      for (int32_t i = 0; i < n; ++i) sortedCodes[position[i]] = uint8_t(codes[i]);
    }
    levelBits(sortedCodes, r.words, uint32_t(d->levels[v]), std::size_t(r.words),
              r.bitmaps + r.at[v]);
  }
  r.by[0] = a;
  r.by[1] = b;
}

}  // namespace tarnlow::parents
