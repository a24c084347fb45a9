// addRepeated against the plain loop it stands for: every bit, on hand-picked
// edge cases and on a large random sample across signs and magnitudes.
#include "score/repeated_sum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support.hpp"

namespace tarnlow::test {
namespace {

using score::addRepeated;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kMax = DBL_MAX;

double plainRepeated(double sum, double term, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) sum = sum + term;
  return sum;
}

// Bits equal; any NaN matches any NaN, since the plain loop fixes no payload.
bool sameResult(double a, double b) {
  return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

struct Additions {
  double sum, term;
  uint64_t count;
};

std::string describe(const Additions& r) {
  char text[128];
  std::snprintf(text, sizeof text, "sum %a term %a count %llu", r.sum, r.term,
                static_cast<unsigned long long>(r.count));
  return text;
}

TEST(RepeatedSum, EdgeCasesMatchThePlainLoop) {
  const double u1 = std::ldexp(1.0, -52);  // the unit of [1, 2)
  const double uMax = std::ldexp(1.0, 971);
  const std::vector<Additions> runs = {
      {1.5, 2.0, 0},
      {1.0, 0.0, 10},
      {-0.0, 0.0, 3},  // -0 + +0 is +0
      {-0.0, -0.0, 3},
      {0.0, -0.0, 3},
      // Half-way terms: even sums stay, odd ones settle after one step.
      {1.0, u1 / 2, 1000},
      {1.0 + u1, u1 / 2, 1000},
      {1.0, 1.5 * u1, 1000000},
      {1.0 + u1, 1.5 * u1, 1000000},
      {1.0 + u1, -2.5 * u1, 1000000},
      {-1.0 - u1, 0.5 * u1 * 3, 1000000},
      {1.0, 0.75 * u1, 1000000},
      // Crossing powers of two upwards and downwards, and zero.
      {1.0, 0.1, 1000000},
      {2.0 - u1, u1, 10},
      {2.0, -u1, 10},
      {-1.0e6, 1.1, 2000000},
      {1.0e6, -0.3, 10000000},
      {0.0, 1.0 / 3.0, 1000000},
      {-20.75, 20.75, 3},
      {5.0, -20.75, 1000},
      // Subnormal sums and terms: one unit below 2^-1021, exact arithmetic.
      {kTiny, kTiny, 1000000},
      {-5 * kTiny, 2 * kTiny, 100},
      {DBL_MIN - 3 * kTiny, kTiny, 100},
      {DBL_MIN * 2, -kTiny, 1000000},
      {0.0, DBL_MIN / 3, 100000},
      // The top binade and overflow to infinity, half-way included.
      {kMax - 1000 * uMax, uMax, 2000},
      {kMax, uMax / 2, 5},
      {kMax, uMax * 0.49, 5},
      {-kMax, -uMax, 3},
      {kMax / 2, kMax / 7, 100},
      {-kMax, kMax / 3, 1000},
      // Terms too small to move the sum, and huge terms.
      {1.0e300, 1.0, 1000000},
      {1.0, 1.0e300, 1000},
      {1.0, -1.0e-300, 1000000},
      // Non-finite terms and sums.
      {1.0, kInf, 5},
      {1.0, -kInf, 5},
      {kInf, -kInf, 3},
      {-kInf, 1.0, 10},
      {kInf, kNaN, 2},
      {1.0, kNaN, 4},
      {kNaN, 1.0, 4},
      {kMax, kMax, 3},
  };
  for (const Additions& r : runs)
    EXPECT_TRUE(
        sameResult(addRepeated(r.sum, r.term, r.count), plainRepeated(r.sum, r.term, r.count)))
        << describe(r) << ": got " << addRepeated(r.sum, r.term, r.count);
}

// Counts that no plain loop could run, with results known exactly: integer
// sums are exact up to 2^53, where a half-way step rounds back to even.
TEST(RepeatedSum, HugeCountsReachTheirExactFixedPoints) {
  const double twoTo53 = std::ldexp(1.0, 53);
  EXPECT_EQ(addRepeated(0.0, 1.0, uint64_t{1} << 40), std::ldexp(1.0, 40));
  EXPECT_EQ(addRepeated(0.0, 1.0, uint64_t{1} << 60), twoTo53);
  EXPECT_EQ(addRepeated(0.0, 1.0, std::numeric_limits<uint64_t>::max()), twoTo53);
  EXPECT_EQ(addRepeated(0.0, 0.5, uint64_t{1} << 60), std::ldexp(1.0, 52));
  EXPECT_EQ(addRepeated(-twoTo53, 1.0, uint64_t{1} << 53), 0.0);
  EXPECT_EQ(addRepeated(-twoTo53, 1.0, uint64_t{1} << 60), twoTo53);
  EXPECT_EQ(addRepeated(0.0, -4.0, uint64_t{1} << 62), -std::ldexp(1.0, 55));
  EXPECT_EQ(bitsOf(addRepeated(-0.0, 0.0, uint64_t{1} << 62)), bitsOf(0.0));
  // 2147483647 additions of one term, as the emptiest table asks for.
  EXPECT_EQ(addRepeated(0.0, 3.0, 2147483647), 3.0 * 2147483647.0);
}

#if defined(__OPTIMIZE__)
constexpr int kRandomRuns = 1000000;
#else
constexpr int kRandomRuns = 100000;  // unoptimised, sanitised builds
#endif

// A double with a random significand and the given exponent and sign;
// exponents below the normal range give subnormals.
double randomDouble(std::mt19937_64& rng, int exponent) {
  const double significand = 1.0 + static_cast<double>(rng() >> 12) * 0x1p-52;
  const double x = std::ldexp(significand, exponent);
  return (rng() & 1) != 0 ? -x : x;
}

Additions randomRun(std::mt19937_64& rng) {
  Additions r{};
  // Sums mostly of moderate size, a quarter anywhere in the double range.
  const int sumExponent =
      rng() % 4 == 0 ? static_cast<int>(rng() % 2099) - 1076 : static_cast<int>(rng() % 160) - 80;
  r.sum = randomDouble(rng, sumExponent);
  switch (rng() % 16) {
    case 0:
    case 1:
    case 2:
    case 3: {
      // Up to 2^20 units above or below a power of two, so that short runs
      // of small increments cross it.
      const int edgeExponent = std::clamp(sumExponent, -1022, 1023);
      const double unit = std::ldexp(1.0, std::max(edgeExponent - 52, -1074));
      const double units = static_cast<double>(rng() % (uint64_t{1} << (rng() % 21)));
      const double edge = std::ldexp(1.0, edgeExponent);
      r.sum =
          std::copysign((rng() & 1) != 0 ? edge + units * unit : edge - units * unit / 2, r.sum);
      break;
    }
    case 4:
      r.sum = (rng() & 1) != 0 ? 0.0 : -0.0;
      break;
    default:
      break;
  }
  // Terms from far below half a unit of the sum to a few times the sum:
  // fixed points, slow and fast drifts, crossings of zero.
  const int termExponent = std::max(sumExponent, -1074) + static_cast<int>(rng() % 66) - 58;
  r.term = randomDouble(rng, termExponent);
  const int unitExponent = std::max(std::ilogb(r.sum == 0.0 ? 1.0 : r.sum) - 52, -1074);
  switch (rng() % 16) {
    case 0:
    case 1:
    case 2:
    case 3: {
      // An odd number of half units of the sum: ties at every step.
      const double halfUnits = static_cast<double>(2 * (rng() % 64) + 1);
      r.term = std::copysign(halfUnits * std::ldexp(1.0, unitExponent - 1), r.term);
      if (unitExponent - 1 < -1074) r.term = std::copysign(kTiny, r.term);
      break;
    }
    case 4:
    case 5:
    case 6:
    case 7:
      // A few quarter units: small increments, half-way or not.
      r.term = std::copysign(
          static_cast<double>(1 + rng() % 64) * std::ldexp(1.0, unitExponent - 2), r.term);
      if (unitExponent - 2 < -1074) r.term = std::copysign(kTiny, r.term);
      break;
    case 8:
      r.term = (rng() & 1) != 0 ? kInf : -kInf;
      break;
    case 9:
      if (rng() % 4 == 0) r.term = kNaN;
      break;
    default:
      break;
  }
  // Counts mostly short, some up to a million.
  const int countBits = rng() % 100 == 0 ? 20 : (rng() % 10 == 0 ? 16 : 10);
  r.count = rng() % (uint64_t{1} << (rng() % static_cast<uint64_t>(countBits + 1)));
  return r;
}

TEST(RepeatedSum, RandomRunsMatchThePlainLoop) {
  std::mt19937_64 rng(20261220);
  int mismatches = 0;
  for (int run = 0; run < kRandomRuns; ++run) {
    const Additions r = randomRun(rng);
    const double fast = addRepeated(r.sum, r.term, r.count);
    const double plain = plainRepeated(r.sum, r.term, r.count);
    if (!sameResult(fast, plain) && ++mismatches <= 10)
      ADD_FAILURE() << "run " << run << ": " << describe(r) << ": got " << fast << ", plain "
                    << plain;
  }
  EXPECT_EQ(mismatches, 0) << "of " << kRandomRuns << " runs";
}

}  // namespace
}  // namespace tarnlow::test
