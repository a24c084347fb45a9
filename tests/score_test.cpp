// findLogMargLik: known scores, invariants, and NaN on broken contracts.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"
#include "tarnlow.h"

namespace tarnlow::test {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Half a unit in the twelfth significant digit of `reference`.
double twelveDigits(double reference) {
  return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(reference))) - 11.0);
}

struct KnownScore {
  std::string name;
  std::vector<int32_t> numLevels;
  std::vector<int32_t> data;
  double alpha;
  std::vector<int32_t> joint;
  std::vector<int32_t> marginal;
  double score;
};

class KnownScoreTest : public testing::TestWithParam<KnownScore> {};

TEST_P(KnownScoreTest, TablesAndScoreMatch) {
  const KnownScore& c = GetParam();
  const auto numVars = static_cast<int32_t>(c.numLevels.size());
  const auto jointSize = static_cast<int32_t>(c.joint.size());
  const std::vector<int32_t> joint = tabulated(c.data, numVars, c.numLevels, jointSize);
  EXPECT_EQ(joint, c.joint);
  std::vector<int32_t> marginal(c.marginal.size(), 0);
  collapse(joint.data(), jointSize, marginal.data(), c.numLevels.back());
  EXPECT_EQ(marginal, c.marginal);
  EXPECT_NEAR(scoreOf(c.data, c.numLevels, c.alpha), c.score, twelveDigits(c.score));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KnownScoreTest,
    testing::Values(KnownScore{"WorkedExample",
                               {2, 2},
                               {0, 0, 0, 1, 1, 1, 1, 1},
                               1.0,
                               {1, 1, 0, 2},
                               {2, 2},
                               -3.36037538714},
                    KnownScore{
                        "OneVariable", {3}, {0, 2, 2, 1, 2}, 1.0, {1, 1, 3}, {5}, -6.94834867595},
                    KnownScore{"TwoByThree",
                               {2, 3},
                               {0, 0, 0, 1, 0, 1, 1, 2, 1, 2, 1, 0},
                               1.0,
                               {1, 2, 0, 1, 0, 2},
                               {3, 3},
                               -8.11595383610},
                    KnownScore{"ThreeByTwo",
                               {3, 2},
                               {0, 1, 0, 1, 1, 0, 2, 1, 2, 1, 2, 0, 1, 1},
                               2.5,
                               {0, 2, 1, 1, 1, 2},
                               {2, 2, 3},
                               -5.99362691339},
                    KnownScore{"ThreeBinary",
                               {2, 2, 2},
                               {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0},
                               4.0,
                               {1, 1, 1, 0, 0, 0, 0, 2},
                               {2, 1, 0, 2},
                               -3.75341797525},
                    KnownScore{"OneObservation", {2}, {1}, 1.0, {0, 1}, {1}, -0.693147180560}),
    [](const auto& info) { return info.param.name; });

TEST(Score, NoObservationsScoresZero) {
  // Exactly 0, with no residue of the sums over empty cells (every path and
  // regime: ScorePaths.NoObservationsScoreExactlyZeroEverywhere).
  EXPECT_EQ(scoreOf({}, {2}, 1.0), 0.0);
  EXPECT_EQ(scoreOf({}, {3}, 0.7), 0.0);
  EXPECT_EQ(scoreOf({}, {2, 3}, 1.0), 0.0);
  EXPECT_EQ(scoreOf({}, {4, 3, 5}, 10.0), 0.0);

  const int32_t numObs = 0, numVars = 1;
  const int32_t levels[] = {2};
  const double alpha = 1.0;
  double score = kNaN;
  findLogMargLik(nullptr, &numObs, &numVars, levels, &alpha, &score);  // no codes to read
  EXPECT_EQ(score, 0.0);
}

TEST(Score, OneObservationScoresMinusLogOfLastLevelCount) {
  struct Case {
    std::vector<int32_t> levels;
    std::vector<int32_t> observation;
  };
  const std::vector<Case> cases = {
      {{2}, {0}}, {{3, 4}, {2, 3}}, {{2, 2, 5}, {1, 0, 4}}, {{7, 1, 3}, {6, 0, 1}}};
  for (const Case& c : cases) {
    for (double alpha : {0.01, 1.0, 50.0}) {
      EXPECT_NEAR(scoreOf(c.observation, c.levels, alpha), -std::log(double(c.levels.back())),
                  1e-12)
          << "levels " << c.levels.size() << " alpha " << alpha;
    }
  }
}

