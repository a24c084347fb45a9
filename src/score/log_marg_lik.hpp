// The score behind findLogMargLik, with the choice of path exposed so that
// tests can run the dense and the sparse path on the same input. Internal:
// hidden, not exported.
#pragma once

#include <cstdint>

namespace tarnlow::score {

// kChosen: the path findLogMargLik takes (dense when K <= 16 numObs, else
// sparse). kDense and kSparse force one; both store the same bits for the
// same input. A forced dense path takes 4 K bytes of scratch whatever numObs.
enum class Path { kChosen, kDense, kSparse };

// The stored value of findLogMargLik for these arguments (a quiet NaN for a
// broken contract or a heap failure).
double logMargLik(const int32_t* data, const int32_t* numObsAt, const int32_t* numVarsAt,
                  const int32_t* numLevels, const double* alphaAt, Path path) noexcept;

}  // namespace tarnlow::score
