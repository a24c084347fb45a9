// The score behind findLogMargLik, with the choice of path exposed so that
// tests can run the dense and the sparse path on the same input. Internal:
// hidden, not exported.
#pragma once

#include <cstdint>

#include "tables/kernel_choice.hpp"

namespace tarnlow::score {

// Tables more than this many times larger than the data go the sparse way
// (here and in the other local scores): measured with 100 to 100000
// observations, the dense pass costs about 1.2 ns per cell and the sparse one
// 15 to 30 ns per observation, and the two cross between 8 and 32 cells per
// observation.
inline constexpr int64_t kSparseRatio = 16;

// kChosen: the path findLogMargLik takes (dense when K <= 16 numObs, else
// sparse). kDense and kSparse force one; both store the same bits for the
// same input. A forced dense path takes 4 K bytes of scratch whatever numObs.
enum class Path { kChosen, kDense, kSparse };

// The ways a call counts its table, for the tests that force each one alone
// and read which counted. kChosen: by cost, as findLogMargLik does. The
// same counts and bits whichever counts.
enum class CountingWay : int32_t {
  kChosen,
  kIncrements,        // an increment per observation into one table
  kCopies,            // the same spread over four interleaved copies
  kComparesPortable,  // a compare per cell and observation (small tables)
  kComparesAvx2,      // the same, 32 observations an instruction
  kBitPlanesAvx512,   // the bit planes of the indices, 512 an instruction
  kSorted,            // no table: the sorted cell indices (the sparse path)
};

// How a table's terms are summed. kDefinedOrder: findLogMargLik's regimes
// (the running sums over every cell up to 2^20 cells and below the large
// prior, whose empty cells drift on sparse tables). kAccurate: the terms of
// the occupied cells alone, compensated, in ascending cell order (a block's
// two marginal terms after its joint cells), in every regime: within about
// 1e-13 relative of the exact value, the bits depending on the counts alone.
// Both agree where findLogMargLik already sums the occupied cells.
enum class Evaluation : int32_t { kDefinedOrder, kAccurate };

// Test-only: the stored value of findLogMargLik with the table counted by
// `counting` wherever that way can count it (where it cannot, or the
// processor lacks its kernel, as chosen), and the way that counted stored
// through `counted`.
double logMargLikCounting(const int32_t* data, const int32_t* numObsAt, const int32_t* numVarsAt,
                          const int32_t* numLevels, const double* alphaAt, CountingWay counting,
                          CountingWay* counted) noexcept;

// The stored value of findLogMargLik for these arguments (a quiet NaN for a
// broken contract or a heap failure).
double logMargLik(const int32_t* data, const int32_t* numObsAt, const int32_t* numVarsAt,
                  const int32_t* numLevels, const double* alphaAt, Path path) noexcept;

// Where the summation takes its cell indices from: `fill` stores the cell
// indices of observations first ... first + count - 1 (in any order of
// them) into `indices`, each below the table's size whatever the codes, and
// returns a value with its top bit set when a code was bad. It is called
// with ascending, disjoint ranges.
struct CellIndexSource {
  uint32_t (*fill)(const void* context, int32_t first, int32_t count, uint32_t* indices) noexcept;
  const void* context;
};

// The score of numObs observations whose cell indices come from `source`,
// in a joint table of jointSize cells (1 ... 2^31 - 1) whose last variable
// has lastLevels levels (dividing jointSize); alpha finite and positive.
// Takes the path and the regime that logMargLik takes for the same sizes
// (`path` as there), so that any layout of the same codes stores the same
// bits. A quiet NaN when the source reports a bad code or the heap fails,
// and then, for a heap failure, true stored through `heapFailed` if it is
// not null (which is otherwise left alone).
double logMargLikOfCells(CellIndexSource source, int32_t numObs, uint32_t jointSize,
                         uint32_t lastLevels, double alpha, Path path, bool* heapFailed,
                         Evaluation evaluation = Evaluation::kDefinedOrder) noexcept;

// The same with the processor features the caller asked for once for the
// whole call (tables::featuresFor), where it chose its own cell kernel
// from them too; the form above asks itself.
double logMargLikOfCells(CellIndexSource source, int32_t numObs, uint32_t jointSize,
                         uint32_t lastLevels, double alpha, Path path, tables::Features features,
                         bool* heapFailed,
                         Evaluation evaluation = Evaluation::kDefinedOrder) noexcept;

// The score of a counted joint table: `counts` holds jointSize cells (1 ...
// 2^31 - 1) of numObs observations in all, the last variable of lastLevels
// levels (dividing jointSize) varying fastest; alpha finite and positive.
// The bits that logMargLik stores for observations with these counts, on
// any path: the sums depend on the counts alone.
double logMargLikOfCounts(const uint32_t* counts, int32_t numObs, uint32_t jointSize,
                          uint32_t lastLevels, double alpha,
                          Evaluation evaluation = Evaluation::kDefinedOrder) noexcept;

// True when the score of a table of jointSize cells, lastLevels to a block,
// with prior alpha is the running sums over every cell, whose terms are
// lgamma(n + alpha / K) and lgamma(m + alpha / J) alone.
bool sumsEveryCell(uint32_t jointSize, uint32_t lastLevels, double alpha) noexcept;

// True when logMargLikOfMovedCounts takes the caller's terms for this
// table and evaluation: the plain log-gamma terms, with no large-prior one
// (sumsEveryCell for kDefinedOrder).
bool takesGivenTerms(uint32_t jointSize, uint32_t lastLevels, double alpha,
                     Evaluation evaluation) noexcept;

// logMargLikOfCounts for a table whose last variable is not the one that
// varies fastest, with the log-gamma terms evaluated by the caller, for
// tables that share them: the lastLevels cells of block (h, i) sit at
// counts[(h * lastLevels + k) * inner + i], k = 0 ... lastLevels - 1, for h
// below jointSize / (lastLevels * inner) and i below inner;
// jointTerms[n] = logGamma(double(n) + alpha / K) for every count n of a
// cell, marginalTerms[n] = logGamma(double(n) + alpha / J) for every block
// count n, both from n = 0 (score/log_gamma.hpp, the same value the score
// evaluates). The bits of moving the cells into place and calling
// logMargLikOfCounts; NaN where takesGivenTerms is false.
double logMargLikOfMovedCounts(const uint32_t* counts, int32_t numObs, uint32_t jointSize,
                               uint32_t lastLevels, uint32_t inner, double alpha,
                               const double* jointTerms, const double* marginalTerms,
                               Evaluation evaluation = Evaluation::kDefinedOrder) noexcept;

}  // namespace tarnlow::score
