// useScore: a parent-set search that stores and compares a local score
// other than BDeu, with the bound on its supersets that the score allows.
#include "parents/score_bounds.hpp"

#include <cmath>
#include <cstdint>

#include "parents/cache.hpp"
#include "parents/parent_sets.hpp"
#include "score/log_gamma.hpp"

namespace tarnlow::parents {

namespace {

// |lgamma| is convex on (0, inf): on [lo, hi] at most its larger end value,
// or its least value's magnitude (0.1215 at 1.4616).
double largestLogGamma(double lo, double hi) noexcept {
  return std::fmax(std::fmax(std::fabs(score::logGamma(lo)), std::fabs(score::logGamma(hi))), 0.13);
}

}  // namespace

Status useScore(Cache* cache, score::ScoreSpec spec) noexcept {
  if (cache == nullptr) return Status::kMaxParents;
  if (score::checkScoreSpec(spec) != score::ColumnFault::kNone) return Status::kAlpha;
  if (spec.type == score::ScoreType::kBde || spec.type == score::ScoreType::kBdeAccurate) {
    cache->other = ScoreBound{};
    return Status::kOk;
  }
  const Data* d = cache->data;
  const double n = double(d->numObs);
  int32_t mostLevels = 1;
  for (int32_t v = 0; v < d->numVars; ++v)
    mostLevels = d->levels[v] > mostLevels ? d->levels[v] : mostLevels;
  ScoreBound b{spec, BoundKind::kOccupiedCells, 0.0, 0.0};
  // The priors per cell a and per configuration b that a family can take,
  // and so the arguments of its log-gamma values: a ... numObs + b.
  switch (spec.type) {
    case score::ScoreType::kBds:
      // a = iss / (r q+), r q+ at most the levels times the observations.
      b.magnitude =
          largestLogGamma(spec.iss / (double(mostLevels) * std::fmax(n, 1.0)), n + spec.iss);
      break;
    case score::ScoreType::kBdj:
    case score::ScoreType::kBdjBnlearn:
      b.magnitude = largestLogGamma(0.5, n + double(mostLevels));
      break;
    case score::ScoreType::kK2:
      b.magnitude = largestLogGamma(1.0, n + double(mostLevels));
      break;
    case score::ScoreType::kLogLik:
    case score::ScoreType::kAic:
    case score::ScoreType::kBic:
      b.kind = BoundKind::kPenalty;
      b.penalty = spec.type == score::ScoreType::kLogLik ? 0.0
                  : spec.k == spec.k                     ? spec.k
                  : spec.type == score::ScoreType::kAic  ? 1.0
                  : d->numObs > 0                        ? std::log(n) / 2.0
                                                         : 0.0;
      break;
    default:  // pgmpy's K2 and BDs
      b.kind = BoundKind::kSubsetsOnly;
      break;
  }
  cache->other = b;
  return Status::kOk;
}

}  // namespace tarnlow::parents
