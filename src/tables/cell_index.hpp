// Cell indices of observations, every code checked against its own level
// count: the kernels shared by the score and tabulate, the portable ones
// here and the AVX2 ones of cell_index_avx2.cpp (chosen in
// kernel_choice.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnlow::tables {

// Fewer observations than this are not worth asking for the processor's
// features: the probe and a vector kernel's setup cost more than they save.
constexpr int32_t kVectorObs = 64;
// Level counts, place values or column descriptions of up to this many
// variables stay on the stack.
constexpr int32_t kStackVars = 32;

// Level counts and place values of the variables, as unsigned 32-bit
// values.
struct Radix {
  const uint32_t* levels;  // numVars level counts, each at least 1
  const uint32_t* places;  // numVars place values, the last 1
};

// Every kernel computes the cell indices of `count` observations from `rows`
// into `indices`, sum of code[v] * places[v] in 32-bit arithmetic. The result
// has its top bit set when a code is negative or at or above its level
// count, or an index is at or above `cells` (at most 2^31 - 1); such an
// index is stored as some index below `cells`, so that counting it never
// leaves the table. Indices may be stored in an order of the observations of
// the kernel's own: the counts they give are the same.
using CellIndexKernel = uint32_t (*)(const int32_t* rows, int32_t count, int32_t numVars,
                                     Radix radix, uint32_t cells, uint32_t* indices) noexcept;

// Row by row over fixed strides, which compilers vectorise, for kVars 1 ... 4.
template <int kVars>
inline uint32_t cellIndicesByRow(const int32_t* __restrict rows, int32_t count, Radix radix,
                                 uint32_t cells, uint32_t* __restrict indices) noexcept {
  uint32_t lastCodes[kVars], places[kVars];  // held in registers, not reloaded per row
  for (int v = 0; v < kVars; ++v) {
    lastCodes[v] = radix.levels[v] - 1;
    places[v] = radix.places[v];
  }
  const uint32_t lastCell = cells - 1;
  uint32_t outOfRange = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t* row = rows + std::ptrdiff_t{i} * kVars;
    uint32_t index = 0;
    for (int v = 0; v < kVars; ++v) {
      const uint32_t code = static_cast<uint32_t>(row[v]);
      outOfRange |= code | (lastCodes[v] - code);
      index += code * places[v];
    }
    outOfRange |= index | (lastCell - index);
    indices[i] = index <= lastCell ? index : 0;
  }
  return outOfRange;
}

// Any number of variables, column by column: each pass adds one variable's
// products into the indices of all `count` rows, so the loop body holds that
// variable's level count and place value in registers whatever numVars is.
inline uint32_t cellIndicesByColumn(const int32_t* __restrict rows, int32_t count, int32_t numVars,
                                    Radix radix, uint32_t cells,
                                    uint32_t* __restrict indices) noexcept {
  // No rows may come with no array: rows + v would then be undefined.
  if (count <= 0) return 0;
  uint32_t outOfRange = 0;
  for (int32_t i = 0; i < count; ++i) indices[i] = 0;
  for (int32_t v = 0; v < numVars; ++v) {
    const int32_t* column = rows + v;
    const uint32_t lastCode = radix.levels[v] - 1, place = radix.places[v];
    for (int32_t i = 0; i < count; ++i) {
      const auto code = static_cast<uint32_t>(column[std::ptrdiff_t{i} * numVars]);
      outOfRange |= code | (lastCode - code);
      indices[i] += code * place;
    }
  }
  const uint32_t lastCell = cells - 1;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t index = indices[i];
    outOfRange |= index | (lastCell - index);
    indices[i] = index <= lastCell ? index : 0;
  }
  return outOfRange;
}

// The portable kernel: by row for 1 ... 4 variables, else by column.
inline uint32_t cellIndicesPortable(const int32_t* rows, int32_t count, int32_t numVars,
                                    Radix radix, uint32_t cells, uint32_t* indices) noexcept {
  switch (numVars) {
    case 1:
      return cellIndicesByRow<1>(rows, count, radix, cells, indices);
    case 2:
      return cellIndicesByRow<2>(rows, count, radix, cells, indices);
    case 3:
      return cellIndicesByRow<3>(rows, count, radix, cells, indices);
    case 4:
      return cellIndicesByRow<4>(rows, count, radix, cells, indices);
    default:
      return cellIndicesByColumn(rows, count, numVars, radix, cells, indices);
  }
}

// True when the processor and the system support AVX2 (cell_index_avx2.cpp).
[[nodiscard]] bool haveAvx2() noexcept;

// The AVX2 kernel, any number of variables; the portable one where this
// build has no AVX2 code. Callers check haveAvx2 first.
uint32_t cellIndicesAvx2(const int32_t* rows, int32_t count, int32_t numVars, Radix radix,
                         uint32_t cells, uint32_t* indices) noexcept;

}  // namespace tarnlow::tables
