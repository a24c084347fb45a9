// Heap failure: the n-th allocation of one library call fails, for every n
// that the call reaches, until a call completes with none failed. Each call
// must then store NaN (findLogMargLik) or leave the caller's table exactly as
// it was (tabulate, collapse), and must release everything it took.
//
// The failing heap (failing_heap.hpp) replaces the C library's allocator
// for this whole executable, the shared library's calls included.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../support.hpp"
#include "cases.hpp"
#include "failing_heap.hpp"
#include "tarnlow.h"

namespace tarnlow::test {
namespace {

// Fails allocation 1, 2, ... of `call` until one run completes without a
// failure; `prepare` resets the outputs beforehand, disarmed, and
// `check(injected, n)` judges each run. Returns the number of failure points
// reached.
template <typename Prepare, typename Call, typename Check>
int64_t everyFailurePoint(Prepare prepare, Call call, Check check) {
  constexpr int64_t kLimit = 100000;  // far above any call's allocation count
  for (int64_t n = 1; n <= kLimit; ++n) {
    prepare();
    const HeapOutcome outcome = withFailingHeap(n, call);
    EXPECT_EQ(outcome.liveBlocks, 0) << "blocks leaked with allocation " << n << " failed";
    EXPECT_EQ(outcome.liveBytes, 0) << "bytes leaked with allocation " << n << " failed";
    check(outcome.injected, n);
    if (!outcome.injected) return n - 1;
  }
  ADD_FAILURE() << "no call completed within " << kLimit << " allocations";
  return kLimit;
}

TEST(HeapFailure, LibraryBindsToThisAllocator) {
  // Symbol lookup from the library goes through the global scope, where this
  // executable comes first.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "malloc"), reinterpret_cast<void*>(&malloc));
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "calloc"), reinterpret_cast<void*>(&calloc));
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "free"), reinterpret_cast<void*>(&free));
  void* (*volatile allocate)(std::size_t) = &malloc;
  const HeapOutcome failed = withFailingHeap(1, [&] { EXPECT_EQ(allocate(8), nullptr); });
  EXPECT_TRUE(failed.injected);
  void* block = nullptr;
  const HeapOutcome leaked = withFailingHeap(0, [&] { block = allocate(8); });
  EXPECT_EQ(leaked.liveBlocks, 1);
  std::free(block);
}

class HeapFailureTest : public testing::TestWithParam<DataSet> {};

// Fails each allocation point of one score call in turn: NaN when one
// failed, the bits of the undisturbed call otherwise, nothing leaked.
// Returns the number of points.
int64_t scoreFailurePoints(const DataSet& d) {
  const int32_t numVars = d.numVars();
  const auto score = [&] {
    double out = 0.0;
    findLogMargLik(d.data.data(), &d.numObs, &numVars, d.numLevels.data(), &d.alpha, &out);
    return out;
  };
  const double expected = score();
  double out = 0.0;
  const int64_t points = everyFailurePoint([&] { out = 0.0; }, [&] { out = score(); },
                                           [&](bool injected, int64_t n) {
                                             if (injected)
                                               EXPECT_TRUE(std::isnan(out))
                                                   << "allocation " << n << " failed: " << out;
                                             else
                                               EXPECT_EQ(bitsOf(out), bitsOf(expected));
                                           });
  std::printf("findLogMargLik %s: %lld failure points\n", d.name.c_str(),
              static_cast<long long>(points));
  return points;
}

TEST_P(HeapFailureTest, ScoreStoresNaNAndLeaksNothing) { scoreFailurePoints(GetParam()); }

// Scratch too large for the stack: each of these must reach the heap, so
// that the failure points above are not vacuous.
class HeapScratchTest : public HeapFailureTest {};

TEST_P(HeapScratchTest, ScoreReachesTheHeapAndStoresNaN) {
  EXPECT_GT(scoreFailurePoints(GetParam()), 0);
}

// A caller's table that holds something already, to show add-into and
// untouched apart.
std::vector<int32_t> filledTable(int64_t cells) {
  std::vector<int32_t> table(static_cast<std::size_t>(cells));
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<int32_t>(i % 7);
  return table;
}

