// lgamma(n + a) - lgamma(a) for a count n and a large prior a, evaluated as
// one quantity rather than as the difference of two values near a ln a,
// which loses about log10(a ln a / n) digits.
#pragma once

#include <math.h>

#include <cstdint>

namespace tarnlow::score {

// The smallest prior that logGammaRatioExcess is made for: its asymptotic
// series for ln Gamma is truncated after the term in z^-7, whose successor is
// below 5e-20 from z = 64 on.
inline constexpr double kLogGammaRatioMinPrior = 64.0;

namespace log_gamma_ratio_detail {

// Counts up to this take the direct sum of their n - 1 logarithms.
inline constexpr uint32_t kDirectCounts = 8;
// Terms of the series in t below: t <= 1/3, and the first one left out is
// below 2^-57 of the sum.
inline constexpr int kSeriesTerms = 33;

// The asymptotic part of ln Gamma(z), ln Gamma(z) - (z - 1/2) ln z + z -
// ln(2 pi) / 2, through z^-7.
inline double stirlingTail(double z) noexcept {
  const double r = 1.0 / z;
  const double r2 = r * r;
  return r * (1.0 / 12 - r2 * (1.0 / 360 - r2 * (1.0 / 1260 - r2 * (1.0 / 1680))));
}

// a g(n / a), with g(x) = (1 + x) ln(1 + x) - x. Below x = 1 from the series
// g(x) = 2 t^2 / (1 - t) (1 + t/3 + t^2/3 + t^3/5 + t^4/5 + ...) in
// t = x / (2 + x), whose terms are all positive (the direct form loses a
// factor 1 / x of its digits to cancellation there); from x = 1 on, where it
// loses at most a factor 3.6, the direct form.
inline double priorTimesG(double count, double a) noexcept {
  const double x = count / a;
  if (x >= 1.0) return a * ((1.0 + x) * log1p(x) - x);
  const double t = x / (2.0 + x);
  double series = 0.0;
  for (int k = kSeriesTerms - 1; k >= 0; --k)
    series = series * t + 1.0 / static_cast<double>(2 * ((k + 1) / 2) + 1);
  // a t is about n / 2: the product stays normal even for the largest a.
  return 2.0 * (a * t) * t * series / (1.0 - t);
}

}  // namespace log_gamma_ratio_detail

// ln of the product of (1 + k / a) for k = 0 ... n - 1, which is
// lgamma(n + a) - lgamma(a) - n ln a: at least 0, and 0 for n <= 1.
//
// @pre a >= kLogGammaRatioMinPrior and finite.
//
// Up to kDirectCounts, the sum of log1p(k / a); above, from the asymptotic
// series of ln Gamma at a and at n + a:
//   a g(n / a) - log1p(n / a) / 2 + tail(n + a) - tail(a),
// where the first two terms cancel by at most a factor n / (n - 1) and the
// tails are below 1 / (12 a). The relative error is a few units in the last
// place (tests/log_gamma_ratio_test.cpp measures it against 50-digit values).
inline double logGammaRatioExcess(uint32_t n, double a) noexcept {
  using namespace log_gamma_ratio_detail;
  if (n <= kDirectCounts) {
    double sum = 0.0;
    for (uint32_t k = 1; k < n; ++k) sum += log1p(static_cast<double>(k) / a);
    return sum;
  }
  const double count = static_cast<double>(n);
  const double x = count / a;
  return (priorTimesG(count, a) - 0.5 * log1p(x)) + (stirlingTail(a + count) - stirlingTail(a));
}

// lgamma(n + a) - lgamma(a), the log of the rising factorial a (a + 1) ...
// (a + n - 1), with the precondition of logGammaRatioExcess.
inline double logGammaRatio(uint32_t n, double a) noexcept {
  return static_cast<double>(n) * log(a) + logGammaRatioExcess(n, a);
}

}  // namespace tarnlow::score
