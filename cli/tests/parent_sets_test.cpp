// The progress line of --parent-sets: its share done, its thread count and
// its estimate of the time left, which shows only once the pace is known.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "parent_sets.hpp"

namespace tarnlow::cli {
namespace {

struct ProgressCase {
  int64_t done, total;
  double elapsed;
  int32_t threads;
  const char* line;
};

TEST(ParentSetsProgress, SaysTheShareTheThreadsAndTheTimeLeft) {
  const ProgressCase cases[] = {
      {0, 100, 0.0, 1, "tarnlow-score: parent sets:   0% of 100 sets of columns on 1 thread"},
      {0, 100, 30.0, 8, "tarnlow-score: parent sets:   0% of 100 sets of columns on 8 threads"},
      {50, 100, 1.5, 2, "tarnlow-score: parent sets:  50% of 100 sets of columns on 2 threads"},
      {25, 100, 10.0, 8,
       "tarnlow-score: parent sets:  25% of 100 sets of columns on 8 threads, about 30 s left"},
      {10, 100, 600.0, 4,
       "tarnlow-score: parent sets:  10% of 100 sets of columns on 4 threads, about 90 min left"},
      {1, 100, 3600.0, 4,
       "tarnlow-score: parent sets:   1% of 100 sets of columns on 4 threads, about 99 h left"},
      {100, 100, 50.0, 4, "tarnlow-score: parent sets: 100% of 100 sets of columns on 4 threads"},
  };
  for (const ProgressCase& c : cases)
    EXPECT_EQ(progressLine(c.done, c.total, c.elapsed, c.threads), c.line)
        << c.done << " " << c.elapsed;
}

}  // namespace
}  // namespace tarnlow::cli