TEST_P(HeapFailureTest, TabulateAndCollapseLeaveTheTableOrFillIt) {
  const DataSet& d = GetParam();
  if (d.jointSize() > (int64_t{1} << 22)) GTEST_SKIP() << "caller's table too large to copy";
  const std::vector<int32_t> before = filledTable(d.jointSize());
  std::vector<int32_t> expected = before;
  tabulate(d.data.data(), d.numObs, d.numVars(), d.numLevels.data(), expected.data());

  std::vector<int32_t> table;
  const int64_t tabulatePoints = everyFailurePoint(
      [&] { table = before; },
      [&] { tabulate(d.data.data(), d.numObs, d.numVars(), d.numLevels.data(), table.data()); },
      [&](bool injected, int64_t n) {
        EXPECT_TRUE(table == (injected ? before : expected)) << "allocation " << n << " failed";
      });

  const int32_t blockSize = d.numLevels.back();
  const std::vector<int32_t> marginalBefore = filledTable(d.jointSize() / blockSize);
  std::vector<int32_t> marginalExpected = marginalBefore;
  collapse(expected.data(), static_cast<int32_t>(expected.size()), marginalExpected.data(),
           blockSize);
  std::vector<int32_t> marginal;
  const int64_t collapsePoints =
      everyFailurePoint([&] { marginal = marginalBefore; },
                        [&] {
                          collapse(expected.data(), static_cast<int32_t>(expected.size()),
                                   marginal.data(), blockSize);
                        },
                        [&](bool injected, int64_t n) {
                          EXPECT_TRUE(marginal == (injected ? marginalBefore : marginalExpected))
                              << "allocation " << n << " failed";
                        });
  std::printf("tabulate %s: %lld failure points; collapse: %lld\n", d.name.c_str(),
              static_cast<long long>(tabulatePoints), static_cast<long long>(collapsePoints));
}

DataSet withCodeOutOfRange(DataSet d) {
  d.name += "LastCodeOutOfRange";
  d.data.back() = d.numLevels.back();  // found only after every other code
  return d;
}

// Forty variables, the first `binary` of two levels and the rest of one.
std::vector<int32_t> manyVariables(int32_t binary) {
  std::vector<int32_t> levels = repeated(1, 40);
  for (int32_t v = 0; v < binary; ++v) levels[static_cast<std::size_t>(v)] = 2;
  return levels;
}

// Dense (K well below numObs) and sparse (K far above it), few and many
// variables, no observations, and a broken contract found late.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeapFailureTest,
    testing::Values(randomDataSet("OneVariableDense", {3}, 1000, 1.0, 1),
                    randomDataSet("ThreeVariablesDense", {4, 3, 5}, 5000, 2.5, 2),
                    randomDataSet("ThreeVariablesSparse", {64, 64, 64}, 50, 0.5, 3),
                    randomDataSet("TwentyVariablesSparse", repeated(2, 20), 100, 1.0, 4),
                    randomDataSet("TwentyVariablesDense",
                                  {3, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 2},
                                  2000, 10.0, 5),
                    randomDataSet("NoObservations", {2, 3, 2}, 0, 1.0, 6),
                    withCodeOutOfRange(randomDataSet("Dense", {4, 3, 5}, 500, 1.0, 7))),
    [](const auto& info) { return info.param.name; });

// A dense table of 1200 cells, the sorted indices of 2000 observations (of
// 2^20 cells, and of 2^30), and place values of 40 variables, alone and with
// the indices.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeapScratchTest,
    testing::Values(randomDataSet("DenseTable", {40, 30}, 5000, 1.0, 9),
                    randomDataSet("SparseIndices", repeated(2, 20), 2000, 1.0, 10),
                    randomDataSet("ThirtyVariablesSparse", repeated(2, 30), 1000, 1.0, 8),
                    randomDataSet("ManyVariablesDense", manyVariables(3), 1000, 1.0, 11),
                    randomDataSet("ManyVariablesSparse", manyVariables(20), 2000, 1.0, 12)),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tarnlow::test
