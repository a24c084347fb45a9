// The processor features a call's kernels depend on, asked once per call
// by its entry, and the kernels chosen from them: every score and table
// call picks its cell-index, column and small-table kernels here and
// passes them down, so that no call asks the processor twice.
//
// The choice is made per call, never cached: the library keeps no state
// between calls (no static objects, no thread-local storage), so a call
// holds its own answer, and asking costs a few nanoseconds against calls
// of at least kVectorObs observations.
#pragma once

#include <cstdint>

#include "tables/cell_index.hpp"
#include "tables/column_cells.hpp"
#include "tables/small_counts.hpp"

namespace tarnlow::tables {

// What the vector kernels need. All false: the portable kernels count.
struct Features {
  bool avx2 = false;
  bool avx512BitPlanes = false;  // AVX-512 F, BW and VPOPCNTDQ
};

// The features of this processor for a call of numObs observations: none
// below kVectorObs, where asking and a vector kernel's setup cost more
// than they save, without asking. The one place a score or table call asks.
inline Features featuresFor(int32_t numObs) noexcept {
  if (numObs < kVectorObs) return {};
  return {haveAvx2(), haveAvx512BitPlanes()};
}

inline CellIndexKernel cellIndexKernel(Features features) noexcept {
  return features.avx2 ? cellIndicesAvx2 : cellIndicesPortable;
}

inline ColumnCellKernel columnCellKernel(Features features) noexcept {
  return features.avx2 ? columnCellsAvx2 : columnCellsPortable;
}

// With AVX-512, tables from this many cells on (up to kBitPlaneCells) are
// counted by the bit planes of their indices: measured with 1000 and 20000
// indices, AVX2's compares cost less up to 9 cells and more from 16 on; the
// planes cost 1.4 to 1.6 times less than the increments at 64 cells, and at
// 128 about as much (1000) to 1.3 times less (20000).
constexpr uint32_t kBitPlaneMinCells = 13;

// The kernel that counts a dense table of `cells` cells without an
// increment per index, or null where increments cost less: bit planes,
// AVX2's compares or the portable compares, in that order.
inline SmallCountKernel smallCountKernel(Features features, uint32_t cells) noexcept {
  if (features.avx512BitPlanes && cells >= kBitPlaneMinCells && cells <= kBitPlaneCells)
    return countByBitPlanesAvx512;
  if (features.avx2 && cells <= kCompareCellsAvx2) return countSmallTableAvx2;
  if (cells <= kSmallTableCells) return countSmallTablePortable;
  return nullptr;
}

}  // namespace tarnlow::tables
