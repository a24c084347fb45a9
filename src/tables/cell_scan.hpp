// Cell indices of observations, with every code checked against its own
// level count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnlow::tables {

// Level counts and place values of the variables, as unsigned 32-bit
// values.
struct Radix {
  const uint32_t* levels;  // numVars level counts, each at least 1
  const uint32_t* places;  // numVars place values, the last 1
};

// Cell indices of `count` observations from `rows` into `indices`, each
// index bounded below `cells` (an index at or above it, which only a bad
// code gives, becomes 0), and nonzero in the top bit when a code is out of
// range. A plain loop over fixed strides, which compilers vectorise.
template <int kVars>
inline uint32_t cellIndexChunk(const int32_t* __restrict rows, int32_t count, int32_t numVars,
                               Radix radix, uint32_t cells, uint32_t* __restrict indices) noexcept {
  const int32_t vars = kVars > 0 ? kVars : numVars;
  constexpr int kHeld = kVars > 0 ? kVars : 1;
  uint32_t lastCodes[kHeld], places[kHeld];  // held in registers, not reloaded per row
  for (int v = 0; v < kHeld; ++v) {
    lastCodes[v] = radix.levels[v] - 1;
    places[v] = radix.places[v];
  }
  uint32_t outOfRange = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t* row = rows + std::ptrdiff_t{i} * vars;
    uint32_t index = 0;
    for (int32_t v = 0; v < vars; ++v) {
      const uint32_t code = static_cast<uint32_t>(row[v]);
      const uint32_t lastCode = kVars > 0 ? lastCodes[v] : radix.levels[v] - 1;
      outOfRange |= code | (lastCode - code);
      index += code * (kVars > 0 ? places[v] : radix.places[v]);
    }
    indices[i] = index < cells ? index : 0;
  }
  return outOfRange;
}

// cellIndexChunk specialised for 1 ... 4 variables, or the general one.
inline uint32_t cellIndices(const int32_t* rows, int32_t count, int32_t numVars, Radix radix,
                            uint32_t cells, uint32_t* indices) noexcept {
  switch (numVars) {
    case 1:
      return cellIndexChunk<1>(rows, count, numVars, radix, cells, indices);
    case 2:
      return cellIndexChunk<2>(rows, count, numVars, radix, cells, indices);
    case 3:
      return cellIndexChunk<3>(rows, count, numVars, radix, cells, indices);
    case 4:
      return cellIndexChunk<4>(rows, count, numVars, radix, cells, indices);
    default:
      return cellIndexChunk<0>(rows, count, numVars, radix, cells, indices);
  }
}

}  // namespace tarnlow::tables
