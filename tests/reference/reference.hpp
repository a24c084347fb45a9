// The evaluations of the score that every check holds the library to: the
// defined order over dense tables, written as literally as the header states
// it, an accurate sum over the occupied cells with its error bound, and, for
// large priors, the evaluation of large_prior_reference.hpp with its bound.
// Each checks the others; none shares code with the library beyond the
// platform's log-gamma.
#pragma once

#include <cstdint>

#include "large_prior_reference.hpp"

namespace tarnlow::reference {

// Tables of up to this many cells store the bits of the defined order; larger
// ones are evaluated over their occupied cells (tarnlow.h).
inline constexpr int64_t kDefinedOrderCells = int64_t{1} << 20;

// The score in the defined order from a joint count table of `jointSize`
// cells whose last variable has `lastLevels` levels: a dense marginal table,
// one log-gamma per cell, running sums in cell order. NaN when the heap
// cannot supply the marginal table.
double denseScoreOfCounts(const int32_t* joint, int32_t jointSize, int32_t lastLevels,
                          double alpha);

// The same from numObs x numVars codes, counted into a dense joint table;
// exactly 0 for no observations, as the library stores.
// Checks the call as findLogMargLik's contract states and returns a quiet
// NaN where it is broken or the heap fails; holds exactly its two tables at
// its peak (the benchmark's heap meter is calibrated on that).
double denseScore(const int32_t* data, int32_t numObs, int32_t numVars, const int32_t* numLevels,
                  double alpha);

// The score of a valid call over its occupied cells, sum of
// lgamma(n + a) - lgamma(a) and lgamma(b) - lgamma(m + b), in extended
// precision from the priors a = alpha / K and b = alpha / J as doubles, and
// the most a stored value may differ from it (occupiedBound). Not finite when
// a log-gamma value is not finite in double (a prior that underflows to 0, a
// value past the double range), where NaN is what must be stored.
struct AccurateScore {
  double score = 0.0;
  double bound = 0.0;
  bool finite = true;
};
AccurateScore accurateScore(const int32_t* data, int32_t numObs, int32_t numVars,
                            const int32_t* numLevels, double alpha);

// The header's bound above kDefinedOrderCells: 10 * 2^-52 times the sum of
// the magnitudes of the occupied cells' log-gamma values (`scale`).
double occupiedBound(long double scale);

// Whether a valid call of jointSize cells stores the bits of the defined
// order (denseScore): at most kDefinedOrderCells cells and a prior per joint
// cell below the large-prior regime's (inLargePriorRegime), which takes
// over whatever K.
inline bool usesDefinedOrder(double alpha, int64_t jointSize) {
  return jointSize <= kDefinedOrderCells && !inLargePriorRegime(alpha, jointSize);
}

// The score of a valid call for large priors, the independent evaluation of
// large_prior_reference.hpp over its occupied cells, and its bound.
LargePriorScore largePriorScore(const int32_t* data, int32_t numObs, int32_t numVars,
                                const int32_t* numLevels, double alpha);

// What the stored value of a valid call outside the defined order is held
// to: largePriorScore in the large-prior regime (finite for every alpha
// there), accurateScore elsewhere.
AccurateScore occupiedScore(const int32_t* data, int32_t numObs, int32_t numVars,
                            const int32_t* numLevels, double alpha);

}  // namespace tarnlow::reference