TEST(Score, LastVariableOfOneLevelScoresZero) {
  EXPECT_NEAR(scoreOf({2, 0, 0, 0, 2, 0, 1, 0}, {3, 1}, 1.0), 0.0, 1e-12);
  EXPECT_NEAR(scoreOf({1, 0, 0, 1, 1, 0, 1, 1, 0}, {2, 2, 1}, 3.0), 0.0, 1e-12);
}

TEST(Score, PermutingObservationsKeepsEveryBit) {
  std::mt19937 rng(11);
  for (int round = 0; round < 100; ++round) {
    const auto numVars = static_cast<std::size_t>(1 + rng() % 4);
    std::vector<int32_t> levels(numVars);
    for (auto& l : levels) l = 1 + static_cast<int32_t>(rng() % 5);
    std::vector<std::vector<int32_t>> rows(1 + rng() % 80);
    for (auto& row : rows)
      for (int32_t l : levels) row.push_back(static_cast<int32_t>(rng() % uint32_t(l)));
    const auto flat = [&] {
      std::vector<int32_t> data;
      for (const auto& row : rows) data.insert(data.end(), row.begin(), row.end());
      return data;
    };
    const double alpha = std::ldexp(1.0, static_cast<int>(rng() % 12) - 6);
    const double before = scoreOf(flat(), levels, alpha);
    std::shuffle(rows.begin(), rows.end(), rng);
    ASSERT_EQ(bitsOf(scoreOf(flat(), levels, alpha)), bitsOf(before)) << "round " << round;
  }
}

TEST(Score, StoresTheBitsOfTheDefinedEvaluationOrder) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    // Up to about 20000 cells, sparse and crowded alike, so that any other
    // summation order or grouping would change the last bits.
    std::vector<int32_t> levels(1 + rng() % 6);
    int32_t cells = 1;
    for (auto& l : levels) {
      l = 1 + static_cast<int32_t>(rng() % 6);
      cells *= l;
    }
    std::vector<int32_t> data;
    for (uint32_t i = 0, n = static_cast<uint32_t>(rng() % 3000); i < n; ++i)
      for (int32_t l : levels) data.push_back(static_cast<int32_t>(rng() % uint32_t(l)));
    const double alpha = std::pow(10.0, std::uniform_real_distribution<double>(-3, 3)(rng));
    ASSERT_EQ(bitsOf(scoreOf(data, levels, alpha)), bitsOf(definedOrderScore(data, levels, alpha)))
        << "round " << round << ", " << cells << " cells, alpha " << alpha;
  }
}

std::vector<int32_t> randomCodes(std::mt19937& rng, const std::vector<int32_t>& levels,
                                 uint32_t numObs) {
  std::vector<int32_t> data;
  for (uint32_t i = 0; i < numObs; ++i)
    for (int32_t l : levels) data.push_back(static_cast<int32_t>(rng() % uint32_t(l)));
  return data;
}

TEST(Score, LargeSparseTablesStoreTheBitsOfTheDefinedOrder) {
  std::mt19937 rng(17);
  for (int round = 0; round < 60; ++round) {
    // 2^10 to 2^20 cells, a handful to a few thousand observations,
    // clustered in a few cells or spread thin; alpha from 1e-3 to 1e3.
    std::vector<int32_t> levels;
    int64_t cells = 1;
    const int64_t target = int64_t{1} << (10 + rng() % 11);
    while (cells * 2 <= target) {
      const auto l = static_cast<int32_t>(std::min<int64_t>(2 + rng() % 7, target / cells));
      levels.push_back(l);
      cells *= l;
    }
    const auto numObs = static_cast<uint32_t>(rng() % 4 == 0 ? rng() % 8 : rng() % 3000);
    std::vector<int32_t> data = randomCodes(rng, levels, numObs);
    if (rng() % 3 == 0 && numObs > 0) {
      // Repeats of a few rows: counts above one, shared counts.
      for (std::size_t row = levels.size(); row < data.size(); row += levels.size())
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(levels.size() *
                                                               (rng() % 5 % (row / levels.size()))),
                    levels.size(), data.begin() + static_cast<std::ptrdiff_t>(row));
    }
    const double alpha = std::pow(10.0, std::uniform_real_distribution<double>(-3, 3)(rng));
    ASSERT_EQ(bitsOf(scoreOf(data, levels, alpha)), bitsOf(definedOrderScore(data, levels, alpha)))
        << "round " << round << ", " << cells << " cells, " << numObs << " observations, alpha "
        << alpha;
  }
}

