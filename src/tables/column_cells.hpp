// Cell indices of observations held column by column, as hosts keep them
// (1-, 2- or 4-byte codes, 0- or 1-based), with the range checks folded into
// the index pass. The portable kernel is here, a pass of Horner's rule per
// column (index = index * levels + code); the AVX2 one, in
// column_cells_avx2.cpp, sums code times place value across the columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarnlow::tables {

// One variable's codes: `width` bytes each (1, 2 or 4), signed, native byte
// order; `base` (0 or 1) is taken off every code before it is checked
// against 0 ... levels - 1.
struct ColumnCodes {
  const void* codes;
  int32_t width;
  int32_t base;
  uint32_t levels;  // at least 1
};

// Every kernel stores into `indices` the cell indices of rows first ...
// first + count - 1 of the numVars columns, the last column fastest, in row
// order. The result has its top bit set when a code (less its base) is
// negative or at or above its level count; every index is stored below
// `cells` (the product of the level counts, at most 2^31 - 1) whatever the
// codes, so that counting it never leaves the table. With every code in
// range the indices are exact: Horner's rule and the sum of code times
// place value agree while no step passes 2^32.
using ColumnCellKernel = uint32_t (*)(const ColumnCodes* columns, int32_t numVars, int32_t first,
                                      int32_t count, uint32_t cells, uint32_t* indices) noexcept;

// Code `row` of a column of Code (int8_t, int16_t or int32_t) codes, read
// whatever the alignment of `codes`.
template <typename Code>
inline int32_t codeOf(const void* codes, std::ptrdiff_t row) noexcept {
  Code code;
  std::memcpy(&code, static_cast<const char*>(codes) + row * std::ptrdiff_t{sizeof(Code)},
              sizeof(Code));
  return code;
}

// Code `row` of a column as an unsigned value less its base: a code below
// the base wraps to a huge value, so one comparison checks both ends.
template <typename Code>
inline uint32_t codeLessBase(const void* codes, std::ptrdiff_t row, uint32_t base) noexcept {
  return static_cast<uint32_t>(codeOf<Code>(codes, row)) - base;
}

// One column's step of Horner's rule over `count` rows from `first`; the
// first column starts the indices. Returns the largest code less its base.
template <typename Code>
inline uint32_t hornerStep(const ColumnCodes& column, bool firstColumn, int32_t first,
                           int32_t count, uint32_t* __restrict indices) noexcept {
  const auto base = static_cast<uint32_t>(column.base);
  const uint32_t levels = column.levels;
  uint32_t largest = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t code = codeLessBase<Code>(column.codes, std::ptrdiff_t{first} + i, base);
    largest = code > largest ? code : largest;
    indices[i] = (firstColumn ? 0 : indices[i] * levels) + code;
  }
  return largest;
}

// The portable kernel: a pass of Horner's rule per column over the rows,
// then one pass that keeps every index below `cells`.
inline uint32_t columnCellsPortable(const ColumnCodes* columns, int32_t numVars, int32_t first,
                                    int32_t count, uint32_t cells, uint32_t* indices) noexcept {
  if (count <= 0) return 0;
  bool bad = false;
  for (int32_t v = 0; v < numVars; ++v) {
    const ColumnCodes& column = columns[v];
    uint32_t largest;
    switch (column.width) {
      case 1:
        largest = hornerStep<int8_t>(column, v == 0, first, count, indices);
        break;
      case 2:
        largest = hornerStep<int16_t>(column, v == 0, first, count, indices);
        break;
      default:
        largest = hornerStep<int32_t>(column, v == 0, first, count, indices);
        break;
    }
    bad |= largest > column.levels - 1;
  }
  const uint32_t lastCell = cells - 1;
  for (int32_t i = 0; i < count; ++i) indices[i] = indices[i] <= lastCell ? indices[i] : lastCell;
  return bad ? uint32_t{1} << 31 : 0;
}

// The AVX2 kernel (column_cells_avx2.cpp); the portable one where this
// build has no AVX2 code. Callers check haveAvx2 (cell_index.hpp) first.
uint32_t columnCellsAvx2(const ColumnCodes* columns, int32_t numVars, int32_t first, int32_t count,
                         uint32_t cells, uint32_t* indices) noexcept;

}  // namespace tarnlow::tables
