// The platform's log-gamma as the score uses it: its values at the hard
// arguments (subnormal, huge, near the zeros at 1 and 2 and near the poles)
// against ln|Gamma(x)| computed to 400 bits (mpmath) and rounded to double,
// and the exact values the score relies on (+inf at the poles and at either
// infinity, NaN for NaN).
#include "score/log_gamma.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tarnlow::score {
namespace {

int64_t ordered(double x) {
  int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits < 0 ? std::numeric_limits<int64_t>::min() - bits : bits;
}

struct Value {
  double x;
  double lnGamma;  // correctly rounded
};

// Within 4 units in the last place; where |ln Gamma| < 1 (around the zeros at
// 1 and 2, and between them) within 2^-51 absolutely, since a maths library
// may lose relative accuracy next to a zero of the function (mingw-w64's
// form is off by up to about 4.2e-16 there).
TEST(LogGamma, HardArgumentsAreAccurate) {
  const Value values[] = {
      {0x0.0000000000001p-1022, 0x1.74385446d71c3p+9},  // 0x1p-1074, smallest subnormal
      {0x0.00000000007e8p-1022, 0x1.7069e3078e52dp+9},  // 1e-320, subnormal
      {0x0.012688b70e62bp-1022, 0x1.64e69394d9508p+9},  // 1e-310, subnormal
      {0x0.fffffffffffffp-1022,
       0x1.6232bdd7abcd2p+9},  // 0x0.fffffffffffffp-1022, largest subnormal
      {0x1.0000000000000p-1022, 0x1.6232bdd7abcd2p+9},     // 0x1p-1022, smallest normal
      {0x1.56e1fc2f8f359p-997, 0x1.5963447f87fb5p+9},      // 1e-300
      {-0x0.0000000000001p-1022, 0x1.74385446d71c3p+9},    // -0x1p-1074, negative subnormal
      {-0x0.012688b70e62bp-1022, 0x1.64e69394d9508p+9},    // -1e-310, negative subnormal
      {0x1.79ca10c924223p-67, 0x1.7069e2aa2aa5bp+5},       // 1e-20
      {0x1.0000000000000p-1, 0x1.250d048e7a1bdp-1},        // 0.5
      {0x1.8000000000000p+0, -0x1.eeb95b094c191p-4},       // 1.5
      {0x1.4000000000000p+1, 0x1.2383e809a67e8p-2},        // 2.5
      {0x1.5000000000000p+3, 0x1.be199a0f64394p+3},        // 10.5
      {0x1.9100000000000p+6, 0x1.6848d8e681f58p+8},        // 100.25
      {0x1.bb6000001ad7fp+12, 0x1.b3fa085ca7d0ap+15},      // 7094.0000001, a count plus a prior
      {0x1.86a0800000000p+16, 0x1.00a9d7726c1dep+20},      // 100000.5
      {0x1.0000000000001p+0, -0x1.2788cfc6fb617p-53},      // 1.0000000000000002, the zero at 1
      {0x1.fffffffffffffp-1, 0x1.2788cfc6fb61ap-54},       // 0.9999999999999999
      {0x1.fffffffffffffp+0, -0x1.b0ee6072093cdp-54},      // 1.9999999999999998, the zero at 2
      {0x1.0000000000001p+1, 0x1.b0ee6072093d1p-53},       // 2.0000000000000004
      {0x1.ee69989e96044p+0, -0x1.c295a1b2bac53p-6},       // 1.9312987696812494
      {0x1.2a05f20000000p+33, 0x1.9a43710f467c1p+37},      // 1e10
      {0x1.c6bf526340000p+49, 0x1.dc9d5b94e12f3p+54},      // 1e15
      {0x1.249ad2594c37dp+332, 0x1.060a2246099aep+340},    // 1e100
      {0x1.7e43c8800759cp+996, 0x1.017f38e7a1ab5p+1006},   // 1e300
      {0x1.74c4124f14eb0p+1014, 0x1.ff4324deb3e3bp+1023},  // 2.5563e305, near overflow
      {-0x1.0000000000000p-1, 0x1.43f89a3f0edd6p+0},       // -0.5
      {-0x1.4000000000000p+1, -0x1.ccbf9f5ed0f16p-5},      // -2.5
      {-0x1.fffffffffffffp-1, 0x1.25e4f7b2737fap+5},   // -0.9999999999999999, near the pole at -1
      {-0x1.0000000000001p+0, 0x1.205966f2b4f12p+5},   // -1.0000000000000002
      {-0x1.0000000000002p+1, 0x1.0fb6b4b37945bp+5},   // -2.000000000000001, near the pole at -2
      {-0x1.5500000000000p+7, -0x1.61ffcca844ad9p+9},  // -170.5
  };
  for (const Value& v : values) {
    const double got = logGamma(v.x);
    const int64_t ulps = ordered(got) - ordered(v.lnGamma);
    const bool nearZero = std::fabs(v.lnGamma) < 1.0 && std::fabs(got - v.lnGamma) <= 0x1p-51;
    EXPECT_TRUE((ulps >= -4 && ulps <= 4) || nearZero)
        << "lgamma(" << std::hexfloat << v.x << ") = " << got << ", want " << v.lnGamma << " ("
        << std::dec << ulps << " ulps)";
  }
}

TEST(LogGamma, PolesInfinitiesAndNaN) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (double pole : {0.0, -0.0, -1.0, -2.0, -171.0, -0x1p52, -1e300})
    EXPECT_EQ(logGamma(pole), kInf) << std::hexfloat << pole;
  EXPECT_EQ(logGamma(kInf), kInf);
  EXPECT_EQ(logGamma(-kInf), kInf);
  EXPECT_EQ(logGamma(std::numeric_limits<double>::max()), kInf);
  EXPECT_EQ(logGamma(2.56e305), kInf);  // just past the largest finite value
  EXPECT_TRUE(std::isnan(logGamma(std::numeric_limits<double>::quiet_NaN())));
  // Gamma(1) = Gamma(2) = 1 exactly.
  EXPECT_EQ(logGamma(1.0), 0.0);
  EXPECT_EQ(logGamma(2.0), 0.0);
}

}  // namespace
}  // namespace tarnlow::score
