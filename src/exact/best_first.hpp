// The best-first (A*) search over orders, for caches beyond the dynamic
// program's memory.
#pragma once

#include <cstdint>

#include "exact/problem.hpp"

namespace tarnlow::exact {

// The search from the empty set of placed variables to the full set, each
// step placing one more variable with its best fitting set. The bound of
// the variables still to place is a pattern database: the variables are
// split into groups of at most kGroupSize related ones, and for each group
// every subset's best sum is computed with the variables of the other
// groups taken as placed, which can only be better than the truth. The
// first full set taken off the queue is optimal. order[] receives the
// order, `work` the subsets expanded. kOk, kTooLarge (`bytes`: what the
// search would have needed, more than `memoryLimit`), kMemory or kStopped.
constexpr int32_t kGroupSize = 20;

Status solveBestFirst(const Problem& problem, int64_t memoryLimit, const Progress* progress,
                      int32_t* order, int64_t* work, int64_t* bytes) noexcept;

// The bytes of the pattern databases, which the search needs first.
int64_t patternBytes(int32_t numVars) noexcept;

}  // namespace tarnlow::exact
