// The optimal network against brute force: on caches of random data, the
// best over every acyclic choice of kept sets (5 variables) and over every
// order (6); the dynamic program, the best-first search and the orders
// agreeing with each other and across thread counts; the tie rule; memory
// refused before it is allocated; bad caches named.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "exact/optimal_network.hpp"
#include "parents/parent_sets.hpp"

namespace tarnlow::test {
namespace {

using exact::Method;
using exact::Status;

// A cache the caller owns, in the solver's layout.
struct OwnedCache {
  std::vector<std::vector<double>> scores;
  std::vector<std::vector<int32_t>> sizes;
  std::vector<std::vector<int64_t>> offsets;
  std::vector<std::vector<int32_t>> parents;
  std::vector<exact::VariableSets> view() const {
    std::vector<exact::VariableSets> v;
    for (std::size_t i = 0; i < scores.size(); ++i)
      v.push_back({int32_t(scores[i].size()), scores[i].data(), sizes[i].data(), offsets[i].data(),
                   parents[i].data()});
    return v;
  }
  void add(int32_t child, double score, const std::vector<int32_t>& set) {
    if (scores.size() <= std::size_t(child)) {
      scores.resize(child + 1), sizes.resize(child + 1), offsets.resize(child + 1),
          parents.resize(child + 1);
    }
    scores[child].push_back(score);
    sizes[child].push_back(int32_t(set.size()));
    offsets[child].push_back(int64_t(parents[child].size()));
    parents[child].insert(parents[child].end(), set.begin(), set.end());
  }
  std::vector<int32_t> set(int32_t child, int64_t i) const {
    const auto* first = parents[child].data() + std::size_t(offsets[child][std::size_t(i)]);
    return {first, first + sizes[child][std::size_t(i)]};
  }
};

// The parent-set cache of random data: `numVars` columns of 2 or 3 levels,
// each column a noisy copy of an earlier one now and then, so that the
// best network has arcs.
OwnedCache randomCache(uint32_t seed, int32_t numVars, int32_t numObs, int32_t maxParents) {
  std::mt19937 rng(seed);
  std::vector<std::vector<int32_t>> codes(numVars, std::vector<int32_t>(numObs));
  std::vector<score::CodeColumn> columns;
  for (int32_t v = 0; v < numVars; ++v) {
    const int32_t levels = 2 + int32_t(rng() % 2);
    const int32_t source = v > 0 && rng() % 3 != 0 ? int32_t(rng() % uint32_t(v)) : -1;
    for (int32_t i = 0; i < numObs; ++i)
      codes[v][i] = source >= 0 && rng() % 4 != 0 ? codes[source][i] % levels
                                                  : int32_t(rng() % uint32_t(levels));
    columns.push_back({codes[v].data(), 4, 0, levels});
  }
  const parents::Prepared prepared = parents::prepareData(columns.data(), numVars, numObs);
  const parents::Started started =
      parents::startCache(prepared.data, maxParents, 1.0, int64_t{1} << 32);
  EXPECT_EQ(parents::searchAll(started.cache), parents::Status::kOk);
  OwnedCache cache;
  for (int32_t v = 0; v < numVars; ++v) {
    parents::ChildSets kept;
    EXPECT_EQ(parents::childSets(started.cache, v, &kept), parents::Status::kOk);
    for (int32_t i = 0; i < kept.count; ++i) {
      const int32_t* first = kept.parents + kept.offsets[i];
      cache.add(v, kept.scores[i], {first, first + kept.sizes[i]});
    }
    parents::releaseSets(kept);
  }
  parents::releaseCache(started.cache);
  parents::releaseData(prepared.data);
  return cache;
}

struct Solved {
  exact::Solution solution;
  std::vector<int64_t> chosen;
};

Solved solve(const OwnedCache& cache, Method method, int32_t threads = 1,
             int64_t limit = int64_t{1} << 32, const exact::Progress* progress = nullptr) {
  const std::vector<exact::VariableSets> sets = cache.view();
  Solved s{{}, std::vector<int64_t>(sets.size() + 1, -7)};
  exact::Options options;
  options.method = method;
  options.threads = threads;
  options.memoryLimit = limit;
  options.progress = progress;
  s.solution = exact::solve(sets.data(), int32_t(sets.size()), options, s.chosen.data());
  s.chosen.pop_back();
  return s;
}

bool acyclic(const OwnedCache& cache, const std::vector<int64_t>& chosen) {
  const auto n = int32_t(chosen.size());
  std::vector<int32_t> state(n, 0);  // 0 new, 1 on the path, 2 done
  std::vector<std::pair<int32_t, std::size_t>> stack;
  for (int32_t start = 0; start < n; ++start) {
    if (state[start] != 0) continue;
    stack.push_back({start, 0});
    state[start] = 1;
    while (!stack.empty()) {
      auto& [v, next] = stack.back();
      const std::vector<int32_t> ps = cache.set(v, chosen[v]);
      if (next == ps.size()) {
        state[v] = 2;
        stack.pop_back();
        continue;
      }
      const int32_t p = ps[next++];
      if (state[p] == 1) return false;
      if (state[p] == 0) {
        state[p] = 1;
        stack.push_back({p, 0});
      }
    }
  }
  return true;
}

double networkScore(const OwnedCache& cache, const std::vector<int64_t>& chosen) {
  double sum = 0.0;
  for (std::size_t v = 0; v < chosen.size(); ++v) sum += cache.scores[v][std::size_t(chosen[v])];
  return sum;
}

// The best acyclic choice of one kept set per variable, by enumeration.
double bestOverDags(const OwnedCache& cache) {
  const auto n = int32_t(cache.scores.size());
  std::vector<int64_t> chosen(n, 0);
  double best = -std::numeric_limits<double>::infinity();
  for (;;) {
    if (acyclic(cache, chosen)) best = std::max(best, networkScore(cache, chosen));
    int32_t v = 0;
    while (v < n && ++chosen[v] == int64_t(cache.scores[v].size())) chosen[v++] = 0;
    if (v == n) return best;
  }
}

TEST(OptimalNetwork, MatchesEveryDagAndEveryOrder) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const OwnedCache five = randomCache(seed, 5, 300, 2);
    const Solved orders = solve(five, Method::kOrders);
    ASSERT_EQ(orders.solution.status, Status::kOk);
    EXPECT_EQ(orders.solution.method, Method::kOrders);
    EXPECT_TRUE(acyclic(five, orders.chosen));
    EXPECT_EQ(orders.solution.score, networkScore(five, orders.chosen));
    // Markov-equivalent networks differ only by rounding.
    const double dags = bestOverDags(five);
    EXPECT_NEAR(orders.solution.score, dags, 1e-10 * std::fabs(dags)) << "seed " << seed;

