// The data set as the parent-set search reads it: every column's 0-based
// codes, in a word and (where they fit) in a byte, and row bitmaps of the
// columns of few levels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnlow::parents {

struct Data {
  int32_t numVars;
  int32_t numObs;
  int32_t* levels;  // numVars level counts
  uint32_t* codes;  // numVars columns of numObs 0-based codes
  // Per variable of few levels, one bitmap of its rows per level: bit i of
  // word i / 64 of bitmaps + bitmapAt[v] + level * words is set when row i
  // has that level. bitmapAt[v] is -1 for a variable without them.
  int32_t words;
  int64_t* bitmapAt;
  uint64_t* bitmaps;
  // Every code again in a byte, column by column, when no variable has more
  // than 256 levels: a quarter of the traffic of `codes` for the batched
  // counts. Null otherwise.
  uint8_t* narrowCodes;
};

// Variables of at most this many levels get row bitmaps, as long as all of
// them take at most kBitmapBytes.
constexpr int32_t kBitmapLevels = 64;
constexpr uint64_t kBitmapBytes = uint64_t{256} << 20;

inline const uint32_t* columnOf(const Data* d, int32_t v) noexcept {
  return d->codes + std::size_t(v) * std::size_t(d->numObs);
}

}  // namespace tarnlow::parents
