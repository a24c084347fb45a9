// logMargLikColumns: the score of a family held as the host's code columns.
// Checks the arguments, then reads the columns in place: the column kernels
// give the cell indices (their range checks folded in) to the counting and
// the sums behind findLogMargLik, which so store the same bits. Only when a
// kernel reports a bad code are the columns scanned again, to name its row
// and column.
#include "score/columns.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tables/cell_index.hpp"
#include "tables/column_cells.hpp"
#include "tables/kernel_choice.hpp"

namespace tarnlow::score {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ColumnScore fault(ColumnFault why, int32_t column = -1, int32_t row = -1) noexcept {
  return ColumnScore{kNaN, why, column, row};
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

struct Fault {
  ColumnFault why;
  int32_t column;  // -1 when every code is good
  int32_t row;
};

// The first bad code in observation order: the lowest row, then the lowest
// column within it.
Fault firstBadCode(const CodeColumn* columns, int32_t numVars, int32_t numObs) noexcept {
  int32_t badRow = numObs, badColumn = -1;
  for (int32_t v = 0; v < numVars; ++v) {
    const int32_t row = firstBadRow(columns[v], badRow);
    if (row < badRow) badRow = row, badColumn = v;
  }
  if (badColumn < 0) return {ColumnFault::kNone, -1, -1};
  const CodeColumn& c = columns[badColumn];
  return {isMissing(c, codeAt(c, badRow)) ? ColumnFault::kMissing : ColumnFault::kOutOfRange,
          badColumn, badRow};
}

using tables::kStackVars;

}  // namespace

ColumnScore checkColumnShape(const CodeColumn* columns, int32_t numVars, int32_t numObs,
                             uint32_t* jointSize) noexcept {
  if (columns == nullptr || numVars < 1 || numObs < 0 ||
      int64_t{numObs} * numVars > std::numeric_limits<int32_t>::max())
    return fault(ColumnFault::kArgument);
  for (int32_t v = 0; v < numVars; ++v) {
    const CodeColumn& c = columns[v];
    if ((c.width != 1 && c.width != 2 && c.width != 4) || (c.base != 0 && c.base != 1) ||
        (numObs > 0 && c.codes == nullptr))
      return fault(ColumnFault::kArgument, v);
  }
  int64_t product = 1;
  for (int32_t v = 0; v < numVars; ++v)
    if (columns[v].levels < 1) return fault(ColumnFault::kLevels, v);
  for (int32_t v = 0; v < numVars; ++v) {
    product *= columns[v].levels;
    if (product > std::numeric_limits<int32_t>::max()) return fault(ColumnFault::kTableSize);
  }
  *jointSize = static_cast<uint32_t>(product);
  return ColumnScore{0.0, ColumnFault::kNone, -1, -1};
}

ColumnScore firstBadCodeFault(const CodeColumn* columns, int32_t numVars, int32_t numObs) noexcept {
  const Fault bad = firstBadCode(columns, numVars, numObs);
  if (bad.column < 0) return ColumnScore{0.0, ColumnFault::kNone, -1, -1};
  return fault(bad.why, bad.column, bad.row);
}

ColumnCellSource::~ColumnCellSource() {
  if (codes_ != stack_) std::free(codes_);
}

bool ColumnCellSource::start(const CodeColumn* columns, int32_t numVars, uint32_t jointSize,
                             tables::Features features) noexcept {
  // The kernels' view of the columns; on the stack for a few variables.
  if (numVars > kStackVars) {
    codes_ = static_cast<tables::ColumnCodes*>(
        std::malloc(std::size_t(numVars) * sizeof(tables::ColumnCodes)));
    if (codes_ == nullptr) {
      codes_ = stack_;
      return false;
    }
  }
  for (int32_t v = 0; v < numVars; ++v)
    codes_[v] = {columns[v].codes, columns[v].width, columns[v].base,
                 static_cast<uint32_t>(columns[v].levels)};
  numVars_ = numVars;
  cells_ = jointSize;
  kernel_ = tables::columnCellKernel(features);
  return true;
}

uint32_t ColumnCellSource::fill(const void* context, int32_t first, int32_t count,
                                uint32_t* indices) noexcept {
  const auto& c = *static_cast<const ColumnCellSource*>(context);
  return c.kernel_(c.codes_, c.numVars_, first, count, c.cells_, indices);
}

ColumnScore logMargLikColumns(const CodeColumn* columns, int32_t numVars, int32_t numObs,
                              double alpha, Path path, Evaluation evaluation) noexcept {
  uint32_t jointSize = 0;
  const ColumnScore shape = checkColumnShape(columns, numVars, numObs, &jointSize);
  if (shape.fault != ColumnFault::kNone) return shape;
  if (!(alpha > 0.0 && alpha <= std::numeric_limits<double>::max()) ||
      alpha / static_cast<double>(jointSize) == 0.0)
    return fault(ColumnFault::kAlpha);

  // The call's one question to the processor, for the column kernel and
  // the counting alike.
  const tables::Features features = tables::featuresFor(numObs);
  ColumnCellSource cells;
  if (!cells.start(columns, numVars, jointSize, features)) return fault(ColumnFault::kMemory);
  bool heapFailed = false;
  const double score = logMargLikOfCells(cells.source(), numObs, jointSize,
                                         static_cast<uint32_t>(columns[numVars - 1].levels), alpha,
                                         path, features, &heapFailed, evaluation);
  if (heapFailed) return fault(ColumnFault::kMemory);
  // A NaN is a bad code, unless the evaluation itself overflows (alpha near
  // the largest double), where findLogMargLik stores the same NaN.
  if (score != score) {
    const ColumnScore bad = firstBadCodeFault(columns, numVars, numObs);
    if (bad.fault != ColumnFault::kNone) return bad;
  }
  return ColumnScore{score, ColumnFault::kNone, -1, -1};
}

}  // namespace tarnlow::score
