// The greedy search against brute force and against itself: each step of
// hill climbing is the best legal move by the exact family scores of
// findLogMargLik (BDeu) or of the column entry of the other scores, and a
// stop means no legal move improves; the arcs and the
// score bits are the same on every thread count and on the plain twin; the
// lists and the parent limit hold; bad input is refused before any work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "bits_of.hpp"
#include "score/local_scores.hpp"
#include "search/greedy_search.hpp"
#include "tarnlow.h"

namespace tarnlow::test {
namespace {

using search::Arc;
using search::Status;
using ArcSet = std::set<std::pair<int32_t, int32_t>>;
using score::ScoreSpec;
using score::ScoreType;
constexpr double kDefaultK = NAN;
constexpr ScoreSpec kBdeu{ScoreType::kBde, 1.0, kDefaultK};

// Columns drawn from a small network (each variable a noisy function of one
// or two earlier ones), so that the search has arcs to find.
struct Data {
  std::vector<std::vector<int32_t>> codes;
  std::vector<int32_t> levels;
  std::vector<score::CodeColumn> columns;
};

Data makeData(uint32_t seed, int32_t numVars, int32_t numObs) {
  std::mt19937 rng(seed);
  Data d;
  d.codes.assign(std::size_t(numVars), std::vector<int32_t>(std::size_t(numObs)));
  for (int32_t v = 0; v < numVars; ++v) d.levels.push_back(2 + int32_t(rng() % 2));
  for (int32_t v = 0; v < numVars; ++v) {
    const int32_t a = v > 0 ? int32_t(rng() % uint32_t(v)) : -1;
    const int32_t b = v > 1 ? int32_t(rng() % uint32_t(v)) : -1;
    for (int32_t i = 0; i < numObs; ++i) {
      int32_t x = int32_t(rng() % uint32_t(d.levels[v]));
      if (a >= 0 && rng() % 4 != 0)
        x = (d.codes[a][i] + (b >= 0 ? d.codes[b][i] : 0)) % d.levels[v];
      d.codes[v][i] = x;
    }
  }
  for (int32_t v = 0; v < numVars; ++v) d.columns.push_back({d.codes[v].data(), 4, 0, d.levels[v]});
  return d;
}

// The exact score of one family, parents ascending, child last: BDeu
// through the exported entry, the other scores through their column entry
// (which counts every column of the family afresh).
double familyScore(const Data& d, const std::vector<int32_t>& parents, int32_t child,
                   ScoreSpec spec) {
  std::vector<int32_t> family = parents;
  std::sort(family.begin(), family.end());
  family.push_back(child);
  if (spec.type != ScoreType::kBde) {
    std::vector<score::CodeColumn> columns;
    for (int32_t v : family) columns.push_back(d.columns[std::size_t(v)]);
    const score::ColumnScore s = score::localScoreColumns(columns.data(), int32_t(columns.size()),
                                                          int32_t(d.codes[0].size()), spec);
    EXPECT_EQ(s.fault, score::ColumnFault::kNone);
    return s.score;
  }
  double alpha = spec.iss;
  const auto numVars = int32_t(family.size());
  const auto numObs = int32_t(d.codes[0].size());
  std::vector<int32_t> data, levels;
  for (int32_t i = 0; i < numObs; ++i)
    for (int32_t v : family) data.push_back(d.codes[v][i]);
  for (int32_t v : family) levels.push_back(d.levels[v]);
  double score = 0.0;
  findLogMargLik(data.data(), &numObs, &numVars, levels.data(), &alpha, &score);
  return score;
}

double networkScore(const Data& d, const ArcSet& arcs, ScoreSpec spec) {
  double total = 0;
  for (int32_t v = 0; v < int32_t(d.levels.size()); ++v) {
    std::vector<int32_t> parents;
    for (auto [from, to] : arcs)
      if (to == v) parents.push_back(from);
    total += familyScore(d, parents, v, spec);
  }
  return total;
}

bool acyclic(const ArcSet& arcs, int32_t n) {
  std::vector<int32_t> indegree(static_cast<std::size_t>(n), 0);
  for (auto [from, to] : arcs) indegree[std::size_t(to)] += 1;
  std::vector<int32_t> ready;
  for (int32_t v = 0; v < n; ++v)
    if (indegree[std::size_t(v)] == 0) ready.push_back(v);
  int32_t removed = 0;
  while (!ready.empty()) {
    const int32_t v = ready.back();
    ready.pop_back();
    removed += 1;
    for (auto [from, to] : arcs)
      if (from == v && --indegree[std::size_t(to)] == 0) ready.push_back(to);
  }
  return removed == n;
}

int32_t maxInDegree(const ArcSet& arcs, int32_t n) {
  std::vector<int32_t> indegree(static_cast<std::size_t>(n), 0);
  for (auto [from, to] : arcs) indegree[std::size_t(to)] += 1;
  return n > 0 ? *std::max_element(indegree.begin(), indegree.end()) : 0;
}

// Every network one add, drop or reverse away that keeps the rules.
std::vector<ArcSet> neighbours(const ArcSet& arcs, int32_t n, int32_t maxParents) {
  std::vector<ArcSet> out;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      if (i == j) continue;
      ArcSet next = arcs;
      if (arcs.count({i, j}) != 0) {
        next.erase({i, j});
        out.push_back(next);
        next.insert({j, i});
      } else if (arcs.count({j, i}) == 0) {
        next.insert({i, j});
      } else {
        continue;
      }
      if (acyclic(next, n) && maxInDegree(next, n) <= maxParents) out.push_back(next);
    }
  return out;
}

struct Outcome {
  Status status;
  ArcSet arcs;
  double score;
  int64_t iterations;
  search::Counting counted;
  int32_t threads;
};

Outcome run(const Data& d, search::Options o) {
  search::Result r = search::greedySearch(d.columns.data(), int32_t(d.levels.size()),
                                          int32_t(d.codes[0].size()), o);
  Outcome out{r.status, {}, r.score, r.iterations, r.counted, r.threadsUsed};
  for (int32_t a = 0; a < r.numArcs; ++a) out.arcs.insert({r.arcs[a].from, r.arcs[a].to});
  search::releaseResult(&r);
  return out;
}

TEST(GreedySearch, EachStepIsTheBestLegalMove) {
  struct Case {
    uint32_t seed;
    int32_t numVars, numObs, maxParents;
    ScoreSpec spec;
  };
  // K2 is not score equivalent: a reversal's delta reused between two
  // parentless nodes would be wrong there. The log-likelihood on 30 rows
  // grows families whose tables the column entry scores sparse.
  const Case cases[] = {{1, 5, 300, 8, kBdeu},
                        {2, 6, 500, 2, {ScoreType::kBde, 10.0, kDefaultK}},
                        {3, 6, 200, 1, kBdeu},
                        {4, 6, 300, 8, {ScoreType::kK2, 1.0, kDefaultK}},
                        {5, 6, 400, 2, {ScoreType::kBic, 1.0, kDefaultK}},
                        {6, 6, 30, 8, {ScoreType::kLogLik, 1.0, kDefaultK}},
                        {7, 5, 300, 8, {ScoreType::kBds, 2.0, kDefaultK}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    const Data d = makeData(c.seed, c.numVars, c.numObs);
    search::Options o;
    o.score = c.spec.type;
    o.alpha = c.spec.iss;
    o.maxParents = c.maxParents;
    ArcSet previous;
    for (int64_t step = 1;; ++step) {
      o.maxIter = step;
      const Outcome r = run(d, o);
      ASSERT_EQ(r.status, Status::kOk);
      const double before = networkScore(d, previous, c.spec);
      double best = -INFINITY;
      for (const ArcSet& next : neighbours(previous, c.numVars, c.maxParents))
        best = std::max(best, networkScore(d, next, c.spec) - before);
      if (r.iterations < step) {
        // Stopped: nothing improves by more than the tolerance.
        EXPECT_EQ(r.arcs, previous);
        EXPECT_LE(best, 1.5e-8);
        EXPECT_GT(step, 2) << "the data should give the search some arcs";
        break;
      }
      const auto legal = neighbours(previous, c.numVars, c.maxParents);
      ASSERT_NE(std::find(legal.begin(), legal.end(), r.arcs), legal.end());
      // The first move within the tolerance of the best wins.
      EXPECT_GE(networkScore(d, r.arcs, c.spec) - before, best - 1e-7);
      EXPECT_EQ(bitsOf(r.score), bitsOf(networkScore(d, r.arcs, c.spec)));
      previous = r.arcs;
    }
  }
}

TEST(GreedySearch, SameResultOnEveryThreadCountAndOnThePlainTwin) {
  const Data d = makeData(7, 14, 2000);
  for (const ScoreSpec spec : {kBdeu, ScoreSpec{ScoreType::kK2, 1.0, kDefaultK}})
    for (int32_t tabu : {0, 10}) {
      search::Options o;
      o.score = spec.type;
      o.tabu = tabu;
      o.counting = search::Counting::kFromScratch;
      o.threads = 8;
      const Outcome plain = run(d, o);
      ASSERT_EQ(plain.status, Status::kOk);
      EXPECT_EQ(plain.counted, search::Counting::kFromScratch);
      EXPECT_EQ(plain.threads, 1) << "the plain twin runs on one thread";
      EXPECT_GT(plain.arcs.size(), 5u);
      EXPECT_EQ(bitsOf(plain.score), bitsOf(networkScore(d, plain.arcs, spec)));
      // Each fast path alone, and the one the processor picks.
      for (search::Counting path :
           {search::Counting::kPortable, search::Counting::kAvx2, search::Counting::kFastest}) {
        o.counting = path;
        const search::Counting expected = search::resolveCounting(path);
        if (path == search::Counting::kAvx2 && expected != path) {
          std::printf("note: no AVX2 on this processor: its kernel is not run\n");
          continue;
        }
        for (int32_t threads : {1, 3, 8}) {
          o.threads = threads;
          const Outcome r = run(d, o);
          ASSERT_EQ(r.status, Status::kOk);
          EXPECT_EQ(r.counted, expected);
          EXPECT_NE(r.counted, search::Counting::kFastest);
          EXPECT_EQ(r.threads, threads);
          EXPECT_EQ(r.arcs, plain.arcs) << threads << " threads, tabu " << tabu;
          EXPECT_EQ(bitsOf(r.score), bitsOf(plain.score));
          EXPECT_EQ(r.iterations, plain.iterations);
        }
      }
    }
}

TEST(GreedySearch, ListsAndParentLimitHold) {
  const Data d = makeData(11, 8, 1000);
  search::Options free;
  const Outcome unconstrained = run(d, free);
  ASSERT_EQ(unconstrained.status, Status::kOk);
  ASSERT_GE(unconstrained.arcs.size(), 3u);
  const auto first = *unconstrained.arcs.begin();

  // Blacklisting every arc the free search took, both ways: none comes back.
  std::vector<Arc> black;
  for (auto [from, to] : unconstrained.arcs) {
    black.push_back({from, to});
    black.push_back({to, from});
  }
  search::Options o;
  o.blacklist = black.data();
  o.blackArcs = int32_t(black.size());
  const Outcome blacklisted = run(d, o);
  ASSERT_EQ(blacklisted.status, Status::kOk);
  for (const Arc& a : black) EXPECT_EQ(blacklisted.arcs.count({a.from, a.to}), 0u);

  // A whitelisted arc against the data's grain stays, in its direction, and
  // a start arc that is blacklisted is dropped.
  const Arc white[] = {{first.second, first.first}, {0, 7}};
  const Arc start[] = {{first.first, first.second}, {2, 5}};
  const Arc startBlack[] = {{2, 5}};
  search::Options w;
  w.whitelist = white;
  w.whiteArcs = 2;
  w.start = start;
  w.startArcs = 2;
  w.blacklist = startBlack;
  w.blackArcs = 1;
  for (int32_t tabu : {0, 10}) {
    w.tabu = tabu;
    const Outcome r = run(d, w);
    ASSERT_EQ(r.status, Status::kOk);
    for (const Arc& a : white) EXPECT_EQ(r.arcs.count({a.from, a.to}), 1u);
    EXPECT_EQ(r.arcs.count({first.first, first.second}), 0u);
    EXPECT_EQ(r.arcs.count({2, 5}), 0u);
  }

  for (int32_t maxParents : {0, 1, 2}) {
    search::Options m;
    m.maxParents = maxParents;
    m.tabu = maxParents == 1 ? 10 : 0;
    const Outcome r = run(d, m);
    ASSERT_EQ(r.status, Status::kOk);
    EXPECT_LE(maxInDegree(r.arcs, 8), maxParents);
    if (maxParents == 0) {
      EXPECT_TRUE(r.arcs.empty());
    }
  }
}

TEST(GreedySearch, BadInputIsRefused) {
  const Data d = makeData(5, 4, 50);
  const Arc unknown[] = {{0, 4}};
  const Arc loop[] = {{2, 2}};
  const Arc cycle[] = {{0, 1}, {1, 2}, {2, 0}};
  const Arc both[] = {{0, 1}, {1, 0}};
  const Arc one[] = {{0, 1}};
  const Arc three[] = {{0, 3}, {1, 3}, {2, 3}};
  struct Case {
    const char* what;
    search::Options options;
    Status status;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, Status status, auto set) {
    search::Options o;
    set(o);
    cases.push_back({what, o, status});
  };
  add("unknown node", Status::kUnknownNode,
      [&](auto& o) { o.whitelist = unknown, o.whiteArcs = 1; });
  add("loop", Status::kUnknownNode, [&](auto& o) { o.start = loop, o.startArcs = 1; });
  add("whitelist cycle", Status::kCycle, [&](auto& o) { o.whitelist = cycle, o.whiteArcs = 3; });
  add("start cycle", Status::kCycle, [&](auto& o) { o.start = cycle, o.startArcs = 3; });
  add("white and black", Status::kWhiteBlack,
      [&](auto& o) { o.whitelist = one, o.whiteArcs = 1, o.blacklist = one, o.blackArcs = 1; });
  add("both directions white", Status::kWhiteBoth,
      [&](auto& o) { o.whitelist = both, o.whiteArcs = 2; });
  add("too many parents", Status::kMaxParents,
      [&](auto& o) { o.whitelist = three, o.whiteArcs = 3, o.maxParents = 2; });
  add("alpha", Status::kArgument, [&](auto& o) { o.alpha = 0; });
  add("negative k", Status::kArgument, [&](auto& o) { o.score = ScoreType::kBic, o.k = -1; });
  add("unknown score", Status::kArgument, [&](auto& o) { o.score = ScoreType(99); });
  add("max tabu over tabu", Status::kArgument, [&](auto& o) { o.tabu = 3, o.maxTabu = 4; });
  add("memory", Status::kTooLarge, [&](auto& o) { o.memoryLimit = 1000; });
  for (const Case& c : cases) {
    search::Result r = search::greedySearch(d.columns.data(), 4, 50, c.options);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.arcs, nullptr) << c.what;
    search::releaseResult(&r);
  }
  // A bad code is the column entry's fault, with its column and row.
  std::vector<int32_t> bad = d.codes[2];
  bad[17] = d.levels[2];
  std::vector<score::CodeColumn> columns = d.columns;
  columns[2].codes = bad.data();
  search::Result r = search::greedySearch(columns.data(), 4, 50, search::Options{});
  EXPECT_EQ(r.status, Status::kFault);
  EXPECT_EQ(r.fault.fault, score::ColumnFault::kOutOfRange);
  EXPECT_EQ(r.fault.column, 2);
  EXPECT_EQ(r.fault.row, 17);
  search::releaseResult(&r);
}

TEST(GreedySearch, RestartsAreFixedByTheSeedAndNeverWorse) {
  const Data d = makeData(13, 10, 800);
  search::Options o;
  const Outcome plain = run(d, o);
  o.restart = 4;
  o.perturb = 3;
  o.seed = 42;
  const Outcome a = run(d, o), b = run(d, o);
  ASSERT_EQ(a.status, Status::kOk);
  EXPECT_EQ(a.arcs, b.arcs);
  EXPECT_EQ(bitsOf(a.score), bitsOf(b.score));
  EXPECT_GE(a.score, plain.score - 1e-7);
  EXPECT_EQ(bitsOf(a.score), bitsOf(networkScore(d, a.arcs, kBdeu)));
}

}  // namespace
}  // namespace tarnlow::test
