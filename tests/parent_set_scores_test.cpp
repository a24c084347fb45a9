// The parent-set search with each local score besides BDeu, against brute
// force: every subset of the candidates scored by the column entry, then the
// subset rule. The search must keep the same sets with the same bits,
// whatever its bound skipped and however it counted, and skip only with a
// score whose bound allows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "bits_of.hpp"
#include "parents/data.hpp"
#include "parents/parallel_search.hpp"
#include "parents/parent_sets.hpp"
#include "parents/strategies.hpp"
#include "score/local_scores.hpp"

namespace tarnlow::test {
namespace {

using parents::Status;
using score::ScoreSpec;
using score::ScoreType;
using Columns = std::vector<std::vector<int32_t>>;

struct Family {
  std::vector<int32_t> parents;  // ascending columns
  double score;
};

double familyScore(const Columns& columns, const std::vector<int32_t>& levels,
                   std::vector<int32_t> family, ScoreSpec spec) {
  std::vector<score::CodeColumn> gathered;
  for (int32_t v : family)
    gathered.push_back({columns[std::size_t(v)].data(), 4, 0, levels[std::size_t(v)]});
  const score::ColumnScore s = score::localScoreColumns(gathered.data(), int32_t(family.size()),
                                                        int32_t(columns[0].size()), spec);
  EXPECT_EQ(s.fault, score::ColumnFault::kNone);
  return s.score;
}

// Every subset of the other columns up to maxParents, then the subset rule;
// best first, ties in the search's order.
std::vector<Family> bruteForce(const Columns& columns, const std::vector<int32_t>& levels,
                               int32_t child, int32_t maxParents, ScoreSpec spec) {
  const auto numVars = int32_t(levels.size());
  std::vector<Family> all;
  for (uint32_t mask = 0; mask < (1u << numVars); ++mask) {
    if (mask & (1u << child)) continue;
    std::vector<int32_t> parents;
    for (int32_t v = 0; v < numVars; ++v)
      if (mask & (1u << v)) parents.push_back(v);
    if (int32_t(parents.size()) > maxParents) continue;
    std::vector<int32_t> family = parents;
    family.push_back(child);
    all.push_back({parents, familyScore(columns, levels, family, spec)});
  }
  // Fewer parents first, then in the order of the sets' bitmasks.
  std::stable_sort(all.begin(), all.end(), [](const Family& a, const Family& b) {
    return a.parents.size() < b.parents.size();
  });
  std::vector<Family> kept;
  for (const Family& f : all) {
    bool better = true;
    for (const Family& g : all)
      if (g.parents.size() < f.parents.size() &&
          std::includes(f.parents.begin(), f.parents.end(), g.parents.begin(), g.parents.end()) &&
          !(f.score > g.score))
        better = false;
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

enum class Way { kFastest, kRowsBackwards, kCellsOnly, kThreads };

Searched search(const parents::Data* data, int32_t numVars, int32_t maxParents, ScoreSpec spec,
                Way run) {
  const parents::Started started = parents::startCache(
      data, maxParents, 1.0, std::numeric_limits<int64_t>::max(),
      run == Way::kRowsBackwards ? parents::Counting::kRowsOnly : parents::Counting::kFastest);
  EXPECT_EQ(started.status, Status::kOk);
  EXPECT_EQ(parents::useScore(started.cache, spec), Status::kOk);
  if (run == Way::kCellsOnly) parents::forceStrategy(started.cache, parents::Strategy::kCells);
  if (run == Way::kRowsBackwards) {
    // Each level's items one at a time, last first, on two workers in turn.
    parents::Worker* workers[] = {parents::startWorker(started.cache),
                                  parents::startWorker(started.cache)};
    for (int32_t level = 1; level <= maxParents + 1; ++level)
      for (int64_t item = parents::levelItems(started.cache, level); item-- > 0;)
        EXPECT_EQ(parents::searchLevel(started.cache, workers[item % 2], level, item, item + 1),
                  Status::kOk);
    for (parents::Worker* worker : workers) parents::releaseWorker(worker);
  } else if (run == Way::kThreads) {
    EXPECT_EQ(parents::searchParallel(started.cache, 4, nullptr).status,
              parents::SearchStatus::kOk);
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
  int32_t maxParents;
  bool skips;  // a score with a bound skips families here
};

const Shape kShapes[] = {
    // Few observations over many configurations and a child that takes one
    // value: the bounds skip.
    {"few_rows", {3, 3, 3, 3, 3, 3, 3}, {3, 3, 3, 3, 3, 3, 1}, 12, 3, true},
    {"unobserved_levels", {4, 3, 5, 2, 3, 4}, {2, 3, 3, 1, 3, 2}, 60, 3, false},
    {"one_level_column", {1, 3, 2, 3}, {1, 3, 2, 3}, 40, 3, false},
    {"no_rows", {2, 3, 2, 2}, {2, 3, 2, 2}, 0, 3, false},
    {"many_rows", {12, 3, 4, 2, 3, 2}, {12, 3, 4, 2, 3, 2}, 1100, 3, false},
    // Tables above the search's table limit are scored from cell indices.
    {"large_tables", {60, 60, 40, 2}, {60, 60, 40, 2}, 300, 3, false},
};

struct Scored {
  const char* name;
  ScoreSpec spec;
  bool bounded;  // the search may skip families with this score
  bool skips;    // and does on the shapes that say so
};

const Scored kScores[] = {
    {"bds", {ScoreType::kBds, 1.0, 0.0}, true, true},
    {"bds_large_iss", {ScoreType::kBds, 100.0, 0.0}, true, false},
    {"bdj", {ScoreType::kBdj, 1.0, 0.0}, true, true},
    {"bdj_bnlearn", {ScoreType::kBdjBnlearn, 1.0, 0.0}, true, true},
    {"k2", {ScoreType::kK2, 1.0, 0.0}, true, true},
    // A log-likelihood of 0 ties its supersets, and the bound needs a margin
    // (none without rows, where every score is exactly 0).
    {"loglik", {ScoreType::kLogLik, 1.0, 0.0}, true, false},
    {"aic", {ScoreType::kAic, 1.0, NAN}, true, true},
    {"bic", {ScoreType::kBic, 1.0, NAN}, true, true},
    {"bic_small_k", {ScoreType::kBic, 1.0, 0.05}, true, true},
    {"k2_pgmpy", {ScoreType::kK2Pgmpy, 1.0, 0.0}, false, false},
    {"bds_pgmpy", {ScoreType::kBdsPgmpy, 2.0, 0.0}, false, false},
};

std::vector<std::vector<int32_t>> randomColumns(std::mt19937& rng, const Shape& shape) {
  Columns columns(shape.used.size(), std::vector<int32_t>(std::size_t(shape.numObs)));
  for (int32_t i = 0; i < shape.numObs; ++i) {
    // Rows repeated now and then, so that some configurations hold many.
    const bool repeat = i > 0 && rng() % 3 == 0;
    const auto from = std::size_t(repeat ? rng() % uint32_t(i) : 0);
    for (std::size_t v = 0; v < shape.used.size(); ++v)
      columns[v][std::size_t(i)] =
          repeat ? columns[v][from] : int32_t(rng() % uint32_t(shape.used[v]));
  }
  return columns;
}

class ParentSetScores : public ::testing::TestWithParam<Scored> {};

TEST_P(ParentSetScores, EqualBruteForceBitForBit) {
  const Scored& scored = GetParam();
  std::mt19937 rng(20270105);
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const auto numVars = int32_t(shape.levels.size());
    const Columns columns = randomColumns(rng, shape);
    std::vector<score::CodeColumn> host;
    for (std::size_t v = 0; v < columns.size(); ++v)
      host.push_back({columns[v].data(), 4, 0, shape.levels[v]});
    const parents::Prepared prepared = parents::prepareData(host.data(), numVars, shape.numObs);
    ASSERT_EQ(prepared.status, Status::kOk);
    const Searched found =
        search(prepared.data, numVars, shape.maxParents, scored.spec, Way::kFastest);
    for (int32_t child = 0; child < numVars; ++child) {
      const std::vector<Family> expected =
          bruteForce(columns, shape.levels, child, shape.maxParents, scored.spec);
      const std::vector<Family>& kept = found.kept[std::size_t(child)];
      ASSERT_EQ(kept.size(), expected.size()) << "child " << child;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(kept[i].parents, expected[i].parents) << "child " << child << " set " << i;
        EXPECT_EQ(bitsOf(kept[i].score), bitsOf(expected[i].score)) << "child " << child;
      }
    }
    // Any order of a level's items, on threads, from the rows or from cell
    // indices alone: the same sets and bits.
    for (const Way run : {Way::kRowsBackwards, Way::kCellsOnly, Way::kThreads}) {
      const Searched again = search(prepared.data, numVars, shape.maxParents, scored.spec, run);
      for (int32_t child = 0; child < numVars; ++child) {
        const std::vector<Family>& a = found.kept[std::size_t(child)];
        const std::vector<Family>& b = again.kept[std::size_t(child)];
        ASSERT_EQ(a.size(), b.size()) << "run " << int(run);
        for (std::size_t i = 0; i < a.size(); ++i) {
          EXPECT_EQ(a[i].parents, b[i].parents);
          EXPECT_EQ(bitsOf(a[i].score), bitsOf(b[i].score)) << "run " << int(run);
        }
      }
    }
    // A bound skips where the data leaves it room, and only a score that
    // has one skips at all.
    if (!scored.bounded) {
      EXPECT_EQ(found.skipped, 0);
    } else if (shape.skips && scored.skips) {
      EXPECT_GT(found.skipped, 0);
    }
    parents::releaseData(prepared.data);
  }
}

INSTANTIATE_TEST_SUITE_P(Scores, ParentSetScores, ::testing::ValuesIn(kScores),
                         [](const ::testing::TestParamInfo<Scored>& info) {
                           return std::string(info.param.name);
                         });

TEST(ParentSetScores, RefusedSpecsBeforeAnyWork) {
  const std::vector<int32_t> codes = {0, 1, 1, 0};
  const score::CodeColumn host[] = {{codes.data(), 4, 0, 2}, {codes.data(), 4, 0, 2}};
  const parents::Prepared prepared = parents::prepareData(host, 2, 4);
  ASSERT_EQ(prepared.status, Status::kOk);
  const parents::Started started =
      parents::startCache(prepared.data, 1, 1.0, std::numeric_limits<int64_t>::max());
  ASSERT_EQ(started.status, Status::kOk);
  const ScoreSpec refused[] = {{ScoreType::kBds, 0.0, 0.0},
                               {ScoreType::kBds, INFINITY, 0.0},
                               {ScoreType::kBic, 1.0, -1.0},
                               {ScoreType::kAic, 1.0, INFINITY},
                               {static_cast<ScoreType>(99), 1.0, 0.0}};
  for (const ScoreSpec& spec : refused)
    EXPECT_EQ(parents::useScore(started.cache, spec), Status::kAlpha) << int(spec.type);
  parents::releaseCache(started.cache);
  parents::releaseData(prepared.data);
}

}  // namespace
}  // namespace tarnlow::test
