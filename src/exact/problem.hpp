// The cache as the solvers read it: each variable's kept sets as bit masks
// of their parents, best first, checked once. Shared by the methods of the
// optimal network.
#pragma once

#include <cstdint>

#include "exact/optimal_network.hpp"

namespace tarnlow::exact {

// One variable's sets, best first: score descending, then fewer parents,
// then the lower list of parents. index[i] is the set's place in the input.
struct Ranked {
  int32_t count;
  const uint64_t* masks;
  const double* scores;
  const int64_t* index;
};

struct Problem {
  int32_t numVars;
  uint64_t all;  // the mask of every variable
  Ranked* vars;
  void* storage;  // one block for every array
};

// Checks the cache (a set's faults named in the solution) and builds the
// ranked sets: kTooLarge, before anything is allocated, when they would
// take more than memoryLimit bytes; kMemory when the heap fails.
Solution buildProblem(const VariableSets* sets, int32_t numVars, int64_t memoryLimit,
                      Problem* problem) noexcept;
void releaseProblem(Problem& problem) noexcept;

// The bytes buildProblem allocates for this cache.
int64_t problemBytes(const VariableSets* sets, int32_t numVars) noexcept;

// The best set of v whose parents all lie in `allowed`: its rank. The
// empty set, which every variable has, ends the scan.
inline int32_t bestFit(const Ranked& v, uint64_t allowed) noexcept {
  int32_t i = 0;
  while ((v.masks[i] & ~allowed) != 0) ++i;
  return i;
}

// The order's network: rank[v] of the set each variable takes when the
// variables come in `order`; the sum of those scores in the order.
double orderScore(const Problem& problem, const int32_t* order, int32_t* rank) noexcept;

// The status of a solver that ran, with nothing else to report.
inline Solution solved(Status status, Method method) noexcept {
  return Solution{status, method, -1, -1, -1, 0, 0.0, 0.0, 0};
}

// Monotonic seconds, for the progress polls.
double seconds() noexcept;

}  // namespace tarnlow::exact