TEST(Score, LongRunsOfSmallCountsStoreTheBitsOfTheDefinedOrder) {
  // Tables of thousands of cells holding counts of a few each, which the
  // dense pass sums a stretch of cells at a time from cached terms. Priors per
  // joint cell where lgamma is large (1e-6), near zero and negative (1,
  // 1.4616, 1.5, 2): sums that grow, shrink, cross zero and stay exactly zero.
  // Rows repeat now and then in half of the tables, for counts above one.
  // 8192 cells of 8 levels span two stretches whose counts differ, where the
  // denser tables evaluate only the terms of the counts that occur.
  const std::vector<std::vector<int32_t>> shapes = {{4, 4, 4, 4, 4, 4},
                                                    {3, 3, 3, 3, 3, 3, 3, 3, 3},
                                                    {2, 128, 256},
                                                    {8, 8, 8, 8, 8, 8},
                                                    {2, 8, 8, 8, 8}};
  std::mt19937 rng(61);
  for (const std::vector<int32_t>& levels : shapes) {
    const int64_t cells = jointSizeOf(levels);
    for (double prior : {1e-6, 0.5, 1.0, 1.4616, 1.5, 2.0, 3.0}) {
      for (int64_t numObs : {cells / 12, cells / 3, cells}) {
        for (bool repeats : {false, true}) {
          std::vector<int32_t> data = randomCodes(rng, levels, static_cast<uint32_t>(numObs));
          for (std::size_t row = 1; repeats && row < static_cast<std::size_t>(numObs); ++row)
            if (rng() % 5 == 0)
              std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(levels.size() * (row - 1)),
                          levels.size(),
                          data.begin() + static_cast<std::ptrdiff_t>(levels.size() * row));
          const double alpha = prior * static_cast<double>(cells);
          ASSERT_EQ(bitsOf(scoreOf(data, levels, alpha)),
                    bitsOf(definedOrderScore(data, levels, alpha)))
              << cells << " cells, " << numObs << " observations, prior " << prior
              << (repeats ? ", repeated rows" : "");
        }
      }
    }
  }
}

// The stored value as the header promises it: the bits of the defined
// order up to 2^20 cells, within the stated bound of an accurate value above,
// and for large priors within that regime's bound, never above 0.
void expectScoreAsPromised(const std::vector<int32_t>& data, const std::vector<int32_t>& levels,
                           double alpha) {
  const double stored = scoreOf(data, levels, alpha);
  const int64_t jointSize = jointSizeOf(levels);
  if (reference::inLargePriorRegime(alpha, jointSize)) {
    const reference::LargePriorScore large = largePriorScore(data, levels, alpha);
    EXPECT_LE(std::fabs(stored - large.score), large.bound)
        << levels.size() << " variables, " << jointSize << " cells, alpha " << alpha << ": "
        << stored << " vs " << large.score;
    EXPECT_LE(stored, 0.0);
  } else if (jointSize <= kDefinedOrderCells) {
    EXPECT_EQ(bitsOf(stored), bitsOf(definedOrderScore(data, levels, alpha)))
        << levels.size() << " variables, " << jointSize << " cells";
  } else {
    const AccurateScore accurate = accurateScore(data, levels, alpha);
    EXPECT_LE(std::fabs(stored - accurate.score), accurate.bound)
        << levels.size() << " variables, " << jointSize << " cells: " << stored << " vs "
        << accurate.score;
  }
}

TEST(Score, TablesAboveTheThresholdScoreTheirOccupiedCells) {
  // No observations: every empty cell cancels exactly, even at 2^31 - 1
  // cells, where the running sums of the defined order are far from 0.
  EXPECT_EQ(bitsOf(scoreOf({}, {2147483647}, 1.0)), bitsOf(0.0));
  EXPECT_EQ(bitsOf(scoreOf({}, std::vector<int32_t>(30, 2), 0.01)), bitsOf(0.0));
  // One observation scores -ln L, whatever the size of the table.
  for (const auto& [levels, observation] :
       std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>>{
           {{2147483647}, {12345}},
           {{46341, 46340}, {46340, 0}},
           {std::vector<int32_t>(30, 2), std::vector<int32_t>(30, 1)}})
    EXPECT_NEAR(scoreOf(observation, levels, 1.0), -std::log(double(levels.back())), 1e-12);
  // Random data just above the threshold and far above it, one variable
  // (a single marginal cell) and a last variable of one level (J = K).
  std::mt19937 rng(23);
  const std::vector<std::vector<int32_t>> shapes = {{2, 3, 174763}, {1024, 1025},
                                                    {1 << 21},      {4096, 512, 1},
                                                    {46341, 46340}, std::vector<int32_t>(30, 2)};
  for (const auto& levels : shapes)
    for (uint32_t numObs : {1u, 50u, 3000u})
      for (double alpha : {1e-3, 1.0, 1e3})
        expectScoreAsPromised(randomCodes(rng, levels, numObs), levels, alpha);
}

