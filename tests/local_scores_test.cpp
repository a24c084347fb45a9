// The local scores besides BDeu: hand-computed values on tiny families, an
// independent long-double evaluation of each definition over every cell of
// random tables, the bits of BDeu kept, the dense and sparse paths and the
// counted table in agreement, the accurate BDeu against stored exact scores
// of sparse families, and the faults of a bad spec or code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bits_of.hpp"
#include "score/local_scores.hpp"
#include "tarnlow.h"

namespace tarnlow::test {
namespace {

using score::CodeColumn;
using score::ColumnFault;
using score::Path;
using score::ScoreSpec;
using score::ScoreType;

constexpr double kDefault = std::numeric_limits<double>::quiet_NaN();

// A family as 4-byte, 0-based columns (the child last).
struct Family {
  std::vector<std::vector<int32_t>> codes;
  std::vector<int32_t> levels;

  std::vector<CodeColumn> columns() const {
    std::vector<CodeColumn> c;
    for (std::size_t v = 0; v < codes.size(); ++v) c.push_back({codes[v].data(), 4, 0, levels[v]});
    return c;
  }
  int32_t numObs() const { return static_cast<int32_t>(codes[0].size()); }
  score::ColumnScore score(ScoreSpec spec, Path path = Path::kChosen) const {
    const auto c = columns();
    return score::localScoreColumns(c.data(), static_cast<int32_t>(c.size()), numObs(), spec, path);
  }
  uint32_t jointSize() const {
    uint32_t k = 1;
    for (int32_t l : levels) k *= static_cast<uint32_t>(l);
    return k;
  }
  std::vector<uint32_t> counts() const {
    std::vector<uint32_t> table(jointSize(), 0);
    for (int32_t i = 0; i < numObs(); ++i) {
      uint32_t cell = 0;
      for (std::size_t v = 0; v < codes.size(); ++v)
        cell = cell * static_cast<uint32_t>(levels[v]) + static_cast<uint32_t>(codes[v][i]);
      ++table[cell];
    }
    return table;
  }
};

// Each definition as the peers write it, over every cell (an empty one
// included), in long double.
long double reference(const Family& f, ScoreSpec spec) {
  const std::vector<uint32_t> n = f.counts();
  const long double r = f.levels.back();
  const std::size_t blocks = n.size() / f.levels.back();
  std::size_t observed = 0;
  for (std::size_t j = 0; j < blocks; ++j) {
    uint32_t nj = 0;
    for (int32_t k = 0; k < f.levels.back(); ++k) nj += n[j * f.levels.back() + k];
    observed += nj > 0;
  }
  const long double q = static_cast<long double>(blocks);
  const long double qObs = observed == 0 ? 1 : static_cast<long double>(observed);
  long double cell = 0, block = 0;
  switch (spec.type) {
    case ScoreType::kBde:
      cell = spec.iss / (r * q), block = spec.iss / q;
      break;
    case ScoreType::kBds:
      cell = spec.iss / (r * qObs), block = spec.iss / qObs;
      break;
    case ScoreType::kBdsPgmpy:
      cell = spec.iss / (r * q), block = spec.iss / qObs;
      break;
    case ScoreType::kBdj:
      cell = 0.5L, block = 0.5L * r;
      break;
    case ScoreType::kBdjBnlearn:
      cell = 0.5L, block = blocks == 1 ? r : 0.5L * r;
      break;
    default:
      cell = 1, block = r;
      break;
  }
  long double sum = 0;
  for (std::size_t j = 0; j < blocks; ++j) {
    long double nj = 0;
    for (int32_t k = 0; k < f.levels.back(); ++k) nj += n[j * f.levels.back() + k];
    const bool bds = spec.type == ScoreType::kBds || spec.type == ScoreType::kBdsPgmpy;
    if (bds && nj == 0) continue;  // BDs puts no prior on unobserved configurations
    for (int32_t k = 0; k < f.levels.back(); ++k) {
      const long double c = n[j * f.levels.back() + k];
      if (spec.type == ScoreType::kLogLik || spec.type == ScoreType::kAic ||
          spec.type == ScoreType::kBic)
        sum += c == 0 ? 0 : c * std::log(c / nj);
      else
        sum += std::lgamma(c + cell) - std::lgamma(cell);
    }
    if (spec.type != ScoreType::kLogLik && spec.type != ScoreType::kAic &&
        spec.type != ScoreType::kBic)
      sum += std::lgamma(block) - std::lgamma(nj + block);
  }
  const long double unobserved = q - static_cast<long double>(observed);
  if (spec.type == ScoreType::kK2Pgmpy) sum += unobserved * std::lgamma(r);
  if (spec.type == ScoreType::kBdsPgmpy) sum -= unobserved * std::lgamma(block);
  const long double parameters = (r - 1) * q;
  if (spec.type == ScoreType::kAic) sum -= (spec.k == spec.k ? spec.k : 1.0L) * parameters;
  if (spec.type == ScoreType::kBic)
    sum -= (spec.k == spec.k ? spec.k : std::log((long double)f.numObs()) / 2) * parameters;
  return sum;
}

TEST(LocalScores, HandComputedValues) {
  // A root with counts (2, 1); a 3-level child of a binary parent seen only
  // at parent level 0, with counts (2, 1, 0) there.
  const Family root{{{0, 1, 0}}, {2}};
  const Family child{{{0, 0, 0}, {0, 1, 0}}, {2, 3}};
  const double ll = 2 * std::log(2.0 / 3) + std::log(1.0 / 3);
  struct Case {
    const Family* family;
    ScoreSpec spec;
    double expected;
  } cases[] = {
      {&root, {ScoreType::kK2, 0, kDefault}, -std::log(12.0)},
      {&root, {ScoreType::kBdj, 0, kDefault}, -std::log(16.0)},
      // lgamma(2.5) + lgamma(1.5) - 2 lgamma(0.5) + lgamma(2) - lgamma(5)
      {&root, {ScoreType::kBdjBnlearn, 0, kDefault}, std::log(0.375 / 24)},
      {&root, {ScoreType::kLogLik, 0, kDefault}, ll},
      {&root, {ScoreType::kAic, 0, kDefault}, ll - 1},
      {&root, {ScoreType::kBic, 0, kDefault}, ll - std::log(3.0) / 2},
      {&root, {ScoreType::kBic, 0, 2.5}, ll - 2.5},
      {&child, {ScoreType::kK2, 0, kDefault}, -std::log(30.0)},
      {&child, {ScoreType::kK2Pgmpy, 0, kDefault}, -std::log(15.0)},
      {&child, {ScoreType::kBde, 3, kDefault}, -std::log(35.0)},
      {&child, {ScoreType::kBds, 3, kDefault}, -std::log(30.0)},
      {&child, {ScoreType::kBdsPgmpy, 3, kDefault}, -std::log(320.0)},
      {&child, {ScoreType::kAic, 0, kDefault}, ll - 4},
      {&child, {ScoreType::kBic, 0, kDefault}, ll - 2 * std::log(3.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.spec.type));
    const score::ColumnScore s = c.family->score(c.spec);
    ASSERT_EQ(s.fault, ColumnFault::kNone);
    EXPECT_NEAR(s.score, c.expected, 1e-14 * std::fabs(c.expected));
  }
}

// Random families, many of their configurations unobserved, against the
// long-double definitions; the paths and the counted table give the same
// bits, and kBde the bits of findLogMargLik (whose defined order is tested
// against its own definition elsewhere).
TEST(LocalScores, AgreeWithDefinitionsOnEveryPath) {
  std::mt19937 engine(29);
  const auto random = [&engine] { return static_cast<uint32_t>(engine()); };
  const ScoreType types[] = {ScoreType::kBde,       ScoreType::kBds,     ScoreType::kBdj,
                             ScoreType::kK2,        ScoreType::kLogLik,  ScoreType::kAic,
                             ScoreType::kBic,       ScoreType::kK2Pgmpy, ScoreType::kBdsPgmpy,
                             ScoreType::kBdjBnlearn};
  for (int trial = 0; trial < 40; ++trial) {
    Family f;
    const int numVars = 1 + trial % 4;
    const int numObs = trial % 5 == 0 ? 7 : 50 + 97 * trial;
    for (int v = 0; v < numVars; ++v) {
      const int32_t levels = 2 + static_cast<int32_t>(random() % (trial % 3 == 0 ? 9 : 4));
      std::vector<int32_t> codes(static_cast<std::size_t>(numObs));
      // Skewed codes, so that many configurations go unobserved.
      for (int32_t& c : codes)
        c = static_cast<int32_t>(std::min(random() % static_cast<uint32_t>(levels),
                                          random() % static_cast<uint32_t>(levels)));
      f.codes.push_back(codes);
      f.levels.push_back(levels);
    }
    const std::vector<uint32_t> counts = f.counts();
    for (ScoreType type : types) {
      for (double iss : {1.0, 10.0}) {
        const ScoreSpec spec{type, iss, trial % 2 == 0 ? kDefault : 0.75};
        SCOPED_TRACE(testing::Message()
                     << "trial " << trial << " type " << static_cast<int>(type) << " iss " << iss);
        const score::ColumnScore dense = f.score(spec, Path::kDense);
        const score::ColumnScore sparse = f.score(spec, Path::kSparse);
        const score::ColumnScore chosen = f.score(spec);
        ASSERT_EQ(dense.fault, ColumnFault::kNone);
        EXPECT_EQ(bitsOf(dense.score), bitsOf(sparse.score));
        EXPECT_EQ(bitsOf(dense.score), bitsOf(chosen.score));
        EXPECT_EQ(bitsOf(dense.score),
                  bitsOf(score::localScoreOfCounts(counts.data(), f.numObs(), f.jointSize(),
                                                   static_cast<uint32_t>(f.levels.back()), spec)));
        if (type != ScoreType::kBde) {
          const double expected = static_cast<double>(reference(f, spec));
          EXPECT_NEAR(dense.score, expected, 1e-12 * std::fabs(expected) + 1e-300);
        } else {
          // BDeu keeps the defined order of findLogMargLik, and its bits.
          std::vector<int32_t> rows;
          for (int32_t i = 0; i < f.numObs(); ++i)
            for (int v = 0; v < numVars; ++v) rows.push_back(f.codes[v][i]);
          const int32_t n = f.numObs();
          double stored = 0;
          findLogMargLik(rows.data(), &n, &numVars, f.levels.data(), &iss, &stored);
          EXPECT_EQ(bitsOf(dense.score), bitsOf(stored));
        }
      }
    }
  }
}

// Large dense tables of small counts: the terms (Dirichlet) and the
// log-likelihood's ratios are filled first and looked up without a check,
// and empty blocks add +0 (or, where the rows outnumber the blocks, are
// skipped); the sparse path sums only the occupied blocks, each with terms
// evaluated as they occur. The same bits.
TEST(LocalScores, LargeDenseTablesKeepTheSparsePathsBits) {
  std::mt19937 engine(105);
  for (const auto& [numVars, numObs] : {std::pair{8, 300}, {8, 2000}, {9, 7000}}) {
    Family f;
    for (int v = 0; v < numVars; ++v) {
      std::vector<int32_t> codes(static_cast<std::size_t>(numObs));
      for (int32_t& c : codes) c = static_cast<int32_t>(engine() % 3);
      f.codes.push_back(codes);
      f.levels.push_back(3);
    }
    for (ScoreType type : {ScoreType::kLogLik, ScoreType::kAic, ScoreType::kBic, ScoreType::kK2,
                           ScoreType::kBds, ScoreType::kBdj}) {
      const ScoreSpec spec{type, 1.0, kDefault};
      SCOPED_TRACE(testing::Message() << "rows " << numObs << " type " << static_cast<int>(type));
      const score::ColumnScore dense = f.score(spec, Path::kDense);
      EXPECT_EQ(bitsOf(dense.score), bitsOf(f.score(spec, Path::kSparse).score));
      const double expected = static_cast<double>(reference(f, spec));
      EXPECT_NEAR(dense.score, expected, 1e-12 * std::fabs(expected));
    }
  }
}

TEST(LocalScores, EmptyDataScoresZero) {
  const Family empty{{{}, {}}, {3, 2}};
  for (ScoreType type :
       {ScoreType::kBds, ScoreType::kK2, ScoreType::kLogLik, ScoreType::kBic, ScoreType::kAic}) {
    const score::ColumnScore s = empty.score({type, 1.0, kDefault});
    ASSERT_EQ(s.fault, ColumnFault::kNone);
    // AIC keeps its penalty of (2 - 1) x 3 parameters; BIC's default k is 0.
    EXPECT_EQ(s.score, type == ScoreType::kAic ? -3.0 : 0.0);
  }
}

TEST(LocalScores, FaultsOfSpecAndCodes) {
  const Family f{{{0, 1, 2}, {1, 0, 1}}, {3, 2}};
  const Family badCode{{{0, 1, 2}, {1, 5, 1}}, {3, 2}};
  const Family badLevels{{{0, 1, 2}, {1, 0, 1}}, {3, 0}};
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const Family* family;
    ScoreSpec spec;
    ColumnFault fault;
    int32_t column, row;
  } cases[] = {
      {&f, {ScoreType::kBds, 0.0, kDefault}, ColumnFault::kAlpha, -1, -1},
      {&f, {ScoreType::kBdsPgmpy, kDefault, kDefault}, ColumnFault::kAlpha, -1, -1},
      {&f, {ScoreType::kBde, -1.0, kDefault}, ColumnFault::kAlpha, -1, -1},
      {&f, {ScoreType::kBic, 1.0, -0.5}, ColumnFault::kPenalty, -1, -1},
      {&f, {ScoreType::kAic, 1.0, inf}, ColumnFault::kPenalty, -1, -1},
      {&f, {static_cast<ScoreType>(11), 1.0, kDefault}, ColumnFault::kArgument, -1, -1},
      {&f, {ScoreType::kBdeAccurate, 0.0, kDefault}, ColumnFault::kAlpha, -1, -1},
      {&badLevels, {ScoreType::kK2, 1.0, kDefault}, ColumnFault::kLevels, 1, -1},
      // The shape is checked before the ScoreSpec, as alpha after it for BDeu.
      {&badLevels, {ScoreType::kBds, 0.0, kDefault}, ColumnFault::kLevels, 1, -1},
      {&badCode, {ScoreType::kLogLik, 1.0, kDefault}, ColumnFault::kOutOfRange, 1, 1},
      {&badCode, {ScoreType::kK2, 1.0, kDefault}, ColumnFault::kOutOfRange, 1, 1},
  };
  for (const Case& c : cases) {
    for (Path path : {Path::kDense, Path::kSparse}) {
      const score::ColumnScore s = c.family->score(c.spec, path);
      EXPECT_EQ(s.fault, c.fault) << static_cast<int>(c.spec.type);
      EXPECT_EQ(s.column, c.column);
      EXPECT_EQ(s.row, c.row);
      EXPECT_TRUE(std::isnan(s.score));
    }
  }
  // Unused parameters are not read: k for the Dirichlet scores, iss for the
  // others.
  EXPECT_EQ(f.score({ScoreType::kK2, -1.0, -1.0}).fault, ColumnFault::kNone);
  EXPECT_EQ(f.score({ScoreType::kBic, kDefault, kDefault}).fault, ColumnFault::kNone);
}

// Sparse families below 2^20 cells (many parent configurations, few rows
// each) with their exact scores (tests/reference/make_sparse_reference.py):
// the accurate BDeu is within 1e-12 relative of each on every path and
// from the counted table, with the same bits, while the defined order
// drifts past it, which is why the parent-set cache takes the accurate one.
TEST(LocalScores, AccurateBdeuWithinOneInTenToTheTwelveOnSparseFamilies) {
  std::ifstream in(TARNLOW_SPARSE_REFERENCE_SCORES);
  std::string line;
  int32_t cases = 0;
  double worstDefined = 0.0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double alpha = 0.0, exact = 0.0, scale = 0.0;
    int32_t numVars = 0, numObs = 0;
    fields >> alpha >> numVars;
    Family f;
    f.levels.resize(std::size_t(numVars));
    for (int32_t& l : f.levels) fields >> l;
    fields >> numObs;
    f.codes.assign(std::size_t(numVars), std::vector<int32_t>(std::size_t(numObs)));
    for (int32_t i = 0; i < numObs; ++i)
      for (int32_t v = 0; v < numVars; ++v) fields >> f.codes[std::size_t(v)][std::size_t(i)];
    fields >> exact >> scale;
    ASSERT_TRUE(fields) << "case " << cases;
    ++cases;
    const ScoreSpec accurate{ScoreType::kBdeAccurate, alpha, kDefault};
    const score::ColumnScore dense = f.score(accurate, Path::kDense);
    ASSERT_EQ(dense.fault, ColumnFault::kNone);
    EXPECT_LE(std::fabs(dense.score - exact), 1e-12 * std::fabs(exact)) << "case " << cases;
    EXPECT_EQ(bitsOf(f.score(accurate, Path::kSparse).score), bitsOf(dense.score));
    // The counted table, the child's cells adjacent.
    uint32_t cells = 1;
    for (int32_t l : f.levels) cells *= uint32_t(l);
    std::vector<uint32_t> table(cells);
    for (int32_t i = 0; i < numObs; ++i) {
      uint32_t cell = 0;
      for (int32_t v = 0; v < numVars; ++v)
        cell = cell * uint32_t(f.levels[std::size_t(v)]) +
               uint32_t(f.codes[std::size_t(v)][std::size_t(i)]);
      ++table[cell];
    }
    EXPECT_EQ(bitsOf(score::localScoreOfCounts(table.data(), numObs, cells,
                                               uint32_t(f.levels.back()), accurate)),
              bitsOf(dense.score));
    const double defined = f.score({ScoreType::kBde, alpha, kDefault}).score;
    worstDefined = std::max(worstDefined, std::fabs(defined - exact) / std::fabs(exact));
  }
  EXPECT_EQ(cases, 5) << "cannot read " << TARNLOW_SPARSE_REFERENCE_SCORES;
  EXPECT_GT(worstDefined, 1e-10);
}

}  // namespace
}  // namespace tarnlow::test
