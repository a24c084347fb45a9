// Plain, slow evaluations of what each routine promises, written from the
// contract in tarnlow.h and nothing else: which calls are detected as broken
// and what a call adds to the caller's table. The score itself is checked
// with the reference evaluations (tests/reference). Compiled apart from the
// targets, without coverage feedback: only its inputs matter to the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarnlow::fuzz {

// Cells and amounts, sorted by cell.
using CellDeltas = std::vector<std::pair<std::size_t, int32_t>>;

// What a call must do to a caller's table: nothing (broken), or add `deltas`.
struct TableOutcome {
  bool broken = false;
  CellDeltas deltas;
};

// Place values of tabulate: the product of the level counts after v, or an
// empty vector when a level count read is below 1 or a place value passes
// 2^31 - 1. numLevels[0] is not read.
std::vector<int64_t> placeValues(int32_t numVars, const int32_t* numLevels);

// Cell index of one observation for tabulate, or -1 when the observation
// breaks the contract in a way tabulate detects: a negative code, a code of
// a later variable at or above its level count, an index above 2^31 - 2.
int64_t callersCellIndex(const int32_t* row, int32_t numVars, const int32_t* numLevels,
                         const std::vector<int64_t>& place);

// The largest callersCellIndex of the observations, -1 when none is
// well-formed.
int64_t largestCellIndex(const int32_t* data, int64_t numObs, int32_t numVars,
                         const int32_t* numLevels, const std::vector<int64_t>& place);

// tabulate into a table that holds `initial` in its first cells and 0 in
// the others.
TableOutcome plainTabulate(const int32_t* data, int32_t numObs, int32_t numVars,
                           const int32_t* numLevels, const int32_t* counts,
                           const std::vector<int32_t>& initial);

// collapse; `table` and `marginal` are read as they are before the call.
TableOutcome plainCollapse(const int32_t* table, int32_t tableSize, const int32_t* marginal,
                           int32_t blockSize);

// Whether findLogMargLik's arguments keep its contract, and K.
struct ScoreCall {
  bool valid = false;
  int64_t jointSize = 0;
};
ScoreCall checkScoreCall(const int32_t* data, const int32_t* numObsAt, const int32_t* numVarsAt,
                         const int32_t* numLevels, const double* alphaAt);

}  // namespace tarnlow::fuzz
