// The parent-set search with a local score other than BDeu (useScore): for
// each score, the bound that lets a superset go unscored, and the rounding
// error its stored scores may carry.
#pragma once

#include <cmath>
#include <cstdint>

#include "score/local_scores.hpp"

namespace tarnlow::parents {

// How the scores of a set's supersets are bounded, for the gap of the
// search's records: gap(S) = best(S) - ub(S), ub(S) at least the exact score
// of every family whose parents contain S's.
enum class BoundKind : int32_t {
  kBdeu = 0,  // no other score: the search's own BDeu bound
  // The Dirichlet scores whose prior per configuration is r_c times the one
  // per cell, or more (K2, BDJ, BDs, bnlearn's BDJ): the BDeu argument holds
  // as it stands (each value's first observation in a configuration
  // contributes a / (b + i) <= 1 / r_c, every other factor at most 1), so
  // ub(S) = -d(S) ln r_c, d(S) the occupied cells of S's family table.
  kOccupiedCells,
  // The log-likelihood less k (r_c - 1) J: the log-likelihood is at most 0
  // and a superset has at least as many configurations J, so
  // ub(S) = -k (r_c - 1) J(S).
  kPenalty,
  // pgmpy's K2 and BDs add a term per unobserved configuration that grows
  // without bound with the parents: no bound, every family is scored and
  // only the subset rule applies.
  kSubsetsOnly,
};

struct ScoreBound {
  score::ScoreSpec spec;
  BoundKind kind;
  double magnitude;  // kOccupiedCells: bound on every log-gamma value of a score
  double penalty;    // kPenalty: k, its default resolved
};

// best(S) - ub(S) for a family whose table has `cells` cells (r_c of the
// child's), `occupied` of them occupied (0 where uncounted: the weaker, still
// sound, bound).
inline double gapOf(const ScoreBound& b, double best, int64_t occupied, uint32_t cells,
                    uint32_t childLevels) noexcept {
  const double r = double(childLevels);
  switch (b.kind) {
    case BoundKind::kPenalty:
      return best + b.penalty * (r - 1.0) * (double(cells) / r);
    case BoundKind::kSubsetsOnly:
      return -INFINITY;
    default:
      return best + double(occupied) * std::log(r);
  }
}

// A bound on the rounding error of a stored score of a family table of
// `cells` cells, without its counts (BoundKind kOccupiedCells and kPenalty).
// The Dirichlet scores sum, per configuration, r_c cell terms and one block
// term, each a difference of two log-gamma values of magnitude at most
// `magnitude`, into a compensated sum: the search's BDeu bound, which assumes
// a longer plain sum, covers them. The penalised scores sum one-signed terms
// n ln(n / N), whose magnitudes add up to at most numObs ln r_c, each within
// a few units in the last place (n / N rounded), then the penalty.
inline double roundingOf(const ScoreBound& b, uint32_t cells, uint32_t childLevels,
                         int32_t numObs) noexcept {
  const double r = double(childLevels), n = double(numObs);
  const double logR = std::log(r > 1.0 ? r : 2.0);
  if (b.kind == BoundKind::kPenalty) {
    const double terms = n * (logR + 1.0) + b.penalty * (r - 1.0) * (double(cells) / r);
    return (double(cells) + 8.0) * 0x1p-50 * terms + 1e-10 * terms;
  }
  const double all = double(cells) + double(cells) / r;
  const double terms = 2.0 * all * b.magnitude;
  return (all + 8.0) * 0x1p-52 * terms + 1e-10 * terms + n * logR * 0x1p-48;
}

}  // namespace tarnlow::parents
