// The floor of any evaluation of the score, shared by the benchmarks: one
// streaming read of the codes, one log-gamma per distinct count of each
// table, and one addition per cell of each table (per occupied cell beyond
// 16 cells per observation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnlow::bench {

// What the floor evaluates beyond reading the codes: the distinct counts of
// each table and the additions of its terms.
struct FloorWork {
  std::vector<int32_t> jointCounts;     // distinct counts of the joint table
  std::vector<int32_t> marginalCounts;  // and of the marginal table
  int64_t jointAdditions = 0;
  int64_t marginalAdditions = 0;
};

// The floor's work for numObs observation-major rows of numVars codes.
FloorWork floorWorkOf(const int32_t* codes, int32_t numObs, int32_t numVars,
                      const int32_t* numLevels);

// Sums the codes: one pass over the same memory that every evaluation of
// observation-major codes reads, in a loop that the compiler vectorises.
int64_t sumCodes(const int32_t* codes, std::size_t count);

// The floor's work past the read: one log-gamma per distinct count of each
// table, then the additions, each table's a running sum in order; the
// marginal sum runs beside the joint one.
double floorTerms(const FloorWork& work, double jointPrior, double marginalPrior);

}  // namespace tarnlow::bench
