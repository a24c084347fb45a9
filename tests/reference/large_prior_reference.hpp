// The score for large priors (alpha / K from 512 on), evaluated apart from
// the library for the tests, fuzzers and the reproducibility driver: each
// lgamma(n + a) - lgamma(a) - n ln a as the sum of log1p(k / a) in extended
// precision, and the error bound that the header states for that regime.
// Self-contained: header only, standard library only.
#pragma once

#include <math.h>  // log1pl, logl

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

namespace tarnlow::reference {

// The prior per joint cell from which the score is evaluated this way.
inline constexpr double kLargePrior = 512.0;
// The bound, in units of 2^-52 times largePriorScale (below).
inline constexpr double kLargePriorBoundUnits = 10.0;

// Whether findLogMargLik scores a valid call with this alpha and K cells in
// the large-prior regime: alpha / K as the one rounded division that the
// library makes.
inline bool inLargePriorRegime(double alpha, int64_t jointSize) {
  return alpha / static_cast<double>(jointSize) >= kLargePrior;
}

struct LargePriorScore {
  double score = 0.0;
  double bound = 0.0;  // the most the stored value may differ from score
};

namespace large_prior_detail {

// Neumaier's compensated sum in long double.
class Sum {
 public:
  void add(long double x) {
    const long double next = sum_ + x;
    error_ += std::fabs(sum_) >= std::fabs(x) ? (sum_ - next) + x : (x - next) + sum_;
    sum_ = next;
  }
  long double value() const { return sum_ + error_; }

 private:
  long double sum_ = 0.0L, error_ = 0.0L;
};

// ln of the product of (1 + k / prior) for k < n: one log1pl per factor,
// O(n), so that nothing of the library's series is shared.
inline long double excess(int64_t n, long double prior) {
  Sum sum;
  for (int64_t k = 1; k < n; ++k) sum.add(log1pl(static_cast<long double>(k) / prior));
  return sum.value();
}

}  // namespace large_prior_detail

// The score of a call in the large-prior regime from its occupied joint
// cells, given as (cell index, count) pairs in any container: the sum over
// occupied joint cells of excess(n, a) minus the sum over occupied marginal
// cells of excess(m, b) + m ln L, for the exact priors a = alpha / K and
// b = alpha / J (the n ln a of the joint cells and the m ln a of the marginal
// ones cancel block by block, and ln(b / a) is ln L). The bound is
// kLargePriorBoundUnits * 2^-52 times the sum of the magnitudes of those
// terms (the scale), as the header states it.
template <typename Cells>
LargePriorScore largePriorScore(const Cells& jointCells, int32_t lastLevels, double alpha,
                                int64_t jointSize) {
  using large_prior_detail::excess;
  const int64_t marginalSize = jointSize / lastLevels;
  const long double a = static_cast<long double>(alpha) / static_cast<long double>(jointSize);
  const long double b = static_cast<long double>(alpha) / static_cast<long double>(marginalSize);
  const long double logLevels = logl(static_cast<long double>(lastLevels));
  // Counts repeat: each distinct one is summed once.
  std::map<int64_t, long double> jointExcess, marginalExcess;
  std::map<int64_t, int64_t> marginal;
  large_prior_detail::Sum score;
  long double scale = 0.0L;
  for (const auto& [cell, count] : jointCells) {
    const auto n = static_cast<int64_t>(count);
    if (n == 0) continue;
    marginal[static_cast<int64_t>(cell) / lastLevels] += n;
    const auto known = jointExcess.find(n);
    const long double term =
        known != jointExcess.end() ? known->second : (jointExcess[n] = excess(n, a));
    score.add(term);
    scale += term;
  }
  for (const auto& [block, m] : marginal) {
    const auto known = marginalExcess.find(m);
    const long double term =
        (known != marginalExcess.end() ? known->second : (marginalExcess[m] = excess(m, b))) +
        static_cast<long double>(m) * logLevels;
    score.add(-term);
    scale += term;
  }
  LargePriorScore result;
  result.score = static_cast<double>(score.value());
  result.bound = static_cast<double>(static_cast<long double>(kLargePriorBoundUnits) *
                                     std::numeric_limits<double>::epsilon() * scale);
  return result;
}

}  // namespace tarnlow::reference
