// The parent-set search against brute force: every subset of the candidates
// scored by findLogMargLik on the gathered family, then the subset rule. The
// search must keep the same sets with the same bits, best first, whatever
// its bound skipped; and its limits fail before any work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "bits_of.hpp"
#include "parents/parent_sets.hpp"
#include "tarnlow.h"

namespace tarnlow::test {
namespace {

using parents::Status;

struct Family {
  std::vector<int32_t> parents;  // ascending columns
  double score;
};

// Codes column by column, 0-based int32; `used` levels of each column are
// drawn (the rest unobserved), with rows repeated now and then so that some
// configurations hold many observations.
std::vector<std::vector<int32_t>> randomColumns(std::mt19937& rng, const std::vector<int32_t>& used,
                                                int32_t numObs) {
  std::vector<std::vector<int32_t>> columns(used.size(), std::vector<int32_t>(numObs));
  for (int32_t i = 0; i < numObs; ++i) {
    const bool repeat = i > 0 && rng() % 3 == 0;
    const auto from = static_cast<int32_t>(repeat ? rng() % uint32_t(i) : 0);
    for (std::size_t v = 0; v < used.size(); ++v)
      columns[v][i] = repeat ? columns[v][from] : static_cast<int32_t>(rng() % uint32_t(used[v]));
  }
  return columns;
}

double familyScore(const std::vector<std::vector<int32_t>>& columns,
                   const std::vector<int32_t>& levels, const std::vector<int32_t>& parents,
                   int32_t child, double alpha) {
  std::vector<int32_t> family = parents;
  family.push_back(child);
  const auto numVars = static_cast<int32_t>(family.size());
  const auto numObs = static_cast<int32_t>(columns[0].size());
  std::vector<int32_t> data, familyLevels;
  for (int32_t i = 0; i < numObs; ++i)
    for (int32_t v : family) data.push_back(columns[v][i]);
  for (int32_t v : family) familyLevels.push_back(levels[v]);
  double score = 0.0;
  findLogMargLik(data.data(), &numObs, &numVars, familyLevels.data(), &alpha, &score);
  return score;
}

// Every subset of the other columns up to maxParents, then the subset rule.
std::vector<Family> bruteForce(const std::vector<std::vector<int32_t>>& columns,
                               const std::vector<int32_t>& levels, int32_t child,
                               int32_t maxParents, double alpha) {
  const auto numVars = static_cast<int32_t>(levels.size());
  std::vector<Family> all;
  for (uint32_t mask = 0; mask < (1u << numVars); ++mask) {
    if (mask & (1u << child)) continue;
    std::vector<int32_t> parents;
    for (int32_t v = 0; v < numVars; ++v)
      if (mask & (1u << v)) parents.push_back(v);
    if (static_cast<int32_t>(parents.size()) > maxParents) continue;
    all.push_back({parents, familyScore(columns, levels, parents, child, alpha)});
  }
  auto isProperSubset = [](const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    return a.size() < b.size() && std::includes(b.begin(), b.end(), a.begin(), a.end());
  };
  std::vector<Family> kept;
  for (const Family& f : all) {
    bool better = true;
    for (const Family& g : all)
      if (isProperSubset(g.parents, f.parents) && !(f.score > g.score)) better = false;
    if (better) kept.push_back(f);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Family& a, const Family& b) { return a.score > b.score; });
  return kept;
}

struct Searched {
  std::vector<Family> kept;
  int64_t skipped;
};

parents::Data* prepare(const std::vector<std::vector<int32_t>>& columns,
                       const std::vector<int32_t>& levels) {
  std::vector<score::CodeColumn> hostColumns;
  for (std::size_t v = 0; v < columns.size(); ++v)
    hostColumns.push_back({columns[v].data(), 4, 0, levels[v]});
  const parents::Prepared prepared =
      parents::prepareData(hostColumns.data(), static_cast<int32_t>(columns.size()),
                           static_cast<int32_t>(columns[0].size()));
  EXPECT_EQ(prepared.status, Status::kOk);
  return prepared.data;
}

Searched search(const parents::Data* data, int32_t child, int32_t maxParents, double alpha) {
  parents::Search found = parents::searchParentSets(data, child, maxParents, alpha,
                                                    std::numeric_limits<int64_t>::max());
  EXPECT_EQ(found.status, Status::kOk);
  Searched result{{}, found.sets.skipped};
  for (int32_t i = 0; i < found.sets.count; ++i) {
    const int32_t* p = found.sets.parents + found.sets.offsets[i];
    result.kept.push_back({std::vector<int32_t>(p, p + found.sets.sizes[i]), found.sets.scores[i]});
  }
  parents::releaseSets(found.sets);
  return result;
}

struct Shape {
  const char* name;
  std::vector<int32_t> levels;
  std::vector<int32_t> used;  // levels drawn, the rest unobserved
  int32_t numObs;
  double alpha;
  int32_t maxParents;
  bool skips;  // the bound skips families here
};

class ParentSets : public ::testing::TestWithParam<Shape> {};

TEST_P(ParentSets, EqualBruteForceBitForBit) {
  const Shape& shape = GetParam();
  std::mt19937 rng(20261221);
  int64_t skipped = 0;
  for (int round = 0; round < 3; ++round) {
    const auto columns = randomColumns(rng, shape.used, shape.numObs);
    parents::Data* data = prepare(columns, shape.levels);
    ASSERT_NE(data, nullptr);
    for (int32_t child = 0; child < static_cast<int32_t>(shape.levels.size()); ++child) {
      const Searched found = search(data, child, shape.maxParents, shape.alpha);
      const std::vector<Family> expected =
          bruteForce(columns, shape.levels, child, shape.maxParents, shape.alpha);
      skipped += found.skipped;
      ASSERT_EQ(found.kept.size(), expected.size()) << "child " << child;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(found.kept[i].parents, expected[i].parents) << "child " << child << " set " << i;
        EXPECT_EQ(bitsOf(found.kept[i].score), bitsOf(expected[i].score))
            << "child " << child << " set " << i;
      }
    }
    parents::releaseData(data);
  }
  // Few observations spread over many configurations: the bound must have
  // skipped families there, or this test would not test it.
  if (shape.skips) {
    EXPECT_GT(skipped, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ParentSets,
    ::testing::Values(
        Shape{"binary", {2, 2, 2, 2, 2}, {2, 2, 2, 2, 2}, 200, 1.0, 4, false},
        Shape{"few_rows", {3, 3, 3, 3, 3, 3, 3}, {3, 3, 3, 3, 3, 3, 3}, 12, 1.0, 3, true},
        Shape{"few_rows_large_prior", {3, 4, 2, 3, 3, 2}, {3, 4, 2, 3, 3, 2}, 15, 10.0, 3, false},
        Shape{"unobserved_levels", {4, 3, 5, 2, 3, 4}, {2, 3, 3, 1, 3, 2}, 60, 1.0, 3, false},
        Shape{"small_prior", {3, 2, 4, 3, 2}, {3, 2, 4, 3, 2}, 80, 0.01, 4, false},
        Shape{"one_level_child", {1, 3, 2, 3}, {1, 3, 2, 3}, 40, 1.0, 3, false},
        Shape{"no_parents", {3, 3, 3}, {3, 3, 3}, 30, 1.0, 0, false},
        Shape{"no_rows", {2, 3, 2, 2}, {2, 3, 2, 2}, 0, 1.0, 3, false}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

TEST(ParentSetLimits, FailBeforeAnyWork) {
  std::mt19937 rng(7);
  const auto columns = randomColumns(rng, {3, 3, 3}, 20);
  parents::Data* data = prepare(columns, {3, 3, 3});
  ASSERT_NE(data, nullptr);
  struct Case {
    int32_t child, maxParents;
    double alpha;
    int64_t memoryLimit;
    Status status;
  };
  const Case cases[] = {
      {0, 3, 1.0, 1 << 30, Status::kMaxParents},      // more parents than candidates
      {0, -1, 1.0, 1 << 30, Status::kMaxParents},     //
      {3, 1, 1.0, 1 << 30, Status::kMaxParents},      // no such child
      {0, 2, 0.0, 1 << 30, Status::kAlpha},           //
      {0, 2, -1.0, 1 << 30, Status::kAlpha},          //
      {0, 2, std::nan(""), 1 << 30, Status::kAlpha},  //
      {0, 2, 5e-324, 1 << 30, Status::kAlpha},        // alpha / K underflows
      {0, 2, 1.0, 64, Status::kTooLarge},             // the bookkeeping exceeds the limit
  };
  for (const Case& c : cases) {
    parents::Search found =
        parents::searchParentSets(data, c.child, c.maxParents, c.alpha, c.memoryLimit);
    EXPECT_EQ(found.status, c.status) << c.child << " " << c.maxParents << " " << c.alpha;
    EXPECT_EQ(found.sets.count, 0);
    EXPECT_EQ(found.sets.scores, nullptr);
    parents::releaseSets(found.sets);
  }
  parents::releaseData(data);
}

TEST(ParentSetLimits, LargestFamilyAboveTheTableLimit) {
  const std::vector<int32_t> levels = {50000, 50000, 2};
  std::vector<std::vector<int32_t>> columns(3, std::vector<int32_t>(4, 1));
  parents::Data* data = prepare(columns, levels);
  ASSERT_NE(data, nullptr);
  parents::Search found = parents::searchParentSets(data, 2, 2, 1.0, 1 << 30);
  EXPECT_EQ(found.status, Status::kTableSize);
  parents::releaseSets(found.sets);
  // One parent fits: 50000 x 2 cells.
  found = parents::searchParentSets(data, 2, 1, 1.0, 1 << 30);
  EXPECT_EQ(found.status, Status::kOk);
  parents::releaseSets(found.sets);
  parents::releaseData(data);
}

TEST(ParentSetLimits, BadColumnReportedAsTheColumnEntryReportsIt) {
  std::vector<int32_t> good = {0, 1, 2, 1}, missing = {1, 0, -1, 0};
  const score::CodeColumn columns[] = {{good.data(), 4, 0, 3}, {missing.data(), 4, 0, 2}};
  const parents::Prepared prepared = parents::prepareData(columns, 2, 4);
  EXPECT_EQ(prepared.status, Status::kFault);
  EXPECT_EQ(prepared.data, nullptr);
  EXPECT_EQ(prepared.fault.fault, score::ColumnFault::kMissing);
  EXPECT_EQ(prepared.fault.column, 1);
  EXPECT_EQ(prepared.fault.row, 2);
}

}  // namespace
}  // namespace tarnlow::test
