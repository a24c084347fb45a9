// lgamma(n + a) - lgamma(a) for large priors (score/log_gamma_ratio.hpp)
// against values computed with 50-digit arithmetic
// (tests/reference/make_log_gamma_ratio_reference.py): counts from 0 to
// 2^31 - 1, priors from 64 to the largest double, both sides of each of the
// routine's hand-overs.
#include "score/log_gamma_ratio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace tarnlow::score {
namespace {

struct Value {
  uint32_t n;
  double a;
  double excess;  // lgamma(n + a) - lgamma(a) - n ln a, correctly rounded
};

std::vector<Value> loadValues() {
  std::ifstream in(TARNLOW_LOG_GAMMA_RATIO_VALUES);
  std::vector<Value> values;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Value v{};
    std::string a, excess;
    fields >> v.n >> a >> excess;
    if (!fields) break;
    v.a = std::strtod(a.c_str(), nullptr);
    v.excess = std::strtod(excess.c_str(), nullptr);
    values.push_back(v);
  }
  return values;
}

constexpr double kUnit = std::numeric_limits<double>::epsilon();  // 2^-52

// The excess within 6 units (2^-52) of its own magnitude, as the header's
// bound takes it: measured at most 3.3 units with glibc (n / a near 1, where
// the series hands over to the direct form, and where either loses about a
// factor 3 to cancellation), 1 for the direct sums; counts of 0 and 1 give
// exactly 0.
TEST(LogGammaRatio, ExcessAgreesWithHighPrecisionValues) {
  const std::vector<Value> values = loadValues();
  ASSERT_GT(values.size(), 700u) << "cannot read " << TARNLOW_LOG_GAMMA_RATIO_VALUES;
  for (const Value& v : values) {
    const double excess = logGammaRatioExcess(v.n, v.a);
    if (v.n <= 1) {
      EXPECT_EQ(excess, 0.0) << "n " << v.n << ", a " << v.a;
      continue;
    }
    EXPECT_LE(std::fabs(excess - v.excess), 6 * kUnit * v.excess)
        << "n " << v.n << ", a " << v.a << ": " << excess << " vs " << v.excess << ", "
        << std::fabs(excess - v.excess) / (kUnit * v.excess) << " units";
  }
}

// The whole ratio, n ln a + excess, within 2 units of its magnitude: the
// excess is far smaller than n ln a wherever n is small against a.
TEST(LogGammaRatio, RatioAgreesWithHighPrecisionValues) {
  for (const Value& v : loadValues()) {
    // n ln a in long double, exact enough beside a 2-unit tolerance.
    const long double exact =
        static_cast<long double>(v.n) * std::log(static_cast<long double>(v.a)) +
        static_cast<long double>(v.excess);
    const double ratio = logGammaRatio(v.n, v.a);
    EXPECT_LE(std::fabs(static_cast<long double>(ratio) - exact),
              2 * kUnit * std::fabs(exact) + std::numeric_limits<double>::denorm_min())
        << "n " << v.n << ", a " << v.a << ": " << ratio << " vs " << static_cast<double>(exact);
  }
}

}  // namespace
}  // namespace tarnlow::score
