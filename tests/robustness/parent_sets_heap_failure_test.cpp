// Heap failure in the parent-set search: the n-th allocation of a whole
// search (prepareData, startCache, startWorker, every level, childSets of
// every child, the releases) fails, for every n the search reaches, until
// one completes with none failed. A failure must either be reported as
// kMemory (or a null worker) or, where the storage was only a faster way to
// count (bitmaps, byte codes, sorted rows, term tables), leave the same
// sets with the same bits as a sound heap; and everything taken must be
// released. The failing heap (failing_heap.hpp) is the allocator the
// search's objects call.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "failing_heap.hpp"
#include "parents/parent_sets.hpp"

namespace tarnlow::test {
namespace {

using parents::Status;

uint64_t bitsOf(double x) {
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// The kept sets flat, child by child: the count, then each set's size, its
// parents and its score's bits. Room for them is reserved before the heap
// is armed, so that the test's own storage takes no allocation there.
struct Outcome {
  Status status = Status::kOk;  // the first failure reported
  std::vector<uint64_t> sets;
};

void searchEverything(const std::vector<score::CodeColumn>& columns, int32_t numObs,
                      int32_t maxParents, Outcome& out) {
  out.status = Status::kOk;
  out.sets.clear();
  const auto numVars = static_cast<int32_t>(columns.size());
  const parents::Prepared prepared = parents::prepareData(columns.data(), numVars, numObs);
  if (prepared.status != Status::kOk) {
    out.status = prepared.status;
    return;
  }
  const parents::Started started =
      parents::startCache(prepared.data, maxParents, 1.0, std::numeric_limits<int64_t>::max());
  if (started.status == Status::kOk) {
    out.status = parents::searchAll(started.cache);
    for (int32_t child = 0; out.status == Status::kOk && child < numVars; ++child) {
      parents::ChildSets sets;
      out.status = parents::childSets(started.cache, child, &sets);
      if (out.status != Status::kOk) break;
      out.sets.push_back(uint64_t(sets.count));
      for (int32_t i = 0; i < sets.count; ++i) {
        out.sets.push_back(uint64_t(sets.sizes[i]));
        for (int32_t k = 0; k < sets.sizes[i]; ++k)
          out.sets.push_back(uint64_t(sets.parents[sets.offsets[i] + k]));
        out.sets.push_back(bitsOf(sets.scores[i]));
      }
      parents::releaseSets(sets);
    }
  } else {
    out.status = started.status;
  }
  parents::releaseCache(started.cache);
  parents::releaseData(prepared.data);
}

TEST(ParentSetsHeapFailure, EveryFailureIsReportedOrHarmlessAndReleased) {
  struct Case {
    const char* what;
    std::vector<int32_t> levels;
    int32_t numObs;
    int32_t maxParents;
  };
  // Row bitmaps, sorted rows, batches and byte codes; and tables too large
  // to count, scored from their cell indices with the score's own scratch.
  const std::vector<Case> cases = {
      {"bitmaps, sorted rows, batches", {3, 3, 3, 3, 2, 4}, 300, 3},
      {"large tables", {300, 200, 30}, 50, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<int32_t>> codes;
    std::vector<score::CodeColumn> columns;
    for (std::size_t v = 0; v < c.levels.size(); ++v) {
      codes.emplace_back(std::size_t(c.numObs));
      for (int32_t row = 0; row < c.numObs; ++row)
        codes.back()[std::size_t(row)] =
            static_cast<int32_t>((row * (7 + 2 * int32_t(v)) + row / 5) % c.levels[v]);
    }
    for (std::size_t v = 0; v < c.levels.size(); ++v)
      columns.push_back({codes[v].data(), 4, 0, c.levels[v]});
    Outcome sound, got;
    sound.sets.reserve(1 << 16);
    searchEverything(columns, c.numObs, c.maxParents, sound);
    ASSERT_EQ(sound.status, Status::kOk) << c.what;
    ASSERT_LT(sound.sets.size(), std::size_t{1} << 16) << c.what;
    got.sets.reserve(sound.sets.size());
    int64_t reported = 0, harmless = 0;
    for (int64_t n = 1;; ++n) {
      const HeapOutcome seen =
          withFailingHeap(n, [&] { searchEverything(columns, c.numObs, c.maxParents, got); });
      EXPECT_EQ(seen.liveBlocks, 0) << c.what << ", allocation " << n << " failed";
      EXPECT_EQ(seen.liveBytes, 0) << c.what << ", allocation " << n << " failed";
      if (got.status == Status::kOk) {
        EXPECT_EQ(got.sets, sound.sets) << c.what << ", allocation " << n << " failed";
        harmless += seen.injected;
      } else {
        EXPECT_EQ(got.status, Status::kMemory) << c.what << ", allocation " << n;
        ++reported;
      }
      if (!seen.injected) break;  // nothing failed: the search completed
    }
    EXPECT_GE(reported, 1) << c.what << " reported no failure";
    EXPECT_GE(harmless, 1) << c.what << ": no failure of a faster way's storage was reached";
  }
}

}  // namespace
}  // namespace tarnlow::test