    for (const OwnedCache& cache : {five, randomCache(seed + 10, 6, 400, 3)}) {
      // The methods maximise the same sums, so they reach the same bits;
      // among ties they may choose different networks.
      const Solved plain = solve(cache, Method::kOrders);
      for (Method method : {Method::kDynamic, Method::kBestFirst, Method::kAuto}) {
        const Solved s = solve(cache, method, 3);
        ASSERT_EQ(s.solution.status, Status::kOk);
        EXPECT_NE(s.solution.method, Method::kAuto);
        EXPECT_EQ(s.solution.objective, plain.solution.objective)
            << "seed " << seed << " method " << int(method);
        EXPECT_TRUE(acyclic(cache, s.chosen));
        EXPECT_EQ(s.solution.score, networkScore(cache, s.chosen));
        EXPECT_NEAR(s.solution.score, plain.solution.score,
                    1e-10 * std::fabs(plain.solution.score));
      }
    }
  }
}

// 21 variables: the search's bound is made of two groups, and the dynamic
// program's table is split over threads in many chunks.
TEST(OptimalNetwork, SearchAndTableAgreeBeyondOneGroup) {
  const OwnedCache cache = randomCache(7, 21, 500, 2);
  const Solved one = solve(cache, Method::kDynamic, 1);
  ASSERT_EQ(one.solution.status, Status::kOk);
  EXPECT_EQ(one.solution.work, int64_t{1} << 21);
  EXPECT_TRUE(acyclic(cache, one.chosen));
  const Solved four = solve(cache, Method::kDynamic, 4);
  const Solved search = solve(cache, Method::kBestFirst);
  ASSERT_EQ(search.solution.status, Status::kOk);
  EXPECT_LT(search.solution.work, int64_t{1} << 21);
  EXPECT_EQ(four.chosen, one.chosen);
  EXPECT_EQ(four.solution.score, one.solution.score);
  EXPECT_EQ(search.solution.objective, one.solution.objective);
  EXPECT_TRUE(acyclic(cache, search.chosen));
}

// Equal sums: a's and b's sets tie both ways; the table puts the lowest
// variable last, the orders take the first permutation. Equal scores:
// fewer parents, then the lower list.
TEST(OptimalNetwork, TieRule) {
  OwnedCache cache;
  cache.add(0, -1.0, {});
  cache.add(0, -0.5, {1});
  cache.add(1, -0.5, {0});
  cache.add(1, -1.0, {});
  cache.add(2, -2.0, {0, 1});
  cache.add(2, -2.0, {1});
  cache.add(2, -2.0, {0});
  cache.add(2, -2.0, {});
  for (int32_t threads : {1, 2}) {
    const Solved table = solve(cache, Method::kDynamic, threads);
    EXPECT_EQ(table.chosen, (std::vector<int64_t>{1, 1, 3}));
  }
  EXPECT_EQ(solve(cache, Method::kOrders).chosen, (std::vector<int64_t>{0, 0, 3}));
  EXPECT_EQ(solve(cache, Method::kBestFirst).solution.score, -3.5);
}

