// The plain evaluation of the score, written out literally: dense joint and
// marginal tables, one log-gamma call per cell, running sums in cell order.
// The benchmark checks the library against it bit for bit and times both.
#pragma once

#include <cstdint>

namespace tarnlow::bench {

// Same arguments and contract as findLogMargLik, including a quiet NaN on
// input that breaks the contract or when the heap fails.
void baselineLogMargLik(const int32_t* data, const int32_t* numObs, const int32_t* numVars,
                        const int32_t* numLevels, const double* alpha, double* logMargLik);

}  // namespace tarnlow::bench
