// The score's two paths on the same input, through the internal entry that
// forces one: the dense path (a count table) and the sparse path (sorted cell
// indices) store the same bits in both regimes, and NaN on a bad code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "reference.hpp"
#include "score/columns.hpp"
#include "score/log_marg_lik.hpp"
#include "support.hpp"
#include "tables/cell_index.hpp"
#include "tables/small_counts.hpp"

namespace tarnlow::test {
namespace {

using score::Path;

double scoreBy(Path path, const std::vector<int32_t>& data, const std::vector<int32_t>& levels,
               double alpha) {
  const auto numVars = static_cast<int32_t>(levels.size());
  const int32_t numObs = static_cast<int32_t>(data.size()) / numVars;
  return score::logMargLik(data.data(), &numObs, &numVars, levels.data(), &alpha, path);
}

// Codes whose rows repeat now and then, so that some cells hold many.
std::vector<int32_t> codesFor(std::mt19937& rng, const std::vector<int32_t>& levels,
                              uint32_t numObs) {
  std::vector<int32_t> data;
  for (uint32_t i = 0; i < numObs; ++i) {
    if (i > 0 && rng() % 4 == 0) {
      const std::size_t from = levels.size() * (rng() % i);
      for (std::size_t v = 0; v < levels.size(); ++v) data.push_back(data[from + v]);
      continue;
    }
    for (int32_t l : levels) data.push_back(static_cast<int32_t>(rng() % uint32_t(l)));
  }
  return data;
}

TEST(ScorePaths, DenseAndSparseStoreTheSameBits) {
  struct Shape {
    std::vector<int32_t> levels;
    uint32_t numObs;
  };
  // At the threshold (2^20 cells, the defined order) and above it, with
  // observations so few that sparse is chosen and so many that dense is;
  // one variable (a single marginal cell) and a last variable of one level;
  // tables of a few cells. Priors of both regimes of alpha / K: 1e9 is above
  // 512 per cell on up to 2^20 cells, 1e300 everywhere.
  const std::vector<Shape> shapes = {{{1024, 1024}, 100},
                                     {{1024, 1024}, 70000},
                                     {{2, 3, 174763}, 100},
                                     {{2, 3, 174763}, 70000},
                                     {{1 << 21}, 3000},
                                     {{4096, 512, 1}, 200000},
                                     {{8, 8, 8, 8, 8, 8, 8}, 150000},
                                     {{3, 5, 7, 11, 13, 17, 19}, 20000},
                                     {{2}, 70000},
                                     {{2, 3}, 4133},
                                     {{4, 4}, 9001}};
  std::mt19937 rng(37);
  for (const Shape& shape : shapes) {
    for (double alpha : {1e-3, 1.0, 1e3, 1e9, 1e300}) {
      const std::vector<int32_t> data = codesFor(rng, shape.levels, shape.numObs);
      const double dense = scoreBy(Path::kDense, data, shape.levels, alpha);
      EXPECT_EQ(bitsOf(dense), bitsOf(scoreBy(Path::kSparse, data, shape.levels, alpha)))
          << shape.levels.size() << " variables, " << shape.numObs << " observations, alpha "
          << alpha;
      EXPECT_EQ(bitsOf(dense), bitsOf(scoreBy(Path::kChosen, data, shape.levels, alpha)));
      EXPECT_TRUE(std::isfinite(dense));
    }
  }
}

// No observations score exactly +0 on every path and entry, in every regime:
// the defined order's sums over empty cells alone would leave a residue of
// either sign (above 0 at 10^6 cells and alpha 5e8, or at alpha 1e-300).
TEST(ScorePaths, NoObservationsScoreExactlyZeroEverywhere) {
  const std::vector<std::vector<int32_t>> shapes = {
      {2}, {4, 3, 5}, {100, 100, 100}, {1000, 1000}, {1024, 1024}, {2, 3, 174763}, {3, 1}};
  for (const auto& levels : shapes)
    for (double alpha : {1e-300, 1e-3, 1.0, 5e8, 1e300}) {
      for (Path path : {Path::kDense, Path::kSparse, Path::kChosen})
        EXPECT_EQ(bitsOf(scoreBy(path, {}, levels, alpha)), bitsOf(0.0))
            << levels.size() << " variables, alpha " << alpha;
      std::vector<score::CodeColumn> columns;
      for (int32_t l : levels) columns.push_back({nullptr, 4, 0, l});
      const score::ColumnScore fromColumns =
          score::logMargLikColumns(columns.data(), static_cast<int32_t>(columns.size()), 0, alpha);
      EXPECT_EQ(fromColumns.fault, score::ColumnFault::kNone);
      EXPECT_EQ(bitsOf(fromColumns.score), bitsOf(0.0));
    }
  // The largest table, on the path the call chooses (dense would take 8 GB).
  EXPECT_EQ(bitsOf(scoreBy(Path::kChosen, {}, {2147483647}, 5e8)), bitsOf(0.0));
  // A count table of zeros, summed with and without the caller's terms.
  const std::vector<uint32_t> zeros(1000 * 1000, 0);
  for (double alpha : {1e-300, 5e8}) {
    EXPECT_EQ(bitsOf(score::logMargLikOfCounts(zeros.data(), 0, 1000 * 1000, 1000, alpha)),
              bitsOf(0.0));
  }
}

TEST(ScorePaths, DenseSumsWhereSomeCountsOutgrowTheTermCache) {
  // The dense pass looks terms up unchecked over stretches of whole blocks
  // whose counts are all small, and falls back to the checked loop from the
  // first stretch that holds a large count or block count. `heavy` rows in
  // the table's last block, spread over its first three cells: 150 give
  // cells of 50 and a block count of 150, 400 cells of more than 128. A last
  // variable of 5000 levels makes blocks longer than a stretch.
  const std::vector<std::vector<int32_t>> shapes = {{3, 6000, 3}, {64, 64, 2}, {2, 5000}};
  std::mt19937 rng(43);
  for (const std::vector<int32_t>& levels : shapes) {
    for (uint32_t heavy : {0u, 150u, 400u}) {
      std::vector<int32_t> data;
      for (uint32_t i = 0; i < 15000; ++i)
        for (int32_t l : levels) data.push_back(static_cast<int32_t>(rng() % uint32_t(l)));
      for (uint32_t i = 0; i < heavy; ++i) {
        for (std::size_t v = 0; v + 1 < levels.size(); ++v) data.push_back(levels[v] - 1);
        data.push_back(static_cast<int32_t>(i % 3 % uint32_t(levels.back())));
      }
      const double dense = scoreBy(Path::kDense, data, levels, 1.0);
      EXPECT_EQ(bitsOf(dense), bitsOf(scoreBy(Path::kSparse, data, levels, 1.0)))
          << levels.size() << " variables, " << heavy << " rows in the last block";
      EXPECT_TRUE(std::isfinite(dense));
    }
  }
}

TEST(ScorePaths, BadCodeAboveTheThresholdStoresNaNOnBothPaths) {
  const std::vector<int32_t> levels = {2, 3, 174763};
  std::mt19937 rng(41);
  const std::vector<int32_t> valid = codesFor(rng, levels, 70000);
  for (std::size_t at : {std::size_t{0}, valid.size() / 2 + 2, valid.size() - 1}) {
    for (int32_t bad : {-1, levels[at % 3], std::numeric_limits<int32_t>::min()}) {
      std::vector<int32_t> data = valid;
      data[at] = bad;
      for (Path path : {Path::kDense, Path::kSparse})
        EXPECT_TRUE(std::isnan(scoreBy(path, data, levels, 1.0))) << "code " << bad << " at " << at;
    }
  }
}

// Each way of counting a table, chosen by its cost on a shape where it
// should win (so that a change of the thresholds cannot leave a way
// unreached unnoticed) and forced alone: the bits of the plain evaluation
// in the defined order, and the call says which way counted.
struct CountingCase {
  const char* name;
  score::CountingWay way;
  bool forced;
  std::vector<int32_t> levels;
  uint32_t numObs;
};

class CountingWays : public testing::TestWithParam<CountingCase> {};

TEST_P(CountingWays, CountAndStoreThePlainBits) {
  const CountingCase& c = GetParam();
  using score::CountingWay;
  if ((c.way == CountingWay::kComparesAvx2 && !tables::haveAvx2()) ||
      (c.way == CountingWay::kBitPlanesAvx512 && !tables::haveAvx512BitPlanes()))
    GTEST_SKIP() << "the processor (or a portable build) has no kernel for " << c.name;
  std::mt19937 rng(41);
  const std::vector<int32_t> data = codesFor(rng, c.levels, c.numObs);
  const auto numVars = static_cast<int32_t>(c.levels.size());
  const auto numObs = static_cast<int32_t>(c.numObs);
  const double alpha = 1.0;
  CountingWay counted = CountingWay::kChosen;
  const double score =
      score::logMargLikCounting(data.data(), &numObs, &numVars, c.levels.data(), &alpha,
                                c.forced ? c.way : CountingWay::kChosen, &counted);
  EXPECT_EQ(counted, c.way) << c.name << ": another way counted";
  EXPECT_EQ(bitsOf(score),
            bitsOf(reference::denseScore(data.data(), numObs, numVars, c.levels.data(), alpha)))
      << c.name;
}

using score::CountingWay;
INSTANTIATE_TEST_SUITE_P(
    Ways, CountingWays,
    testing::Values(
        // 1600 cells, too many for four copies on the stack.
        CountingCase{"increments_chosen", CountingWay::kIncrements, false, {40, 40}, 1000},
        // 200 cells in four copies, above what the bit planes take.
        CountingCase{"copies_chosen", CountingWay::kCopies, false, {10, 20}, 1000},
        // Fewer rows than the general path pays for: counted as they are
        // read, in packed bytes up to 16 cells, by increments beyond.
        CountingCase{"increments_few_rows_packed", CountingWay::kIncrements, false, {2, 2}, 10},
        CountingCase{"increments_few_rows", CountingWay::kIncrements, false, {3, 7}, 31},
        // Too few observations to ask for the processor's features.
        CountingCase{"compares_portable_chosen", CountingWay::kComparesPortable, false, {2, 3}, 50},
        // Below the bit planes' first table.
        CountingCase{"compares_avx2_chosen", CountingWay::kComparesAvx2, false, {3, 3}, 1000},
        CountingCase{"bit_planes_chosen", CountingWay::kBitPlanesAvx512, false, {8, 8}, 1000},
        // More than 16 cells per observation.
        CountingCase{"sorted_chosen", CountingWay::kSorted, false, {1024, 1024}, 100},
        // 16 cells, which every way can count.
        CountingCase{"increments_forced", CountingWay::kIncrements, true, {4, 4}, 3000},
        CountingCase{"copies_forced", CountingWay::kCopies, true, {4, 4}, 3000},
        CountingCase{
            "compares_portable_forced", CountingWay::kComparesPortable, true, {4, 4}, 3000},
        CountingCase{"compares_avx2_forced", CountingWay::kComparesAvx2, true, {4, 4}, 3000},
        CountingCase{"bit_planes_forced", CountingWay::kBitPlanesAvx512, true, {4, 4}, 3000},
        CountingCase{"sorted_forced", CountingWay::kSorted, true, {4, 4}, 3000}),
    [](const testing::TestParamInfo<CountingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnlow::test