TEST(OptimalNetwork, RefusesBadCaches) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, std::vector<int32_t>>> sets;  // child, set; score -1
    double lastScore;
    Status status;
    int32_t variable;
    int64_t set;
    int32_t parent;
  };
  const std::vector<Case> cases = {
      {"unknown parent", {{0, {}}, {1, {}}, {1, {2}}}, -1, Status::kUnknownParent, 1, 1, 2},
      {"negative parent", {{0, {}}, {0, {-1}}, {1, {}}}, -1, Status::kUnknownParent, 0, 1, -1},
      {"own parent", {{0, {}}, {1, {}}, {1, {1}}}, -1, Status::kOwnParent, 1, 1, 1},
      {"parent twice", {{0, {1, 1}}, {0, {}}, {1, {}}}, -1, Status::kRepeatedParent, 0, 0, 1},
      {"no empty set", {{0, {}}, {1, {0}}}, -1, Status::kNoEmptySet, 1, -1, -1},
      {"infinite score", {{0, {}}, {1, {}}, {1, {0}}}, -inf, Status::kScore, 1, 1, -1},
      {"NaN score", {{0, {}}, {1, {}}}, std::nan(""), Status::kScore, 1, 0, -1},
  };
  for (const Case& c : cases) {
    OwnedCache cache;
    for (std::size_t i = 0; i < c.sets.size(); ++i)
      cache.add(c.sets[i].first, i + 1 == c.sets.size() ? c.lastScore : -1.0, c.sets[i].second);
    const Solved s = solve(cache, Method::kAuto);
    EXPECT_EQ(s.solution.status, c.status) << c.what;
    EXPECT_EQ(s.solution.variable, c.variable) << c.what;
    EXPECT_EQ(s.solution.set, c.set) << c.what;
    EXPECT_EQ(s.solution.parent, c.parent) << c.what;
    EXPECT_EQ(s.chosen, std::vector<int64_t>(s.chosen.size(), -7)) << c.what;
  }
  exact::Options options;
  options.memoryLimit = 1 << 20;
  int64_t chosen = -7;
  EXPECT_EQ(exact::solve(nullptr, 0, options, &chosen).status, Status::kEmpty);
  OwnedCache none;
  none.add(0, -1.0, {});
  none.scores.resize(2), none.sizes.resize(2), none.offsets.resize(2), none.parents.resize(2);
  const Solved noSets = solve(none, Method::kAuto);
  EXPECT_EQ(noSets.solution.status, Status::kNoSets);
  EXPECT_EQ(noSets.solution.variable, 1);
}

// 40 variables: the table would take 8 TiB, refused by its size (had it
// been asked of the heap, the answer would be kMemory); the search refused
// by a limit below its pattern databases, and the orders beyond 10.
TEST(OptimalNetwork, RefusesMemoryBeforeAllocating) {
  OwnedCache cache;
  for (int32_t v = 0; v < 40; ++v) {
    cache.add(v, -10.0, {});
    if (v > 0) cache.add(v, -5.0, {v - 1});
  }
  const std::vector<exact::VariableSets> sets = cache.view();
  const Solved table = solve(cache, Method::kDynamic, 1, int64_t{1} << 30);
  EXPECT_EQ(table.solution.status, Status::kTooLarge);
  EXPECT_EQ(table.solution.bytes, exact::dynamicBytes(sets.data(), 40));
  EXPECT_GT(table.solution.bytes, int64_t{1} << 43);
  const Solved search = solve(cache, Method::kBestFirst, 1, int64_t{1} << 16);
  EXPECT_EQ(search.solution.status, Status::kTooLarge);
  EXPECT_GT(search.solution.bytes, int64_t{1} << 16);
  EXPECT_EQ(solve(cache, Method::kOrders).solution.status, Status::kTooMany);
  // A chain: the search finds it at once, and the automatic choice takes it.
  const Solved chain = solve(cache, Method::kAuto, 1, int64_t{1} << 30);
  ASSERT_EQ(chain.solution.status, Status::kOk);
  EXPECT_EQ(chain.solution.method, Method::kBestFirst);
  EXPECT_EQ(chain.solution.score, -10.0 - 39 * 5.0);
}

TEST(OptimalNetwork, ProgressStops) {
  const OwnedCache cache = randomCache(3, 16, 200, 2);
  struct Count {
    int64_t polls = 0;
  } count;
  const exact::Progress stop{[](void* c, int64_t, int64_t) {
                               ++static_cast<Count*>(c)->polls;
                               return true;
                             },
                             &count};
  // The table polls at the end at least.
  const Solved s = solve(cache, Method::kDynamic, 2, int64_t{1} << 32, &stop);
  EXPECT_EQ(s.solution.status, Status::kStopped);
  EXPECT_GT(count.polls, 0);
}

}  // namespace
}  // namespace tarnlow::test
