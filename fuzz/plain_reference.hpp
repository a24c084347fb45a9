// Plain, slow evaluations of what each routine promises, written from the
// contract in tarnlow.h and nothing else: which calls are detected as broken,
// what a call adds to the caller's table, the score in its defined order (up
// to 2^20 cells), and an accurate score with its error bound (above).
// Compiled apart from the targets, without coverage feedback (only its
// inputs matter to the fuzzer), and with -ffp-contract=off, like the library.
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

// `sum` after `count` additions of `term`, each rounded: one at a time, and
// in bulk, which gives the same bits in far fewer steps.
double addOneByOne(double sum, double term, int64_t count);
double addInBulk(double sum, double term, int64_t count);

// The score of a valid call, evaluated as defined. The runs of empty cells
// are added one addition at a time, O(K + J), or, `inBulk`, many additions
// at once where that gives the same bits; the targets check the two against
// each other.
double plainScore(const int32_t* data, int32_t numObs, int32_t numVars, const int32_t* numLevels,
                  double alpha, int64_t jointSize, bool inBulk);

// Tables of up to this many cells store the bits of the defined order; above,
// the score over the occupied cells, within a bound. So do the priors from
// 512 per joint cell on, whatever K (usesDefinedOrder).
constexpr int64_t kDefinedOrderCells = int64_t{1} << 20;

// Whether a valid call stores the bits of the defined order (plainScore),
// not a value within the bound of accurateScore.
bool usesDefinedOrder(double alpha, int64_t jointSize);

// The score of a valid call over its occupied cells, sum of
// lgamma(n + a) - lgamma(a) and lgamma(b) - lgamma(m + b), in extended
// precision from the priors a = alpha / K and b = alpha / J as doubles, and
// the most a stored value may differ from it: 10 * 2^-52 times the sum of
// the magnitudes of those log-gamma values. Not finite when a log-gamma value
// is not finite in double (a prior that underflows to 0, a value past the
// double range), where NaN is what must be stored. For priors from 512 per
// joint cell on, the large-prior evaluation of
// tests/reference/large_prior_reference.hpp and its bound instead.
struct AccurateScore {
  double score = 0.0;
  double bound = 0.0;
  bool finite = true;
};
AccurateScore accurateScore(const int32_t* data, int32_t numObs, int32_t numVars,
                            const int32_t* numLevels, double alpha, int64_t jointSize);

}  // namespace tarnlow::fuzz
