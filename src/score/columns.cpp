// logMargLikColumns: the score of a family held as the host's code columns.
// Checks every argument and code first, so that a fault names its column and
// row, then gathers the codes observation-major and scores them with the
// evaluation behind findLogMargLik: the same bits by construction.
#include "score/columns.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tarnlow::score {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ColumnScore fault(ColumnFault why, int32_t column = -1, int32_t row = -1) noexcept {
  return ColumnScore{kNaN, why, column, row};
}

// Code `row` of a column, as a 64-bit value with its base taken off: every
// width and base maps into one range test.
inline int64_t codeAt(const CodeColumn& c, int32_t row) noexcept {
  switch (c.width) {
    case 1: {
      int8_t code;
      std::memcpy(&code, static_cast<const char*>(c.codes) + row, 1);
      return code;
    }
    case 2: {
      int16_t code;
      std::memcpy(&code, static_cast<const char*>(c.codes) + std::ptrdiff_t{row} * 2, 2);
      return code;
    }
    default: {
      int32_t code;
      std::memcpy(&code, static_cast<const char*>(c.codes) + std::ptrdiff_t{row} * 4, 4);
      return code;
    }
  }
}

inline bool isMissing(const CodeColumn& c, int64_t code) noexcept {
  return (c.base == 0 && code == -1) ||
         (c.width == 4 && c.base == 1 && code == std::numeric_limits<int32_t>::min());
}

// The first row below `limit` of column c whose code is out of range or
// missing, or `limit` when there is none.
int32_t firstBadRow(const CodeColumn& c, int32_t limit) noexcept {
  const int64_t low = c.base, high = int64_t{c.levels} - 1 + c.base;
  for (int32_t row = 0; row < limit; ++row) {
    const int64_t code = codeAt(c, row);
    if (code < low || code > high) return row;
  }
  return limit;
}

}  // namespace

ColumnScore logMargLikColumns(const CodeColumn* columns, int32_t numVars, int32_t numObs,
                              double alpha, Path path) noexcept {
  if (columns == nullptr || numVars < 1 || numObs < 0 ||
      int64_t{numObs} * numVars > std::numeric_limits<int32_t>::max())
    return fault(ColumnFault::kArgument);
  for (int32_t v = 0; v < numVars; ++v) {
    const CodeColumn& c = columns[v];
    if ((c.width != 1 && c.width != 2 && c.width != 4) || (c.base != 0 && c.base != 1) ||
        (numObs > 0 && c.codes == nullptr))
      return fault(ColumnFault::kArgument, v);
  }
  int64_t cells = 1;
  for (int32_t v = 0; v < numVars; ++v)
    if (columns[v].levels < 1) return fault(ColumnFault::kLevels, v);
  for (int32_t v = 0; v < numVars; ++v) {
    cells *= columns[v].levels;
    if (cells > std::numeric_limits<int32_t>::max()) return fault(ColumnFault::kTableSize);
  }
  if (!(alpha > 0.0 && alpha <= std::numeric_limits<double>::max()) ||
      alpha / static_cast<double>(cells) == 0.0)
    return fault(ColumnFault::kAlpha);

  // The first bad code in observation order: the lowest row, then the
  // lowest column within it.
  int32_t badRow = numObs, badColumn = -1;
  for (int32_t v = 0; v < numVars; ++v) {
    const int32_t row = firstBadRow(columns[v], badRow);
    if (row < badRow) badRow = row, badColumn = v;
  }
  if (badColumn >= 0) {
    const CodeColumn& c = columns[badColumn];
    return fault(isMissing(c, codeAt(c, badRow)) ? ColumnFault::kMissing : ColumnFault::kOutOfRange,
                 badColumn, badRow);
  }

  const std::size_t codes = std::size_t(numObs) * std::size_t(numVars);
  int32_t* gathered = static_cast<int32_t*>(std::malloc((codes > 0 ? codes : 1) * sizeof(int32_t)));
  int32_t* levels = static_cast<int32_t*>(std::malloc(std::size_t(numVars) * sizeof(int32_t)));
  if (gathered == nullptr || levels == nullptr) {
    std::free(gathered);
    std::free(levels);
    return fault(ColumnFault::kMemory);
  }
  for (int32_t v = 0; v < numVars; ++v) {
    const CodeColumn& c = columns[v];
    levels[v] = c.levels;
    for (int32_t row = 0; row < numObs; ++row)
      gathered[std::size_t(row) * std::size_t(numVars) + std::size_t(v)] =
          static_cast<int32_t>(codeAt(c, row) - c.base);
  }
  const double score = logMargLik(gathered, &numObs, &numVars, levels, &alpha, path);
  std::free(gathered);
  std::free(levels);
  // Every argument was checked: a NaN now is a heap failure inside the score.
  if (score != score) return fault(ColumnFault::kMemory);
  return ColumnScore{score, ColumnFault::kNone, -1, -1};
}

}  // namespace tarnlow::score