// The regime boundary: 2^20 cells keep the bits of the defined order, 2^20 + 2
// cells do not (the two differ by far more than the rounding of an accurate
// sum) and store an accurate value.
TEST(Score, ThresholdBetweenTheTwoRegimesIs2To20Cells) {
  std::mt19937 rng(31);
  const std::vector<int32_t> atThreshold = {1024, 1024}, above = {2, 3, 174763};
  for (uint32_t numObs : {40u, 5000u}) {
    const std::vector<int32_t> data = randomCodes(rng, atThreshold, numObs);
    EXPECT_EQ(bitsOf(scoreOf(data, atThreshold, 1.0)),
              bitsOf(definedOrderScore(data, atThreshold, 1.0)));
  }
  for (uint32_t numObs : {40u, 5000u}) {
    const std::vector<int32_t> data = randomCodes(rng, above, numObs);
    const double stored = scoreOf(data, above, 1.0);
    const AccurateScore accurate = accurateScore(data, above, 1.0);
    EXPECT_LE(std::fabs(stored - accurate.score), accurate.bound);
    EXPECT_GT(std::fabs(definedOrderScore(data, above, 1.0) - accurate.score), accurate.bound);
  }
}

// One code out of range among many valid ones, wherever it stands: in the
// first or the last observation, in a vectorised group or its tail, with a
// few variables or many, dense or sparse tables. The valid data score as
// defined.
TEST(Score, OneCodeOutOfRangeAnywhereStoresNaN) {
  std::vector<int32_t> manyVariables(40, 1);  // more place values than fit on the stack
  manyVariables[3] = 3;
  manyVariables[39] = 2;
  const std::vector<std::vector<int32_t>> shapes = {
      {3},          {2, 3},          {3, 2, 2},    {2, 2, 2, 3}, {2, 3, 2, 2, 2},
      {40, 50, 60}, {1000, 1000, 2}, manyVariables};
  std::mt19937 rng(29);
  for (const auto& levels : shapes) {
    for (uint32_t numObs : {5u, 67u, 1000u, 2500u}) {
      const std::vector<int32_t> valid = randomCodes(rng, levels, numObs);
      expectScoreAsPromised(valid, levels, 1.0);
      for (std::size_t at : {std::size_t{0}, valid.size() - 1, rng() % valid.size()}) {
        const int32_t level = levels[at % levels.size()];
        for (int32_t bad : {-1, level, kMin, std::numeric_limits<int32_t>::max()}) {
          std::vector<int32_t> data = valid;
          data[at] = bad;
          EXPECT_TRUE(std::isnan(scoreOf(data, levels, 1.0)))
              << levels.size() << " variables, " << numObs << " observations, code " << bad
              << " at " << at;
        }
      }
    }
  }
}

// Cases from tests/reference/make_reference.py (tables of up to 2000 cells)
// and make_large_reference.py (above 2^20 cells): exact scores computed with
// 60-digit arithmetic from the scripts' own cross-tabulations.
struct ReferenceCase {
  double alpha;
  std::vector<int32_t> numLevels;
  std::vector<int32_t> data;
  double score;
  double scale;
};

std::vector<ReferenceCase> loadReferenceCases(const char* path) {
  std::ifstream in(path);
  std::vector<ReferenceCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    ReferenceCase c;
    int32_t numVars = 0, numObs = 0;
    fields >> c.alpha >> numVars;
    c.numLevels.resize(static_cast<std::size_t>(numVars));
    for (auto& l : c.numLevels) fields >> l;
    fields >> numObs;
    c.data.resize(static_cast<std::size_t>(numObs) * c.numLevels.size());
    for (auto& code : c.data) fields >> code;
    fields >> c.score >> c.scale;
    if (!fields) break;
    cases.push_back(std::move(c));
  }
  return cases;
}

// The error bound of a running double sum of n terms is about n * eps times
// the sum of their magnitudes; the defined order sums K + J + 2 terms, and
// six units more cover the log-gamma values' own rounding (a few units each)
// and the three operations that combine the four parts.
double roundingBound(const ReferenceCase& c) {
  int64_t jointSize = 1;
  for (int32_t l : c.numLevels) jointSize *= l;
  const int64_t terms = jointSize + jointSize / c.numLevels.back() + 2;
  constexpr int64_t kOwnRounding = 6;
  return static_cast<double>(terms + kOwnRounding) * std::numeric_limits<double>::epsilon() *
         c.scale;
}

