// The search of every level on a pool of threads, and of a range of the
// children, against the search on the caller's thread alone: the same kept
// sets with the same bits, best first; the progress poll sees every item
// and can stop the search.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "bits_of.hpp"
#include "parents/parallel_search.hpp"
#include "parents/parent_sets.hpp"

namespace tarnlow::test {
namespace {

using parents::SearchStatus;
using parents::Status;

// A child's kept sets, and its families scored and skipped (counted by
// each worker, summed by the cache).
struct Kept {
  std::vector<uint64_t> bits;
  std::vector<std::vector<int32_t>> parents;
  int64_t scored = 0, skipped = 0;
  bool operator==(const Kept&) const = default;
};

class ParallelSearch : public ::testing::Test {
 protected:
  static constexpr int32_t kVars = 7, kObs = 300, kMaxParents = 3;

  void SetUp() override {
    std::mt19937 rng(11);
    const int32_t levels[kVars] = {2, 3, 2, 4, 2, 3, 5};
    codes_.assign(kVars, std::vector<int32_t>(kObs));
    for (std::size_t v = 0; v < std::size_t(kVars); ++v) {
      for (std::size_t i = 0; i < std::size_t(kObs); ++i)
        // Column 4 follows column 0 in most rows (sets the rule drops),
        // column 2 in every row: with a small prior, families the bound skips.
        codes_[v][i] = v == 4 && i % 5 != 0 ? codes_[0][i]
                       : v == 2             ? codes_[0][i]
                                            : int32_t(rng() % uint32_t(levels[v]));
      columns_.push_back({codes_[v].data(), 4, 0, levels[v]});
    }
    const parents::Prepared prepared = parents::prepareData(columns_.data(), kVars, kObs);
    ASSERT_EQ(prepared.status, Status::kOk);
    data_ = prepared.data;
    parents::Cache* cache = start();
    ASSERT_EQ(parents::searchAll(cache), Status::kOk);
    int64_t skipped = 0;
    for (int32_t child = 0; child < kVars; ++child) {
      reference_.push_back(kept(cache, child));
      skipped += reference_.back().skipped;
    }
    EXPECT_GT(skipped, 0);  // the counts compared below are not all zero
    parents::releaseCache(cache);
  }
  void TearDown() override { parents::releaseData(data_); }

  parents::Cache* start() const {
    const parents::Started started = parents::startCache(data_, kMaxParents, 0.05, INT64_MAX);
    EXPECT_EQ(started.status, Status::kOk);
    return started.cache;
  }

  static Kept kept(const parents::Cache* cache, int32_t child) {
    parents::ChildSets sets;
    EXPECT_EQ(parents::childSets(cache, child, &sets), Status::kOk);
    Kept k;
    for (int32_t i = 0; i < sets.count; ++i) {
      k.bits.push_back(bitsOf(sets.scores[i]));
      k.parents.emplace_back(sets.parents + sets.offsets[i],
                             sets.parents + sets.offsets[i] + sets.sizes[i]);
    }
    k.scored = sets.scored;
    k.skipped = sets.skipped;
    parents::releaseSets(sets);
    return k;
  }

  std::vector<std::vector<int32_t>> codes_;
  std::vector<score::CodeColumn> columns_;
  parents::Data* data_ = nullptr;
  std::vector<Kept> reference_;
};

TEST_F(ParallelSearch, AnyThreadCountKeepsTheSameSetsWithTheSameBits) {
  // 64 threads far outnumber the 7 children, and 0 must succeed too.
  for (int32_t threads : {0, 1, 2, 5, 64}) {
    parents::Cache* cache = start();
    const parents::SearchResult result = parents::searchParallel(cache, threads, nullptr);
    EXPECT_EQ(result.status, SearchStatus::kOk) << threads;
    for (int32_t child = 0; child < kVars; ++child)
      EXPECT_EQ(kept(cache, child), reference_[std::size_t(child)])
          << threads << " threads, child " << child;
    parents::releaseCache(cache);
  }
}

TEST_F(ParallelSearch, ARangeOfChildrenKeepsTheirSetsAndAnswersForThemAlone) {
  const int32_t ranges[][2] = {{0, 1}, {2, 5}, {6, 7}, {0, 7}};
  for (const auto& range : ranges) {
    parents::Cache* cache = start();
    ASSERT_EQ(parents::searchChildren(cache, range[0], range[1]), Status::kOk);
    EXPECT_EQ(parents::searchParallel(cache, 3, nullptr).status, SearchStatus::kOk);
    for (int32_t child = 0; child < kVars; ++child) {
      if (child >= range[0] && child < range[1]) {
        EXPECT_EQ(kept(cache, child), reference_[std::size_t(child)])
            << range[0] << " ... " << range[1];
      } else {
        parents::ChildSets sets;
        EXPECT_EQ(parents::childSets(cache, child, &sets), Status::kMaxParents);
        EXPECT_EQ(sets.count, 0);
      }
    }
    parents::releaseCache(cache);
  }
}

struct Polls {
  int64_t calls = 0, lastDone = -1, total = 0;
  int64_t stopAt;  // the call that answers true
  static bool poll(void* context, int64_t done, int64_t total) {
    auto* p = static_cast<Polls*>(context);
    // Progress may repeat but not fall back; lastDone starts at -1 so that a first report of 0
    // passes.
    EXPECT_GE(done, p->lastDone);
    p->lastDone = done;
    p->total = total;
    // Calls count from 1, so stopAt = 1 stops at the first poll and -1 never matches.
    return ++p->calls == p->stopAt;
  }
};

TEST_F(ParallelSearch, TheProgressPollSeesEveryItemAndCanStopTheSearch) {
  int64_t items = 0;
  for (int32_t level = 1; level <= kMaxParents + 1; ++level) {
    parents::Cache* cache = start();
    items += parents::levelItems(cache, level);
    parents::releaseCache(cache);
  }
  Polls counting{0, -1, 0, -1};
  const parents::Progress all{Polls::poll, &counting};
  parents::Cache* cache = start();
  EXPECT_EQ(parents::searchParallel(cache, 2, &all).status, SearchStatus::kOk);
  EXPECT_EQ(counting.lastDone, items);
  EXPECT_EQ(counting.total, items);
  EXPECT_GE(counting.calls, kMaxParents + 1);  // at least once a level
  parents::releaseCache(cache);

  Polls stopping{0, -1, 0, 1};
  const parents::Progress first{Polls::poll, &stopping};
  cache = start();
  EXPECT_EQ(parents::searchParallel(cache, 2, &first).status, SearchStatus::kStopped);
  EXPECT_EQ(stopping.calls, 1);
  parents::releaseCache(cache);
}

#ifdef __linux__
// The default thread count follows the CPU affinity (as taskset sets it),
// not the machine's cores.
TEST(UsableCores, FollowTheCpuAffinity) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(parents::usableCores(), CPU_COUNT(&before));
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(parents::usableCores(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}
#endif

}  // namespace
}  // namespace tarnlow::test
