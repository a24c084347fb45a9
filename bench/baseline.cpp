/*
 * Scores one data set with two heap tables. evaluate turns each observation into a cell index and
 * counts it in a joint table, sums that table over the last variable into a marginal one, then
 * combines the log-gammas of both. On rejected input or a failed allocation it frees what it holds
 * and returns a quiet NaN, which baselineLogMargLik stores like any other score.
 */
#include "baseline.hpp"

#include <math.h>  // lgamma_r

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace tarnlow::bench {
namespace {

// The sign goes to a local, not to the global signgam that plain lgamma writes.
double logGamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

// Validation as cheap as the library's: sizes once, one unsigned compare per
// code, so that the timings compare the evaluations and not the checks.
double evaluate(const int32_t* data, const int32_t* numObsAt, const int32_t* numVarsAt,
                const int32_t* numLevels, const double* alphaAt) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();
  if (numObsAt == nullptr || numVarsAt == nullptr || numLevels == nullptr || alphaAt == nullptr)
    return kNaN;
  const int32_t numObs = *numObsAt;
  const int32_t numVars = *numVarsAt;
  const double alpha = *alphaAt;
  if (numVars < 1 || numObs < 0 || int64_t{numObs} * numVars > kMaxSize) return kNaN;
  if (numObs > 0 && data == nullptr) return kNaN;
  // Written as a negated range so that a NaN alpha, which fails both compares, is rejected along
  // with zero, negatives and infinity.
  if (!(alpha > 0.0 && alpha <= std::numeric_limits<double>::max())) return kNaN;
  int64_t product = 1;
  for (int32_t v = 0; v < numVars; ++v) {
    if (numLevels[v] < 1) return kNaN;
    product *= numLevels[v];
    // Testing after each factor keeps the 64-bit product from overflowing: both operands are below
    // 2^31.
    if (product > kMaxSize) return kNaN;
  }
  const auto jointSize = static_cast<int32_t>(product);
  const int32_t lastLevels = numLevels[numVars - 1];
  const int32_t marginalSize = jointSize / lastLevels;

  auto* joint = static_cast<int32_t*>(std::calloc(std::size_t(jointSize), sizeof(int32_t)));
  if (joint == nullptr) return kNaN;
  for (int32_t i = 0; i < numObs; ++i) {
    const int32_t* row = data + std::ptrdiff_t{i} * numVars;
    int64_t index = 0;
    for (int32_t v = 0; v < numVars; ++v) {
      // A negative code wraps to a large unsigned value, so this one compare catches both ends of
      // the range.
      if (static_cast<uint32_t>(row[v]) >= static_cast<uint32_t>(numLevels[v])) {
        std::free(joint);
        return kNaN;
      }
      // Mixed radix with the last variable fastest: levels 2, 3, 4 and codes 1, 2, 3 give (1 * 3 +
      // 2) * 4 + 3 = 23, the last of 24 cells. The marginal loop relies on this, since cells that
      // differ only in the last variable are adjacent.
      index = index * numLevels[v] + row[v];
    }
    ++joint[index];
  }

  auto* marginal = static_cast<int32_t*>(std::calloc(std::size_t(marginalSize), sizeof(int32_t)));
  if (marginal == nullptr) {
    std::free(joint);
    return kNaN;
  }
  for (int32_t j = 0; j < marginalSize; ++j)
    for (int32_t l = 0; l < lastLevels; ++l)
      marginal[j] += joint[std::ptrdiff_t{j} * lastLevels + l];

  const double a = alpha / static_cast<double>(jointSize);
  double s1 = 0.0;
  for (int32_t i = 0; i < jointSize; ++i) s1 += logGamma(static_cast<double>(joint[i]) + a);
  const double b = alpha / static_cast<double>(marginalSize);
  double s2 = 0.0;
  for (int32_t j = 0; j < marginalSize; ++j) s2 += logGamma(static_cast<double>(marginal[j]) + b);
  std::free(marginal);
  std::free(joint);
  return ((s1 - logGamma(a) * static_cast<double>(jointSize)) +
          logGamma(b) * static_cast<double>(marginalSize)) -
         s2;
}

}  // namespace

void baselineLogMargLik(const int32_t* data, const int32_t* numObs, const int32_t* numVars,
                        const int32_t* numLevels, const double* alpha, double* logMargLik) {
  if (logMargLik == nullptr) return;
  const double score = evaluate(data, numObs, numVars, numLevels, alpha);
  *logMargLik = score;
}

}  // namespace tarnlow::bench
