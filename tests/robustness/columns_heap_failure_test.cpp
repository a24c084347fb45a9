// Heap failure in the column entry: the n-th allocation of one call fails,
// for every n the call reaches, until a call completes with none failed.
// Each failed call must report kMemory with a NaN and release everything it
// took; the completed one must store the bits of a call with a sound heap.
// The entry is internal, so this program links the library's objects, and
// the failing heap (failing_heap.hpp) is the allocator they call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "failing_heap.hpp"
#include "score/columns.hpp"

namespace tarnlow::test {
namespace {

using score::CodeColumn;
using score::ColumnFault;
using score::ColumnScore;
using score::Path;

uint64_t bitsOf(double x) {
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

TEST(ColumnsHeapFailure, EveryFailureIsReportedAndReleased) {
  struct Case {
    const char* what;
    std::vector<int32_t> levels;
    int32_t numObs;
    Path path;
  };
  // A dense table and sparse scratch too large for the stack, and more
  // variables than the column descriptions the stack holds.
  const std::vector<Case> cases = {
      {"dense table of 2048 cells", {64, 32}, 5000, Path::kChosen},
      {"sparse scratch of 1200 indices", {1024, 2048}, 600, Path::kChosen},
      {"40 variables", std::vector<int32_t>(40, 1), 100, Path::kChosen},
      {"40 variables, sparse", std::vector<int32_t>(40, 1), 600, Path::kSparse},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<int32_t>> codes;
    std::vector<CodeColumn> columns;
    for (std::size_t v = 0; v < c.levels.size(); ++v) {
      codes.emplace_back(std::size_t(c.numObs));
      for (int32_t row = 0; row < c.numObs; ++row)
        codes.back()[std::size_t(row)] =
            static_cast<int32_t>((row * 7 + 3 * int32_t(v)) % c.levels[v]);
    }
    for (std::size_t v = 0; v < c.levels.size(); ++v)
      columns.push_back({codes[v].data(), 4, 0, c.levels[v]});
    const auto numVars = static_cast<int32_t>(columns.size());
    const ColumnScore sound =
        score::logMargLikColumns(columns.data(), numVars, c.numObs, 1.0, c.path);
    ASSERT_EQ(sound.fault, ColumnFault::kNone) << c.what;
    int64_t failures = 0;
    for (int64_t n = 1;; ++n) {
      ColumnScore score{};
      const HeapOutcome seen = withFailingHeap(n, [&] {
        score = score::logMargLikColumns(columns.data(), numVars, c.numObs, 1.0, c.path);
      });
      EXPECT_EQ(seen.liveBlocks, 0) << c.what << ", allocation " << n << " failed";
      EXPECT_EQ(seen.liveBytes, 0) << c.what << ", allocation " << n << " failed";
      if (!seen.injected) {  // nothing failed: the call completed
        EXPECT_EQ(score.fault, ColumnFault::kNone) << c.what;
        EXPECT_EQ(bitsOf(score.score), bitsOf(sound.score)) << c.what;
        break;
      }
      ++failures;
      EXPECT_EQ(score.fault, ColumnFault::kMemory) << c.what << ", allocation " << n;
      EXPECT_TRUE(std::isnan(score.score)) << c.what;
      EXPECT_EQ(score.column, -1) << c.what;
      EXPECT_EQ(score.row, -1) << c.what;
    }
    EXPECT_GE(failures, 1) << c.what << " made no heap call";
  }
}

}  // namespace
}  // namespace tarnlow::test