TEST(Score, AgreesWithHighPrecisionReference) {
  const std::vector<ReferenceCase> cases = loadReferenceCases(TARNLOW_REFERENCE_SCORES);
  ASSERT_EQ(cases.size(), 200u) << "cannot read " << TARNLOW_REFERENCE_SCORES;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ReferenceCase& c = cases[i];
    const double score = scoreOf(c.data, c.numLevels, c.alpha);
    EXPECT_LE(std::fabs(score - c.score), roundingBound(c))
        << "case " << i << ": " << score << " vs " << c.score;
    EXPECT_LE(score, roundingBound(c)) << "case " << i << ": not a log probability";
  }
}

// Above 2^20 cells: within the header's bound, c * 2^-52 times the sum of the
// magnitudes of the occupied cells' log-gamma values (the file's scale); at
// and below, the bits of the defined order.
// Among them the shape of a measured fault of the defined order: 1000
// observations of 16 to 30 binary variables, alpha 1, where its error grew
// from 3e-7 to 549.
TEST(Score, LargeTablesAgreeWithHighPrecisionReference) {
  const std::vector<ReferenceCase> cases = loadReferenceCases(TARNLOW_LARGE_REFERENCE_SCORES);
  ASSERT_EQ(cases.size(), 14u) << "cannot read " << TARNLOW_LARGE_REFERENCE_SCORES;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ReferenceCase& c = cases[i];
    int64_t cells = 1;
    for (int32_t l : c.numLevels) cells *= l;
    const double score = scoreOf(c.data, c.numLevels, c.alpha);
    if (cells <= kDefinedOrderCells) {
      EXPECT_EQ(bitsOf(score), bitsOf(definedOrderScore(c.data, c.numLevels, c.alpha)));
      continue;
    }
    EXPECT_LE(std::fabs(score - c.score), occupiedBound(c.scale))
        << "case " << i << ": " << score << " vs " << c.score;
  }
}

// Above 2^20 cells with a below 512 but b = L a far above it (one variable
// of 2^31 - 1 levels and alpha 1e12, where the differences of two values near
// b ln b lost five digits): the exact scores of
// make_huge_marginal_prior_reference.py within 1e-10 of the score, on every
// path, and within the header's bound.
TEST(Score, HugeMarginalPriorsAgreeWithHighPrecisionReference) {
  const std::vector<ReferenceCase> cases = loadReferenceCases(TARNLOW_HUGE_MARGINAL_PRIOR_SCORES);
  ASSERT_EQ(cases.size(), 12u) << "cannot read " << TARNLOW_HUGE_MARGINAL_PRIOR_SCORES;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ReferenceCase& c = cases[i];
    const double score = scoreOf(c.data, c.numLevels, c.alpha);
    EXPECT_LE(std::fabs(score - c.score), 1e-10 * std::fabs(c.score))
        << "case " << i << ": " << score << " vs " << c.score;
    EXPECT_LE(std::fabs(score - c.score), occupiedBound(c.scale)) << "case " << i;
    EXPECT_LT(score, 0.0) << "case " << i;
  }
}

// From 512 per joint cell on (alpha / K), whatever K: the exact scores of
// tests/reference/make_large_prior_reference.py (alpha / K from 512 to the
// largest double, where the defined order lost every digit), within the
// header's bound of 10 * 2^-52 times the file's scale and within 1e-12 of the
// score, never above 0.
TEST(Score, LargePriorsAgreeWithHighPrecisionReference) {
  const std::vector<ReferenceCase> cases = loadReferenceCases(TARNLOW_LARGE_PRIOR_SCORES);
  ASSERT_EQ(cases.size(), 59u) << "cannot read " << TARNLOW_LARGE_PRIOR_SCORES;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ReferenceCase& c = cases[i];
    const double score = scoreOf(c.data, c.numLevels, c.alpha);
    const double error = std::fabs(score - c.score);
    EXPECT_LE(error,
              reference::kLargePriorBoundUnits * std::numeric_limits<double>::epsilon() * c.scale)
        << "case " << i << ": " << score << " vs " << c.score;
    EXPECT_LE(error, 1e-12 * std::fabs(c.score)) << "case " << i;
    EXPECT_LE(score, 0.0) << "case " << i;
  }
}

