// Counts of a table of a few cells from a chunk of cell indices, without an
// increment in memory per index: increments of the same few words chain
// through memory, one observation after another, while compares of a whole
// vector of indices against each cell do not.
#pragma once

#include <cstdint>

namespace tarnlow::tables {

// Tables of up to this many cells are counted by compares.
constexpr uint32_t kSmallTableCells = 16;
// With AVX2, tables of up to this many cells are counted by compares too,
// in passes of a few cells each over indices narrowed to bytes once: up to
// here the passes cost less than the increments they replace.
constexpr uint32_t kCompareCellsAvx2 = 32;

// Adds to counts[c] the number of the `count` indices equal to c, for every
// c below `cells` (1 ... kSmallTableCells; 1 ... kCompareCellsAvx2 for the
// AVX2 kernel). Every index must be below `cells`, as the cell-index
// kernels store them: the last cell then takes whatever the others did not.
using SmallCountKernel = void (*)(const uint32_t* indices, int32_t count, uint32_t cells,
                                  uint32_t* counts) noexcept;

// Portable: up to kPassCells cells, one pass of compares over the chunk per
// cell, a sum of compare results that compilers vectorise; beyond, where
// the passes cost more than the increments they replace, an increment per
// index.
inline void countSmallTablePortable(const uint32_t* __restrict indices, int32_t count,
                                    uint32_t cells, uint32_t* __restrict counts) noexcept {
  constexpr uint32_t kPassCells = 4;
  if (cells > kPassCells) {
    for (int32_t i = 0; i < count; ++i) ++counts[indices[i]];
    return;
  }
  auto rest = static_cast<uint32_t>(count);
  for (uint32_t cell = 0; cell + 1 < cells; ++cell) {
    uint32_t matches = 0;
    for (int32_t i = 0; i < count; ++i) matches += indices[i] == cell ? 1u : 0u;
    counts[cell] += matches;
    rest -= matches;
  }
  counts[cells - 1] += rest;
}

// AVX2 (small_counts_avx2.cpp): the indices narrowed to bytes, 32 compared
// against each cell per instruction, for up to kCompareCellsAvx2 cells; the
// portable kernel for more, or where this build has no AVX2 code. Callers
// check haveAvx2 first.
void countSmallTableAvx2(const uint32_t* indices, int32_t count, uint32_t cells,
                         uint32_t* counts) noexcept;

// With AVX-512 (its byte tests and 64-bit popcount), tables of up to this
// many cells are counted by the bit planes of their indices.
constexpr uint32_t kBitPlaneCells = 128;

// True when the processor and the system support the bit-plane kernel.
[[nodiscard]] bool haveAvx512BitPlanes() noexcept;

// AVX-512 (bit_plane_counts_avx512.cpp): for up to kBitPlaneCells cells, the
// bitmap of the rows with each bit of the index set, and each cell's count
// the popcount of the and of those bitmaps or their complements; the
// portable kernel for more, or where this build has no AVX-512 code.
// Callers check haveAvx512BitPlanes first.
void countByBitPlanesAvx512(const uint32_t* indices, int32_t count, uint32_t cells,
                            uint32_t* counts) noexcept;

}  // namespace tarnlow::tables
