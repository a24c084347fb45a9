// A host that defines its own tabulate and collapse must not change what
// findLogMargLik computes: the library binds to its own table routines.
#include <gtest/gtest.h>

#include <cstdint>

#include "tarnlow.h"

namespace {
int hostCalls = 0;
}

// Exported from this executable (ENABLE_EXPORTS), so they would interpose on
// any call that the library made through its dynamic symbol table.
extern "C" void tabulate(const int32_t*, int32_t, int32_t, const int32_t*, int32_t*) {
  ++hostCalls;
}
extern "C" void collapse(const int32_t*, int32_t, int32_t*, int32_t) { ++hostCalls; }

TEST(Interposition, ScoreUsesTheLibrarysOwnTableRoutines) {
  const int32_t data[] = {0, 0, 0, 1, 1, 1, 1, 1};
  const int32_t levels[] = {2, 2};
  const int32_t numObs = 4, numVars = 2;
  const double alpha = 1.0;
  double score = 0.0;
  findLogMargLik(data, &numObs, &numVars, levels, &alpha, &score);
  EXPECT_NEAR(score, -3.36037538714, 5e-12);
  EXPECT_EQ(hostCalls, 0);
}