// The large-prior regime's exact cases and its edge. No observations score
// 0 and one observation -ln L bit for bit (its cells' excess terms are 0),
// a last variable of one level 0, where the defined order leaves residues
// or, near the largest alpha, overflows. Just below 512 per cell the bits of
// the defined order; from 512 on, the independent evaluation's value, which
// the defined order misses by more than the bound.
TEST(Score, LargePriorRegimeFrom512PerCell) {
  constexpr double kLargest = std::numeric_limits<double>::max();
  const std::vector<std::vector<int32_t>> shapes = {
      {2}, {4, 3, 5}, {3, 1}, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {2, 3, 174763}};
  for (const auto& levels : shapes) {
    int64_t cells = 1;
    for (int32_t l : levels) cells *= l;
    const std::vector<int32_t> first(levels.size(), 0);
    for (double alpha : {512.0 * static_cast<double>(cells), 1e20, 1e300, kLargest}) {
      if (alpha / static_cast<double>(cells) < 512.0) continue;
      EXPECT_EQ(bitsOf(scoreOf({}, levels, alpha)), bitsOf(0.0)) << cells << " cells";
      EXPECT_EQ(bitsOf(scoreOf(first, levels, alpha)),
                bitsOf(levels.back() == 1 ? 0.0 : -std::log(static_cast<double>(levels.back()))))
          << cells << " cells, alpha " << alpha;
    }
  }
  std::mt19937 rng(41);
  EXPECT_EQ(bitsOf(scoreOf(randomCodes(rng, {6, 5, 1}, 300), {6, 5, 1}, 1e6)), bitsOf(0.0));

  for (const std::vector<int32_t>& levels : {std::vector<int32_t>(10, 2), {7, 9, 11}}) {
    const std::vector<int32_t> data = randomCodes(rng, levels, 1000);
    const double cells = static_cast<double>(jointSizeOf(levels));
    const double below = std::nextafter(512.0 * cells, 0.0);
    EXPECT_EQ(bitsOf(scoreOf(data, levels, below)), bitsOf(definedOrderScore(data, levels, below)));
    const reference::LargePriorScore large = largePriorScore(data, levels, 512.0 * cells);
    EXPECT_LE(std::fabs(scoreOf(data, levels, 512.0 * cells) - large.score), large.bound);
    EXPECT_GT(std::fabs(definedOrderScore(data, levels, 512.0 * cells) - large.score), large.bound);
  }
  // Random tables of both sizes and priors up to the largest: the
  // independent evaluation within its bound.
  const std::vector<std::vector<int32_t>> randomShapes = {{5}, {3, 4, 2}, {50, 60}, {2, 3, 174763}};
  for (const auto& levels : randomShapes)
    for (uint32_t numObs : {1u, 60u, 5000u})
      for (double perCell : {512.0, 3e4, 1e12, 1e100})
        expectScoreAsPromised(randomCodes(rng, levels, numObs), levels,
                              perCell * static_cast<double>(jointSizeOf(levels)));
}

// The reference evaluations themselves, against the same stored values: the
// dense one within the defined order's bound (the small tables, where the
// file's scale is that of all K + J + 2 terms), the accurate one within its
// bound at every size. Both held to one exact value, each checks the other.
TEST(Reference, BothEvaluationsAgreeWithHighPrecisionValues) {
  for (const char* path : {TARNLOW_REFERENCE_SCORES, TARNLOW_LARGE_REFERENCE_SCORES}) {
    const std::vector<ReferenceCase> cases = loadReferenceCases(path);
    ASSERT_FALSE(cases.empty()) << "cannot read " << path;
    const bool denseScale = std::string(path) == TARNLOW_REFERENCE_SCORES;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const ReferenceCase& c = cases[i];
      const AccurateScore accurate = accurateScore(c.data, c.numLevels, c.alpha);
      EXPECT_TRUE(accurate.finite) << path << " case " << i;
      // A score of exactly 0 (no observations) is stored with the 60-digit
      // arithmetic's residue, below 1e-57.
      EXPECT_LE(std::fabs(accurate.score - c.score), accurate.bound + 1e-50)
          << path << " case " << i << ": " << accurate.score << " vs " << c.score;
      if (!denseScale) continue;
      const double dense = definedOrderScore(c.data, c.numLevels, c.alpha);
      EXPECT_LE(std::fabs(dense - c.score), roundingBound(c))
          << path << " case " << i << ": " << dense << " vs " << c.score;
    }
  }
}

