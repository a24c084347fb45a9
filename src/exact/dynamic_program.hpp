// The dynamic program over every subset of the variables, on threads.
#pragma once

#include <cstdint>

#include "exact/problem.hpp"

namespace tarnlow::exact {

// The bytes of its table: 2^n doubles; -1 beyond 62 variables.
int64_t dynamicTableBytes(int32_t numVars) noexcept;

// best[S], for every subset S in order of size, is the greatest sum over
// the orders of S of the variables' best fitting scores, added in the
// order; order[] then reads the last variable of each subset back from the
// full set. The table is allocated here (the caller has checked its size).
// kOk, kMemory or kStopped; `work` counts the subsets evaluated.
Status solveDynamic(const Problem& problem, int32_t threads, const Progress* progress,
                    int32_t* order, int64_t* work) noexcept;

}  // namespace tarnlow::exact
