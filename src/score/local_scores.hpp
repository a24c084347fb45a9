// The local scores of a family besides BDeu (BDs, BDJ, K2, log-likelihood,
// AIC, BIC), from the same counts: a counted joint table or the host's code
// columns. Internal: hidden, not exported; the hosts, the command line and
// the searches call it.
#pragma once

#include <cstdint>

#include "score/columns.hpp"
#include "score/log_marg_lik.hpp"

namespace tarnlow::score {

// Every score is a natural log. N_ijk is the count of child level k under
// parent configuration j (J configurations in all, r child levels), N_ij
// their sum, n the observations, q+ the configurations with N_ij > 0.
enum class ScoreType : int32_t {
  kBde = 0,     // BDeu, prior iss / (J r) per cell: findLogMargLik's bits
  kBds = 1,     // BDs (Scutari 2016): iss / (q+ r) per cell of an observed
                // configuration; unobserved ones add nothing
  kBdj = 2,     // BD with Jeffreys' prior, 1/2 per cell
  kK2 = 3,      // K2 (Cooper and Herskovits 1992), 1 per cell
  kLogLik = 4,  // sum of N_ijk ln(N_ijk / N_ij)
  kAic = 5,     // loglik - k (r - 1) J, k 1 by default
  kBic = 6,     // loglik - k (r - 1) J, k ln(n) / 2 by default (0 for n = 0)
  // pgmpy's evaluations where they are not the ones above (0.1.19 ...
  // 0.1.26), for its adapters: its K2 adds ln Gamma(r) for every
  // unobserved configuration; its BDs takes iss / (J r) per cell and
  // iss / q+ per configuration, and takes ln Gamma(iss / q+) off for every
  // unobserved configuration.
  kK2Pgmpy = 7,
  kBdsPgmpy = 8,
  // bnlearn's BDJ (4.x and 5.x), for its adapters: kBdj, except that a
  // family without parents takes the prior r, not r / 2, for its one block.
  kBdjBnlearn = 9,
  // kBde summed accurately (Evaluation::kAccurate): the occupied cells,
  // compensated, in a fixed order; the parent-set cache's scores.
  kBdeAccurate = 10,
};

// A score and its parameters: iss, the equivalent sample size, for kBde and
// the kBds forms (finite, positive); k, the penalty per parameter, for kAic
// and kBic (finite, at least 0; NaN for the default). Other fields unread.
struct ScoreSpec {
  ScoreType type;
  double iss;
  double k;
};

// kNone, kAlpha (iss) or kPenalty (k), checked in that order; kArgument for
// a type outside the enumeration.
ColumnFault checkScoreSpec(ScoreSpec spec) noexcept;

// The score of a counted joint table: jointSize cells (1 ... 2^31 - 1) of
// numObs observations in all, the child's lastLevels cells (dividing
// jointSize) adjacent. kBde stores the bits of logMargLikOfCounts,
// kBdeAccurate those of logMargLikOfCounts with Evaluation::kAccurate. A quiet
// NaN when checkScoreSpec refuses the ScoreSpec or (kBde) the prior per cell is
// 0. Reads jointSize counts; allocates nothing.
double localScoreOfCounts(const uint32_t* counts, int32_t numObs, uint32_t jointSize,
                          uint32_t lastLevels, ScoreSpec spec) noexcept;

// The score of the last column given the columns before it, with the
// checks, fault reporting and `path` of logMargLikColumns (the ScoreSpec checked
// where it checks alpha); kBde (kBdeAccurate) is logMargLikColumns with
// alpha = iss (and Evaluation::kAccurate), its bits. The other scores count a dense table (path
// kDense, or kChosen with at most 16 cells per observation) or sort the cell indices (kSparse), and
// both add the same terms in the same order: the same bits.
ColumnScore localScoreColumns(const CodeColumn* columns, int32_t numVars, int32_t numObs,
                              ScoreSpec spec, Path path = Path::kChosen) noexcept;

// The score of numObs observations whose cell indices come from `source`
// (the child's lastLevels cells adjacent, jointSize cells in all), as
// localScoreColumns scores the columns those indices come from: the same
// path choice, the same bits; kBde is logMargLikOfCells with alpha = iss.
// A quiet NaN when checkScoreSpec refuses the ScoreSpec, or when the heap fails
// (heapFailed then set).
double localScoreOfCells(CellIndexSource source, int32_t numObs, uint32_t jointSize,
                         uint32_t lastLevels, ScoreSpec spec, Path path, bool* heapFailed) noexcept;

}  // namespace tarnlow::score