// The large-prior evaluation against the stored values of its regime, within
// the bound it gives for the library's stored value.
TEST(Reference, LargePriorEvaluationAgreesWithHighPrecisionValues) {
  const std::vector<ReferenceCase> cases = loadReferenceCases(TARNLOW_LARGE_PRIOR_SCORES);
  ASSERT_FALSE(cases.empty()) << "cannot read " << TARNLOW_LARGE_PRIOR_SCORES;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ReferenceCase& c = cases[i];
    ASSERT_TRUE(reference::inLargePriorRegime(c.alpha, jointSizeOf(c.numLevels))) << "case " << i;
    const reference::LargePriorScore large = largePriorScore(c.data, c.numLevels, c.alpha);
    EXPECT_LE(std::fabs(large.score - c.score), large.bound)
        << "case " << i << ": " << large.score << " vs " << c.score;
  }
}

// Every argument of a broken call is surrounded by canaries: the call must
// store NaN in its output slot and leave every other byte as it was.
struct BrokenScore {
  std::string name;
  std::vector<int32_t> numLevels = {2, 3};
  std::vector<int32_t> data = {0, 0, 0, 1, 1, 2, 1, 0};
  int32_t numObs = 4;
  int32_t numVars = 2;
  double alpha = 1.0;
  enum Null { kNone, kData, kNumObs, kNumVars, kNumLevels, kAlpha } null = kNone;
};

// The valid base case with one change that breaks the contract.
template <typename Change>
BrokenScore broken(std::string name, Change change) {
  BrokenScore c{std::move(name)};
  change(c);
  return c;
}
BrokenScore withLevels(std::string name, std::vector<int32_t> levels) {
  return broken(std::move(name), [&](BrokenScore& c) {
    c.numVars = static_cast<int32_t>(levels.size());
    c.numLevels = levels;
    c.data.resize(levels.size());
    c.numObs = 1;
  });
}
BrokenScore withCode(std::string name, std::size_t at, int32_t code) {
  return broken(std::move(name), [&](BrokenScore& c) { c.data[at] = code; });
}
BrokenScore withAlpha(std::string name, double alpha) {
  return broken(std::move(name), [&](BrokenScore& c) { c.alpha = alpha; });
}
BrokenScore withNull(std::string name, BrokenScore::Null null) {
  return broken(std::move(name), [&](BrokenScore& c) { c.null = null; });
}

class BrokenScoreTest : public testing::TestWithParam<BrokenScore> {};

