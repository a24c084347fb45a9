// One pass over an observation matrix: the cell index of every observation,
// with every code checked against its own level count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnlow::tables {

// Level counts and place values of up to kMaxVars variables (0: any number,
// read from the arrays), as unsigned 32-bit values.
struct Radix {
  const uint32_t* levels;  // numVars level counts, each at least 1
  const uint32_t* places;  // numVars place values, the last 1
};

// Calls sink(lane, observation, cellIndex) for every observation in storage
// order, lane cycling 0 ... kLanes - 1 (0 for the tail), and returns zero
// when every code lies in its range. A code out of range does not stop the
// scan, but its observation's index is then arbitrary (any uint32): the
// sink must not address memory with an index it has not bounded, and the
// caller discards the result.
template <int kVars, int kLanes, typename Sink>
uint32_t scanCells(const int32_t* data, int32_t numObs, int32_t numVars, Radix radix,
                   Sink&& sink) noexcept {
  const int32_t vars = kVars > 0 ? kVars : numVars;
  uint32_t levels[kVars > 0 ? kVars : 1];
  uint32_t places[kVars > 0 ? kVars : 1];
  if constexpr (kVars > 0) {
    for (int v = 0; v < kVars; ++v) {
      levels[v] = radix.levels[v];
      places[v] = radix.places[v];
    }
  }
  // Codes in range have their top bit clear in both the code and
  // level - 1 - code (unsigned); a negative code, or one at or above its
  // level count, sets it in one of them.
  uint32_t outOfRange = 0;
  const auto indexOf = [&](const int32_t* row) noexcept {
    uint32_t index = 0;
    for (int32_t v = 0; v < vars; ++v) {
      const uint32_t code = static_cast<uint32_t>(row[v]);
      const uint32_t level = kVars > 0 ? levels[v] : radix.levels[v];
      const uint32_t place = kVars > 0 ? places[v] : radix.places[v];
      outOfRange |= code | (level - 1 - code);
      index += code * place;  // unsigned: wraps harmlessly on bad codes
    }
    return index;
  };
  int32_t i = 0;
  for (; numObs - i >= kLanes; i += kLanes) {
    const int32_t* row = data + std::ptrdiff_t{i} * vars;
    for (int lane = 0; lane < kLanes; ++lane)
      sink(lane, i + lane, indexOf(row + std::ptrdiff_t{lane} * vars));
  }
  for (; i < numObs; ++i) sink(0, i, indexOf(data + std::ptrdiff_t{i} * vars));
  return outOfRange >> 31;
}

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

// Dispatches to a scan specialised for 1 ... 4 variables, or the general
// one.
template <int kLanes, typename Sink>
uint32_t scanAllCells(const int32_t* data, int32_t numObs, int32_t numVars, Radix radix,
                      Sink&& sink) noexcept {
  switch (numVars) {
    case 1:
      return scanCells<1, kLanes>(data, numObs, numVars, radix, sink);
    case 2:
      return scanCells<2, kLanes>(data, numObs, numVars, radix, sink);
    case 3:
      return scanCells<3, kLanes>(data, numObs, numVars, radix, sink);
    case 4:
      return scanCells<4, kLanes>(data, numObs, numVars, radix, sink);
    default:
      return scanCells<0, kLanes>(data, numObs, numVars, radix, sink);
  }
}

}  // namespace tarnlow::tables
