// The parent-set search against brute force: every subset of the candidates
// scored by the column entry's accurate BDeu (by findLogMargLik on the
// gathered family for the defined-order twin), then the subset rule. The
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
#include "parents/data.hpp"
#include "parents/parent_sets.hpp"
#include "parents/strategies.hpp"
#include "score/local_scores.hpp"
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
                   int32_t child, double alpha, score::Evaluation evaluation) {
  std::vector<int32_t> family = parents;
  family.push_back(child);
  const auto numVars = static_cast<int32_t>(family.size());
  const auto numObs = static_cast<int32_t>(columns[0].size());
  if (evaluation == score::Evaluation::kAccurate) {
    std::vector<score::CodeColumn> gathered;
    for (int32_t v : family) gathered.push_back({columns[v].data(), 4, 0, levels[v]});
    const score::ColumnScore s = score::localScoreColumns(
        gathered.data(), numVars, numObs, {score::ScoreType::kBdeAccurate, alpha, 0.0});
    EXPECT_EQ(s.fault, score::ColumnFault::kNone);
    return s.score;
  }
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
                               int32_t maxParents, double alpha,
                               score::Evaluation evaluation = score::Evaluation::kAccurate) {
  const auto numVars = static_cast<int32_t>(levels.size());
  std::vector<Family> all;
  // The sets in ascending order of their members, each grown by every column
  // above its last.
  std::vector<std::vector<int32_t>> sets{{}};
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const std::vector<int32_t> parents = sets[i];
    all.push_back({parents, familyScore(columns, levels, parents, child, alpha, evaluation)});
    if (static_cast<int32_t>(parents.size()) == maxParents) continue;
    for (int32_t v = parents.empty() ? 0 : parents.back() + 1; v < numVars; ++v)
      if (v != child) {
        sets.push_back(parents);
        sets.back().push_back(v);
      }
  }
  // In the order of the sets' bitmasks, the last member most significant.
  std::sort(all.begin(), all.end(), [](const Family& a, const Family& b) {
    return std::lexicographical_compare(a.parents.rbegin(), a.parents.rend(), b.parents.rbegin(),
                                        b.parents.rend());
  });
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
  std::vector<std::vector<Family>> kept;  // per child
  int64_t skipped = 0;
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

// Every child's kept sets, the tables counted as `counting` says. From the
// rows alone, each level's items one at a time, last first, on two workers,
// as threads might take them.
Searched search(const parents::Data* data, int32_t numVars, int32_t maxParents, double alpha,
                parents::Counting counting = parents::Counting::kFastest,
                score::Evaluation evaluation = score::Evaluation::kAccurate) {
  const bool backwards = counting == parents::Counting::kRowsOnly;
  const parents::Started started = parents::startCache(
      data, maxParents, alpha, std::numeric_limits<int64_t>::max(), counting, evaluation);
  EXPECT_EQ(started.status, Status::kOk);
  if (backwards) {
    // Two workers, taking turns.
    parents::Worker* workers[] = {parents::startWorker(started.cache),
                                  parents::startWorker(started.cache)};
    for (int32_t level = 1; level <= maxParents + 1; ++level)
      for (int64_t item = parents::levelItems(started.cache, level); item-- > 0;)
        EXPECT_EQ(parents::searchLevel(started.cache, workers[item % 2], level, item, item + 1),
                  Status::kOk);
    for (parents::Worker* worker : workers) parents::releaseWorker(worker);
  } else {
    EXPECT_EQ(parents::searchAll(started.cache), Status::kOk);
  }
  Searched result;
  for (int32_t child = 0; child < numVars; ++child) {
    parents::ChildSets sets;
    EXPECT_EQ(parents::childSets(started.cache, child, &sets), Status::kOk);
    result.skipped += sets.skipped;
    result.kept.emplace_back();
    for (int32_t i = 0; i < sets.count; ++i) {
      const int32_t* p = sets.parents + sets.offsets[i];
      result.kept.back().push_back({std::vector<int32_t>(p, p + sets.sizes[i]), sets.scores[i]});
    }
    parents::releaseSets(sets);
  }
  parents::releaseCache(started.cache);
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
  // Columns whose last is set to the sum of the others modulo its level
  // count: then each of them has the others as a kept parent set.
  std::vector<int32_t> sum = {};
};

