// Counts of a call of a few rows, the cell index, the range checks and the
// count of each row in one loop: below a few dozen rows the chunked index
// kernels and the counting kernels cost more to set up than they save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tables/cell_index.hpp"

namespace tarnlow::tables {

// Up to this many cells the counts are bytes of two registers, which no
// store-to-load chain slows when rows repeat a cell.
constexpr uint32_t kPackedCells = 16;
// Rows counted into packed bytes: fewer than 256.
constexpr int32_t kMostFewRows = 255;

// Counts the rows into `table`: each row's cell index, its codes checked
// against their level counts, and a count, in one loop (kVars variables, or
// numVars where kVars is 0). Packed, the counts are then stored into the
// table's first kPackedCells words; else an increment a row into the table,
// zeroed by the caller. False on a bad code.

template <int kVars, bool kPacked>
bool countFewRows(const int32_t* data, int32_t numObs, int32_t numVars, Radix radix,
                  uint32_t* table) noexcept {
  const int32_t vars = kVars > 0 ? kVars : numVars;
  uint32_t bad = 0;
  uint64_t low = 0, high = 0;  // the packed counts of cells 0 ... 7 and 8 ... 15
  for (int32_t i = 0; i < numObs; ++i) {
    const int32_t* row = data + std::ptrdiff_t{i} * vars;
    uint32_t index = 0, rowBad = 0;
    for (int32_t v = 0; v < vars; ++v) {
      const auto code = static_cast<uint32_t>(row[v]);  // a negative code wraps above
      rowBad |= code >= radix.levels[v] ? 1u : 0u;
      index += code * radix.places[v];
    }
    // A bad row's index may pass the table: it counts in cell 0, and the
    // call's result is NaN.
    index = rowBad != 0 ? 0 : index;
    bad |= rowBad;
    if constexpr (kPacked) {
      const uint64_t one = uint64_t{1} << (8 * (index % 8));
      const uint64_t inHigh = uint64_t{0} - uint64_t{index / 8};  // all ones for 8 ... 15
      low += one & ~inHigh;
      high += one & inHigh;
    } else {
      ++table[index];
    }
  }
  if constexpr (kPacked)
    for (uint32_t cell = 0; cell < 8; ++cell) {
      table[cell] = static_cast<uint32_t>((low >> (8 * cell)) & 0xff);
      table[cell + 8] = static_cast<uint32_t>((high >> (8 * cell)) & 0xff);
    }
  return bad == 0;
}

template <bool kPacked>
bool countFewRowsOf(const int32_t* data, int32_t numObs, int32_t numVars, Radix radix,
                    uint32_t* table) noexcept {
  switch (numVars) {
    case 1:
      return countFewRows<1, kPacked>(data, numObs, numVars, radix, table);
    case 2:
      return countFewRows<2, kPacked>(data, numObs, numVars, radix, table);
    case 3:
      return countFewRows<3, kPacked>(data, numObs, numVars, radix, table);
    default:
      return countFewRows<0, kPacked>(data, numObs, numVars, radix, table);
  }
}

// The counts of numObs rows (1 ... kMostFewRows) of numVars codes into a
// table of jointSize cells (the product of the level counts), which needs
// room for at least kPackedCells words; false when a code is negative or at
// or above its level count.
inline bool countFewRows(const int32_t* data, int32_t numObs, int32_t numVars, Radix radix,
                         uint32_t jointSize, uint32_t* table) noexcept {
  if (jointSize <= kPackedCells) return countFewRowsOf<true>(data, numObs, numVars, radix, table);
  std::memset(table, 0, std::size_t{jointSize} * sizeof(uint32_t));
  return countFewRowsOf<false>(data, numObs, numVars, radix, table);
}

// The counts that occur in a table of fewer than 32 rows, and count 0: bit
// c of `joint` set when a cell holds c, of `marginal` when a block of
// lastLevels cells does.
struct CountsSeen {
  uint32_t joint, marginal;
};

inline CountsSeen countsSeen(const uint32_t* table, uint32_t jointSize,
                             uint32_t lastLevels) noexcept {
  CountsSeen seen{1, 1};
  for (uint32_t cell = 0; cell < jointSize;) {
    uint32_t blockCount = 0;
    for (uint32_t k = 0; k < lastLevels; ++k, ++cell) {
      seen.joint |= uint32_t{1} << table[cell];
      blockCount += table[cell];
    }
    seen.marginal |= uint32_t{1} << blockCount;
  }
  return seen;
}

}  // namespace tarnlow::tables
