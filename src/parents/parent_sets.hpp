// Parent-set caches for exact structure learners: for one child, every
// candidate parent set up to a size limit, scored, and kept only when its
// score is strictly better than the score of every proper subset. Internal:
// the R and Python packages and tarnlow-score compile it in; the shared
// library does not export it.
#pragma once

#include <cstdint>

#include "score/columns.hpp"

namespace tarnlow::parents {

// A data set prepared once for the searches of all its children: the codes
// of every column, 0-based, in columns of their own. Read only after
// prepareData, so that threads may search different children at once.
struct Data;

enum class Status : int32_t {
  kOk = 0,
  kFault,       // a column breaks the column entry's contract: see `fault`
  kMaxParents,  // maxParents is outside 0 ... numVars - 1, or child is not a column
  kTableSize,   // the largest family's table would exceed 2^31 - 1 cells
  kAlpha,       // alpha is not positive and finite, alpha / K underflows for the
                // largest family, or a score overflows
  kTooLarge,    // the bookkeeping of the search would exceed the memory limit
  kMemory,      // the heap could not supply storage
};

struct Prepared {
  Data* data;                // null unless status is kOk; release with releaseData
  Status status;             // kOk, kFault or kMemory
  score::ColumnScore fault;  // kFault: the column entry's report for one column
};

// Checks every column as the column entry would (widths, bases, level counts,
// codes) and copies the codes, without their base.
Prepared prepareData(const score::CodeColumn* columns, int32_t numVars, int32_t numObs) noexcept;
void releaseData(Data* data) noexcept;

// The kept parent sets of one child, best score first (equal scores in the
// order of the search, which is fixed). Set i has sizes[i] parents,
// parents[offsets[i] ... offsets[i] + sizes[i] - 1], in ascending column
// order; scores[i] has exactly the bits that findLogMargLik stores for those
// parents, in that order, with the child last.
struct ChildSets {
  int32_t count;
  double* scores;
  int32_t* sizes;
  int64_t* offsets;
  int32_t* parents;
  int64_t scored;   // families scored
  int64_t skipped;  // families the bound showed could not be kept, not scored
};

struct Search {
  Status status;
  ChildSets sets;  // empty unless status is kOk; release with releaseSets
};

// Memory the bookkeeping of one child's search needs, in bytes (the data and
// the kept sets aside), or -1 when maxParents is out of range.
int64_t searchBytes(const Data* data, int32_t maxParents) noexcept;

// The search for `child` over parent sets of at most maxParents columns,
// with total prior weight alpha (positive and finite, and alpha / K not
// underflowing for the largest family). Fails with kTooLarge, before any
// family is scored, when searchBytes exceeds memoryLimit.
Search searchParentSets(const Data* data, int32_t child, int32_t maxParents, double alpha,
                        int64_t memoryLimit) noexcept;
void releaseSets(ChildSets& sets) noexcept;

}  // namespace tarnlow::parents
