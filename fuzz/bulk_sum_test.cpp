// The reference's bulk additions against one addition at a time, on runs
// longer than the fuzz targets check them on: both signs, sums crossing
// zero and binades, terms that tie at some binade, and fixed points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "../tests/bits_of.hpp"
#include "plain_reference.hpp"
#include "score/log_gamma.hpp"

namespace tarnlow::fuzz {
namespace {

double emptyCellTerm(double alpha, double cells) { return score::logGamma(alpha / cells); }

struct Repeat {
  double start, term;
  int64_t count;
};

class BulkSum : public testing::TestWithParam<Repeat> {};

TEST_P(BulkSum, SameBitsAsOneByOne) {
  const Repeat run = GetParam();
  EXPECT_EQ(bitsOf(addInBulk(run.start, run.term, run.count)),
            bitsOf(addOneByOne(run.start, run.term, run.count)))
      << "start " << run.start << " term " << run.term << " count " << run.count;
}

INSTANTIATE_TEST_SUITE_P(Runs, BulkSum,
                         testing::Values(
                             // Empty-cell terms of tables of 2^26 cells, positive and negative.
                             Repeat{0.0, emptyCellTerm(1e-3, 0x1p26), int64_t{1} << 26},
                             Repeat{0.0, emptyCellTerm(1e3, 0x1p26), int64_t{1} << 26},
                             Repeat{0.0, emptyCellTerm(1e8, 0x1p26), int64_t{1} << 26},
                             // Starting where occupied cells left the sum, crossing zero.
                             Repeat{-1e6, 0.0625 + 0x1p-40, 40000000},
                             Repeat{3.5e5, -0.01171875, 50000000},
                             // Terms that are exact halves of a binade's spacing: ties.
                             Repeat{0.0, 0.75, 30000000}, Repeat{1.0, 3.0 * 0x1p-30, 20000000},
                             Repeat{-0.0, -5.0 * 0x1p-20, 20000000},
                             // A term too small to move the sum; infinities and NaN.
                             Repeat{1e20, 1.0, 1000}, Repeat{0.0, INFINITY, 10},
                             Repeat{INFINITY, -INFINITY, 10}, Repeat{0.0, NAN, 10},
                             // Subnormal sums.
                             Repeat{0.0, 0x1p-1070, 100000},
                             Repeat{-0x1p-1020, 0x1p-1074, 100000}));

}  // namespace
}  // namespace tarnlow::fuzz