TEST_P(BrokenScoreTest, StoresNaNAndWritesNothingElse) {
  const BrokenScore& c = GetParam();
  constexpr int32_t kCanary = 0x3c3c3c3c;
  Guarded<int32_t> data(c.data, kCanary), levels(c.numLevels, kCanary);
  Guarded<int32_t> numObs({c.numObs}, kCanary), numVars({c.numVars}, kCanary);
  Guarded<double> alpha({c.alpha}, -12.5), out({0.0}, -12.5);
  using N = BrokenScore::Null;
  findLogMargLik(c.null == N::kData ? nullptr : data.data(),
                 c.null == N::kNumObs ? nullptr : numObs.data(),
                 c.null == N::kNumVars ? nullptr : numVars.data(),
                 c.null == N::kNumLevels ? nullptr : levels.data(),
                 c.null == N::kAlpha ? nullptr : alpha.data(), out.data());
  EXPECT_TRUE(std::isnan(out.cells()[0]));
  EXPECT_TRUE(out.guardsIntact());
  EXPECT_EQ(data.cells(), c.data);
  EXPECT_EQ(levels.cells(), c.numLevels);
  EXPECT_EQ(numObs.cells(), std::vector<int32_t>{c.numObs});
  EXPECT_EQ(numVars.cells(), std::vector<int32_t>{c.numVars});
  EXPECT_EQ(bitsOf(alpha.cells()[0]), bitsOf(c.alpha));
  for (auto* guarded : {&data, &levels, &numObs, &numVars}) EXPECT_TRUE(guarded->guardsIntact());
  EXPECT_TRUE(alpha.guardsIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenScoreTest,
    testing::Values(
        broken("NoVariables", [](BrokenScore& c) { c.numVars = 0; }),
        broken("NegativeNumObs", [](BrokenScore& c) { c.numObs = -1; }),
        // No code past the eight given may be read.
        broken("TooManyCodes", [](BrokenScore& c) { c.numObs = 1 << 30; }),
        withLevels("ZeroFirstLevelCount", {0, 2}), withLevels("NegativeLastLevelCount", {2, -1}),
        withLevels("ProductIs2To31", {65536, 32768}),
        withLevels("ProductPast64Bits", {65536, 65536, 65536, 65536, 65536}),
        withAlpha("AlphaZero", 0.0), withAlpha("AlphaNegativeZero", -0.0),
        withAlpha("AlphaNegative", -1.0), withAlpha("AlphaInfinite", kInf),
        withAlpha("AlphaMinusInfinite", -kInf), withAlpha("AlphaNaN", kNaN),
        // A 1-based code, as from an R factor, in the first and last variable.
        withCode("FirstCodeAtLevelCount", 6, 2), withCode("LastCodeAtLevelCount", 7, 3),
        withCode("NegativeFirstCode", 0, -1), withCode("NegativeLastCode", 5, -1),
        withCode("NaSentinelFirstCode", 2, kMin), withCode("NaSentinelLastCode", 3, kMin),
        withNull("NullData", BrokenScore::kData), withNull("NullNumObs", BrokenScore::kNumObs),
        withNull("NullNumVars", BrokenScore::kNumVars),
        withNull("NullNumLevels", BrokenScore::kNumLevels),
        withNull("NullAlpha", BrokenScore::kAlpha)),
    [](const auto& info) { return info.param.name; });

// With no output the call must write nothing at all, inputs and their
// neighbours included.
TEST(Score, NullOutputWritesNothing) {
  const std::vector<int32_t> codes = {0, 0, 0, 1, 1, 1, 1, 1};
  constexpr int32_t kCanary = 0x3c3c3c3c;
  Guarded<int32_t> data(codes, kCanary), levels({2, 2}, kCanary);
  Guarded<int32_t> numObs({4}, kCanary), numVars({2}, kCanary);
  Guarded<double> alpha({1.0}, -12.5);
  findLogMargLik(data.data(), numObs.data(), numVars.data(), levels.data(), alpha.data(), nullptr);
  EXPECT_EQ(data.cells(), codes);
  EXPECT_EQ(levels.cells(), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(numObs.cells(), std::vector<int32_t>{4});
  EXPECT_EQ(numVars.cells(), std::vector<int32_t>{2});
  EXPECT_EQ(bitsOf(alpha.cells()[0]), bitsOf(1.0));
  for (auto* guarded : {&data, &levels, &numObs, &numVars}) EXPECT_TRUE(guarded->guardsIntact());
  EXPECT_TRUE(alpha.guardsIntact());
}

TEST(Score, OutputMayAliasAnInput) {
  const std::vector<int32_t> data = {0, 0, 0, 1, 1, 1, 1, 1};
  const std::vector<int32_t> levels = {2, 2};
  const int32_t numObs = 4, numVars = 2;
  double alphaThenScore = 1.0;
  findLogMargLik(data.data(), &numObs, &numVars, levels.data(), &alphaThenScore, &alphaThenScore);
  EXPECT_EQ(bitsOf(alphaThenScore), bitsOf(scoreOf(data, levels, 1.0)));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARNLOW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARNLOW_SANITIZED 1
#endif
#endif

// Windows has no address-space limit for a process of its own: there the
// test is registered as skipped instead (tests/CMakeLists.txt).
#ifndef _WIN32
// Runs in a child process whose address space is capped a little above what
// it holds, codes included, then scores numObs observations of one variable
// whose scratch, whichever way it is scored, does not fit. Exits 0 when NaN
// was stored.
[[noreturn]] [[maybe_unused]] void scoreWithoutHeap(int32_t numObs, int32_t levels) {
  const int32_t numVars = 1;
  std::vector<int32_t> data(static_cast<std::size_t>(numObs));
  for (int32_t i = 0; i < numObs; ++i) data[static_cast<std::size_t>(i)] = i;
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  if (!(statm >> pages)) std::_Exit(2);
  const rlim_t cap =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{16} << 20);
  const rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  const double alpha = 1.0;
  double score = 0.0;
  findLogMargLik(data.data(), &numObs, &numVars, &levels, &alpha, &score);
  std::_Exit(std::isnan(score) ? 0 : 1);
}

TEST(Score, HeapFailureStoresNaN) {
#ifdef TARNLOW_SANITIZED
  GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#else
  // A dense table of 2^24 cells (64 MiB), and 2^22 sorted cell indices
  // (32 MiB) of a table of 2^27 cells.
  EXPECT_EXIT(scoreWithoutHeap(1 << 24, 1 << 24), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(scoreWithoutHeap(1 << 22, 1 << 27), testing::ExitedWithCode(0), "");
#endif
}
#endif

}  // namespace
}  // namespace tarnlow::test
