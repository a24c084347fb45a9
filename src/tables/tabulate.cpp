// The exported tabulate: every observation counted into the caller's table,
// or none when the call breaks its contract.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "tables/cell_index.hpp"
#include "tables/kernel_choice.hpp"
#include "tarnlow.h"

namespace tarnlow::tables {
namespace {

constexpr int64_t kMaxCell = std::numeric_limits<int32_t>::max();

// Observations whose indices are computed at a time.
constexpr int32_t kChunk = 256;

// Level counts and place values for the kernels, last variable fastest.
// numLevels[0] is not read: in its place stands the largest first code
// whose cell index can stay below 2^31 - 1, plus one, so that every code
// that passes the kernels' checks gives an index that fits in 32 bits (at
// most (2^31 - 2) + (place[0] - 1)), which the kernels then check against
// the 2^31 - 1 cells of the largest table. Fails on a level count below 1 or
// a place value above 2^31 - 1.
bool radixOf(int32_t numVars, const int32_t* numLevels, uint32_t* levels,
             uint32_t* places) noexcept {
  int64_t place = 1;
  for (int32_t v = numVars - 1; v >= 1; --v) {
    places[v] = static_cast<uint32_t>(place);
    if (numLevels[v] < 1) return false;
    levels[v] = static_cast<uint32_t>(numLevels[v]);
    place *= numLevels[v];  // both factors below 2^31: no 64-bit overflow
    if (place > kMaxCell) return false;
  }
  places[0] = static_cast<uint32_t>(place);
  levels[0] = static_cast<uint32_t>((kMaxCell - 1) / place + 1);
  return true;
}

// Counts the observations of `data` into `counts`; on a bad observation or
// a full cell takes back what it counted.
void countAll(const int32_t* data, int32_t numObs, int32_t numVars, Radix radix,
              int32_t* counts) noexcept {
  const CellIndexKernel cellIndices = cellIndexKernel(featuresFor(numObs));
  constexpr auto kCells = static_cast<uint32_t>(kMaxCell);
  uint32_t indices[kChunk];
  const auto chunkAt = [&](int32_t first) {
    const int32_t count = numObs - first < kChunk ? numObs - first : kChunk;
    const uint32_t outOfRange =
        cellIndices(data + std::ptrdiff_t{first} * numVars, count, numVars, radix, kCells, indices);
    return (outOfRange >> 31) != 0 ? -1 : count;
  };
  // Observations before `end`, which all passed every check, so that their
  // indices come out the same again.
  const auto takeBack = [&](int32_t end) {
    for (int32_t first = 0; first < end; first += kChunk) {
      const int32_t count = chunkAt(first);
      for (int32_t k = 0; k < count && first + k < end; ++k) --counts[indices[k]];
    }
  };
  for (int32_t first = 0; first < numObs; first += kChunk) {
    const int32_t count = chunkAt(first);
    if (count < 0) {
      takeBack(first);
      return;
    }
    for (int32_t k = 0; k < count; ++k) {
      int32_t& cell = counts[indices[k]];
      if (cell == kMaxCell) {
        // Indices of this chunk before k first: takeBack reuses the buffer.
        for (int32_t done = 0; done < k; ++done) --counts[indices[done]];
        takeBack(first);
        return;
      }
      ++cell;
    }
  }
}

// Counts every observation of `data` into a caller's `counts`, or none of
// them: on a broken contract `counts` stays as it was. numObs <= 0 counts
// nothing.
void tabulateAll(const int32_t* data, int32_t numObs, int32_t numVars, const int32_t* numLevels,
                 int32_t* counts) noexcept {
  if (numObs <= 0) return;
  if (numVars < 1 || int64_t{numObs} * numVars > kMaxCell) return;
  // With one variable no level count is needed at all.
  if (data == nullptr || counts == nullptr || (numVars > 1 && numLevels == nullptr)) return;

  // On the stack for a few variables.
  uint32_t stackRadix[2 * kStackVars];
  uint32_t* radix = stackRadix;
  if (numVars > kStackVars) {
    radix = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 2 * std::size_t(numVars)));
    if (radix == nullptr) return;
  }
  uint32_t* levels = radix;
  uint32_t* places = radix + numVars;
  if (radixOf(numVars, numLevels, levels, places))
    countAll(data, numObs, numVars, {levels, places}, counts);
  if (radix != stackRadix) std::free(radix);
}

}  // namespace
}  // namespace tarnlow::tables

extern "C" void tabulate(const int32_t* data, int32_t numObs, int32_t numVars,
                         const int32_t* numLevels, int32_t* counts) {
  tarnlow::tables::tabulateAll(data, numObs, numVars, numLevels, counts);
}
