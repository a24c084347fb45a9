// The score of a family given as the host's own code columns: each variable
// a column of 1-, 2- or 4-byte signed codes, 0- or 1-based, read in place.
// Internal: hidden, not exported. The R and Python packages and the
// parent-set search call it; the shared library exports only its three
// functions.
#pragma once

#include <cstdint>

#include "score/log_marg_lik.hpp"
#include "tables/cell_index.hpp"
#include "tables/column_cells.hpp"

namespace tarnlow::score {

// One variable of a family: numObs codes at `codes`, each a signed integer of
// `width` bytes (1, 2 or 4), native byte order. With `base` 0 the codes are
// 0 ... levels - 1 (pandas categorical codes, NumPy integers); with `base` 1
// they are 1 ... levels (R factors).
struct CodeColumn {
  const void* codes;
  int32_t width;
  int32_t base;
  int32_t levels;
};

// Code `row` of a column as it is stored, its base not taken off; the width
// is 1, 2 or 4.
inline int32_t codeAt(const CodeColumn& c, int32_t row) noexcept {
  switch (c.width) {
    case 1:
      return tables::codeOf<int8_t>(c.codes, row);
    case 2:
      return tables::codeOf<int16_t>(c.codes, row);
    default:
      return tables::codeOf<int32_t>(c.codes, row);
  }
}

// Why a call stored no score.
enum class ColumnFault : int32_t {
  kNone = 0,
  kArgument,    // numVars < 1, numObs < 0, numObs * numVars above 2^31 - 1, a
                // NULL array, or column `column` has a width other than 1, 2,
                // 4 or a base other than 0, 1
  kLevels,      // column `column` has a level count below 1
  kTableSize,   // the product of the level counts is above 2^31 - 1
  kAlpha,       // alpha is zero, negative, infinite or NaN
  kMissing,     // column `column`, row `row` holds the host's missing value:
                // -1 with base 0, INT32_MIN (R's NA) with width 4 and base 1
  kOutOfRange,  // column `column`, row `row` holds a code outside its range
  kMemory,      // the heap could not supply scratch
  kPenalty,     // a penalty k that is negative, infinite or NaN where NaN
                // does not stand for the default (localScoreColumns)
};

struct ColumnScore {
  double score;       // a quiet NaN unless fault is kNone
  ColumnFault fault;  // kNone: the score is what findLogMargLik stores (a NaN
                      // only where its evaluation overflows, as with alpha
                      // near the largest double)
  int32_t column;     // the column at fault (0-based, family order), else -1
  int32_t row;        // the row at fault (0-based), else -1
};

// The score of the last column given the columns before it: exactly the bits
// that findLogMargLik stores for the same codes gathered observation-major
// (less the base), on every path and in every regime; `path` as for
// logMargLik; `evaluation` kAccurate sums as logMargLikOfCounts does with
// kAccurate, for the same codes. Checks come in the order the fields of ColumnFault list them.
// A bad code is reported at its first row, and within that row at its first
// column (the order in which findLogMargLik reads gathered codes). Reads only
// the numObs codes of each column, and numVars columns; writes nothing of the
// caller's.
ColumnScore logMargLikColumns(const CodeColumn* columns, int32_t numVars, int32_t numObs,
                              double alpha, Path path = Path::kChosen,
                              Evaluation evaluation = Evaluation::kDefinedOrder) noexcept;

// The checks logMargLikColumns makes before it reads a code (kArgument,
// kLevels, kTableSize, in that order): the fault, or kNone with the product
// of the level counts stored through jointSize.
ColumnScore checkColumnShape(const CodeColumn* columns, int32_t numVars, int32_t numObs,
                             uint32_t* jointSize) noexcept;

// The fault of the first bad code in observation order (as
// logMargLikColumns reports it), or kNone when every code is good.
ColumnScore firstBadCodeFault(const CodeColumn* columns, int32_t numVars, int32_t numObs) noexcept;

// The cell indices of columns that passed checkColumnShape, from the column
// kernel of the call's features (tables::featuresFor, asked once by the
// call's entry). Released on destruction.
class ColumnCellSource {
 public:
  ColumnCellSource() = default;
  ColumnCellSource(const ColumnCellSource&) = delete;
  ColumnCellSource& operator=(const ColumnCellSource&) = delete;
  ~ColumnCellSource();

  // False when the heap cannot supply the kernels' view of the columns.
  bool start(const CodeColumn* columns, int32_t numVars, uint32_t jointSize,
             tables::Features features) noexcept;
  CellIndexSource source() const noexcept { return {fill, this}; }

 private:
  static uint32_t fill(const void* context, int32_t first, int32_t count,
                       uint32_t* indices) noexcept;
  tables::ColumnCodes stack_[tables::kStackVars];
  tables::ColumnCodes* codes_ = stack_;
  int32_t numVars_ = 0;
  uint32_t cells_ = 0;
  tables::ColumnCellKernel kernel_ = nullptr;
};

}  // namespace tarnlow::score