class ParentSets : public ::testing::TestWithParam<Shape> {};

TEST_P(ParentSets, EqualBruteForceBitForBit) {
  const Shape& shape = GetParam();
  const auto numVars = static_cast<int32_t>(shape.levels.size());
  std::mt19937 rng(20261221);
  int64_t skipped = 0;
  for (int round = 0; round < 3; ++round) {
    auto columns = randomColumns(rng, shape.used, shape.numObs);
    if (!shape.sum.empty()) {
      const auto to = static_cast<std::size_t>(shape.sum.back());
      for (std::size_t i = 0; i < columns[to].size(); ++i) {
        int32_t total = 0;
        for (std::size_t k = 0; k + 1 < shape.sum.size(); ++k)
          total += columns[static_cast<std::size_t>(shape.sum[k])][i];
        columns[to][i] = total % shape.levels[to];
      }
    }
    parents::Data* data = prepare(columns, shape.levels);
    ASSERT_NE(data, nullptr);
    const Searched found = search(data, numVars, shape.maxParents, shape.alpha);
    const Searched backwards =
        search(data, numVars, shape.maxParents, shape.alpha, parents::Counting::kRowsOnly);
    const Searched portable =
        search(data, numVars, shape.maxParents, shape.alpha, parents::Counting::kPortableBitmaps);
    // The plain twin: the defined order's sums, findLogMargLik's bits.
    const Searched defined = search(data, numVars, shape.maxParents, shape.alpha,
                                    parents::Counting::kFastest, score::Evaluation::kDefinedOrder);
    skipped += found.skipped;
    for (int32_t child = 0; child < numVars; ++child) {
      for (const score::Evaluation evaluation :
           {score::Evaluation::kAccurate, score::Evaluation::kDefinedOrder}) {
        const std::vector<Family> expected =
            bruteForce(columns, shape.levels, child, shape.maxParents, shape.alpha, evaluation);
        const std::vector<Family>& kept =
            (evaluation == score::Evaluation::kAccurate ? found : defined).kept[std::size_t(child)];
        ASSERT_EQ(kept.size(), expected.size()) << "child " << child;
        for (std::size_t i = 0; i < expected.size(); ++i) {
          EXPECT_EQ(kept[i].parents, expected[i].parents) << "child " << child << " set " << i;
          EXPECT_EQ(bitsOf(kept[i].score), bitsOf(expected[i].score))
              << "child " << child << " set " << i << " evaluation " << int(evaluation);
        }
      }
      const std::vector<Family>& kept = found.kept[std::size_t(child)];
      // Any order of a level's items, and counts from the rows or through
      // the portable bitmap kernel: the same sets and bits.
      for (const Searched* again : {&backwards, &portable}) {
        const std::vector<Family>& other = again->kept[std::size_t(child)];
        ASSERT_EQ(other.size(), kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
          EXPECT_EQ(other[i].parents, kept[i].parents);
          EXPECT_EQ(bitsOf(other[i].score), bitsOf(kept[i].score));
        }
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
        Shape{"no_rows", {2, 3, 2, 2}, {2, 3, 2, 2}, 0, 1.0, 3, false},
        // From 512 per joint cell on, the score is summed from its accurate
        // terms over the occupied cells.
        Shape{"large_prior_regime", {3, 2, 4, 3}, {3, 2, 4, 3}, 50, 1e6, 3, false},
        // Bitmaps of 18 words, some of them counted eight words at a time,
        // and a first member of more levels than one block of the vector
        // kernel's counts.
        Shape{"many_rows", {12, 3, 4, 2, 3, 2}, {12, 3, 4, 2, 3, 2}, 1100, 1.0, 3, false},
        // Tables of 60000 cells (counted) and above 2^20 (scored from their
        // cell indices).
        Shape{"large_tables", {300, 200, 30}, {300, 200, 30}, 50, 1.0, 2, false},
        // Tables of 40000 cells, more of them than one batch of counts holds.
        Shape{"large_tables_batched",
              {200, 200, 200, 200, 200},
              {200, 200, 200, 200, 200},
              3000,
              1.0,
              1,
              false},
        // Sets of four whose families are kept, counted from the rows sorted
        // by their last two columns: the first four columns, and four among
        // others with configurations of a few rows (unobserved levels too).
        Shape{"sum_of_three",
              {3, 3, 3, 3, 2, 4},
              {3, 3, 3, 3, 2, 4},
              300,
              1.0,
              3,
              false,
              {0, 1, 2, 3}},
        Shape{"sum_of_three_among_others",
              {2, 4, 3, 4, 4, 5, 4},
              {2, 4, 2, 4, 4, 3, 4},
              700,
              1.0,
              3,
              false,
              {1, 3, 4, 6}},
        // More columns below a set than one batch takes, their small tables
        // counted two at a time.
        Shape{"wide", std::vector<int32_t>(70, 2), std::vector<int32_t>(70, 2), 100, 1.0, 1,
              false}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// Each way of counting a set's table, on a shape where it counts: chosen by
// its cost (so that a change of the costs cannot leave a way unreached
// unnoticed), and forced alone, every other set then counted from the rows.
// Either way the sets and bits of brute force, and the worker's counts say
// which ways counted.
struct Way {
  const char* name;
  parents::Strategy way;
  bool forced;
  Shape shape;
};

// The worker's count of each way's tables, indexed by Strategy.
using WayCounts = std::vector<int64_t>;

Searched searchCounting(const parents::Data* data, int32_t numVars, const Shape& shape,
                        parents::Strategy forced, WayCounts& counts, bool screen = true,
                        int64_t* screenedOut = nullptr) {
  const parents::Started started =
      parents::startCache(data, shape.maxParents, shape.alpha, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(started.status, Status::kOk);
  parents::forceStrategy(started.cache, forced);
  parents::screenFamilies(started.cache, screen);
  parents::Worker* worker = parents::startWorker(started.cache);
  for (int32_t level = 1; level <= shape.maxParents + 1; ++level)
    EXPECT_EQ(parents::searchLevel(started.cache, worker, level, 0,
                                   parents::levelItems(started.cache, level)),
              Status::kOk);
  counts.assign(parents::kStrategies, 0);
  for (int32_t w = 0; w < parents::kStrategies; ++w)
    counts[std::size_t(w)] = parents::countedBy(worker, static_cast<parents::Strategy>(w));
  if (screenedOut != nullptr) *screenedOut = parents::screenedOutBy(worker);
  parents::releaseWorker(worker);
  Searched result;
  for (int32_t child = 0; child < numVars; ++child) {
    parents::ChildSets sets;
    EXPECT_EQ(parents::childSets(started.cache, child, &sets), Status::kOk);
    result.kept.emplace_back();
    for (int32_t i = 0; i < sets.count; ++i) {
      const int32_t* p = sets.parents + sets.offsets[i];
      result.kept.back().push_back({std::vector<int32_t>(p, p + sets.sizes[i]), sets.scores[i]});
    }
    parents::releaseSets(sets);
  }
  parents::releaseCache(started.cache);
  return result;
}

class CountingWays : public ::testing::TestWithParam<Way> {};

TEST_P(CountingWays, CountAndEqualBruteForce) {
  const Way& w = GetParam();
  const auto numVars = static_cast<int32_t>(w.shape.levels.size());
  std::mt19937 rng(20270104);
  auto columns = randomColumns(rng, w.shape.used, w.shape.numObs);
  if (!w.shape.sum.empty()) {
    const auto to = static_cast<std::size_t>(w.shape.sum.back());
    for (std::size_t i = 0; i < columns[to].size(); ++i) {
      int32_t total = 0;
      for (std::size_t k = 0; k + 1 < w.shape.sum.size(); ++k)
        total += columns[static_cast<std::size_t>(w.shape.sum[k])][i];
      columns[to][i] = total % w.shape.levels[to];
    }
  }
  parents::Data* data = prepare(columns, w.shape.levels);
  ASSERT_NE(data, nullptr);
  bool bitmaps = false;
  for (int32_t v = 0; v < numVars; ++v) bitmaps = bitmaps || data->bitmapAt[v] >= 0;
  const bool needsBitmaps =
      w.way == parents::Strategy::kConfigBitmaps || w.way == parents::Strategy::kSortedRows;
  if (needsBitmaps && !bitmaps) {
    parents::releaseData(data);
    GTEST_SKIP() << "no row bitmaps on this processor (no popcount instruction): " << w.name
                 << " cannot count here";
  }
  WayCounts counts;
  const Searched found =
      searchCounting(data, numVars, w.shape, w.forced ? w.way : parents::Strategy::kChosen, counts);
  EXPECT_GT(counts[std::size_t(w.way)], 0) << w.name << " counted nothing";
  for (int32_t other = 0; w.forced && other < parents::kStrategies; ++other) {
    if (other != int32_t(w.way) && other != int32_t(parents::Strategy::kRows)) {
      EXPECT_EQ(counts[std::size_t(other)], 0) << "way " << other << " counted beside " << w.name;
    }
  }
  for (int32_t child = 0; child < numVars; ++child) {
    const std::vector<Family> expected =
        bruteForce(columns, w.shape.levels, child, w.shape.maxParents, w.shape.alpha);
    const std::vector<Family>& kept = found.kept[std::size_t(child)];
    ASSERT_EQ(kept.size(), expected.size()) << "child " << child;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(kept[i].parents, expected[i].parents) << "child " << child << " set " << i;
      EXPECT_EQ(bitsOf(kept[i].score), bitsOf(expected[i].score))
          << "child " << child << " set " << i;
    }
  }
  parents::releaseData(data);
}

const Shape kBinary{"binary", {2, 2, 2, 2, 2}, {2, 2, 2, 2, 2}, 200, 1.0, 4, false};
const Shape kManyRows{"many_rows", {12, 3, 4, 2, 3, 2}, {12, 3, 4, 2, 3, 2}, 1100, 1.0, 3, false};
// Items of three columns whose last two many items share: the sort pays
// with the portable kernels too.
const Shape kSorted{
    "sorted", std::vector<int32_t>(10, 2), std::vector<int32_t>(10, 2), 2000, 1.0, 3, false};
// Tables of 40000 cells; no bitmaps for columns of 200 levels.
const Shape kBatched{"batched", {200, 200, 200, 200, 200}, {200, 200, 200, 200, 200}, 3000, 1.0, 1,
                     false};
// Codes of more than 256 levels: no batch; tables up to 60000 cells counted
// from the rows, larger ones scored from their cell indices.
const Shape kWideLevels{"wide_levels", {300, 200, 30}, {300, 200, 30}, 50, 1.0, 2, false};

using parents::Strategy;
INSTANTIATE_TEST_SUITE_P(
    Ways, CountingWays,
    ::testing::Values(Way{"rows_chosen", Strategy::kRows, false, kWideLevels},
                      Way{"rows_forced", Strategy::kRows, true, kBinary},
                      Way{"batch_chosen", Strategy::kBatch, false, kBatched},
                      Way{"batch_forced", Strategy::kBatch, true, kManyRows},
                      Way{"config_bitmaps_chosen", Strategy::kConfigBitmaps, false, kManyRows},
                      Way{"config_bitmaps_forced", Strategy::kConfigBitmaps, true, kBinary},
                      Way{"sorted_rows_chosen", Strategy::kSortedRows, false, kSorted},
                      Way{"sorted_rows_forced", Strategy::kSortedRows, true, kManyRows},
                      Way{"cells_chosen", Strategy::kCells, false, kWideLevels},
                      Way{"cells_forced", Strategy::kCells, true, kBinary}),
    [](const ::testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

// The accurate sums are screened by the defined order's: families it puts
// clearly below their best subset are never summed accurately. With the
// screen and without it (the plain twin), the same sets with the same bits,
// and the counts say which ran.
TEST(ParentSetScreen, SameSetsWithAndWithout) {
  for (const Shape& shape : {kBinary, kManyRows, kSorted}) {
    const auto numVars = static_cast<int32_t>(shape.levels.size());
    std::mt19937 rng(20270105);
    parents::Data* data = prepare(randomColumns(rng, shape.used, shape.numObs), shape.levels);
    ASSERT_NE(data, nullptr);
    WayCounts counts;
    int64_t screened = -1, plain = -1;
    const Searched on =
        searchCounting(data, numVars, shape, parents::Strategy::kChosen, counts, true, &screened);
    const Searched off =
        searchCounting(data, numVars, shape, parents::Strategy::kChosen, counts, false, &plain);
    EXPECT_GT(screened, 0) << shape.name << ": the screen ruled nothing out";
    EXPECT_EQ(plain, 0) << shape.name;
    ASSERT_EQ(on.kept.size(), off.kept.size());
    for (std::size_t child = 0; child < on.kept.size(); ++child) {
      ASSERT_EQ(on.kept[child].size(), off.kept[child].size()) << shape.name << " child " << child;
      for (std::size_t i = 0; i < on.kept[child].size(); ++i) {
        EXPECT_EQ(on.kept[child][i].parents, off.kept[child][i].parents);
        EXPECT_EQ(bitsOf(on.kept[child][i].score), bitsOf(off.kept[child][i].score))
            << shape.name << " child " << child << " set " << i;
      }
    }
    parents::releaseData(data);
  }
}

TEST(ParentSetLimits, FailBeforeAnyWork) {
  std::mt19937 rng(7);
  const auto columns = randomColumns(rng, {3, 3, 3}, 20);
  parents::Data* data = prepare(columns, {3, 3, 3});
  ASSERT_NE(data, nullptr);
  struct Case {
    int32_t maxParents;
    double alpha;
    int64_t memoryLimit;
    Status status;
  };
  const Case cases[] = {
      {3, 1.0, 1 << 30, Status::kMaxParents},      // more parents than candidates
      {-1, 1.0, 1 << 30, Status::kMaxParents},     //
      {2, 0.0, 1 << 30, Status::kAlpha},           //
      {2, -1.0, 1 << 30, Status::kAlpha},          //
      {2, std::nan(""), 1 << 30, Status::kAlpha},  //
      {2, 5e-324, 1 << 30, Status::kAlpha},        // alpha / K underflows
      {2, 1.0, 64, Status::kTooLarge},             // the records exceed the limit
  };
  for (const Case& c : cases) {
    const parents::Started started =
        parents::startCache(data, c.maxParents, c.alpha, c.memoryLimit);
    EXPECT_EQ(started.status, c.status) << c.maxParents << " " << c.alpha;
    EXPECT_EQ(started.cache, nullptr);
  }
  parents::releaseData(data);
}

TEST(ParentSetLimits, LargestFamilyAboveTheTableLimit) {
  const std::vector<int32_t> levels = {50000, 50000, 2};
  std::vector<std::vector<int32_t>> columns(3, std::vector<int32_t>(4, 1));
  parents::Data* data = prepare(columns, levels);
  ASSERT_NE(data, nullptr);
  parents::Started started = parents::startCache(data, 2, 1.0, 1 << 30);
  EXPECT_EQ(started.status, Status::kTableSize);
  // One parent fits: 50000 x 50000 cells does not, so the largest pair is
  // refused too; a single column of 50000 levels and the binary one fit.
  started = parents::startCache(data, 1, 1.0, 1 << 30);
  EXPECT_EQ(started.status, Status::kTableSize);
  started = parents::startCache(data, 0, 1.0, 1 << 30);
  ASSERT_EQ(started.status, Status::kOk);
  EXPECT_EQ(parents::searchAll(started.cache), Status::kOk);
  parents::releaseCache(started.cache);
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
