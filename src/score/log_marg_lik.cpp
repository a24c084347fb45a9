#include <math.h>  // lgamma_r: the re-entrant form, not declared by <cmath>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "tables/tables.hpp"
#include "tarnlow.h"

namespace tarnlow::score {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The sign of the gamma function is not needed; lgamma_r hands it back in
// storage of the call instead of the global signgam.
double logGamma(double x) noexcept {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

// Running sum of lgamma(count + prior) over the cells in ascending order,
// empty cells included: the order fixes the bits of the result.
double sumLogGamma(const int32_t* counts, int32_t size, double prior) noexcept {
  double sum = 0.0;
  for (int32_t i = 0; i < size; ++i) sum += logGamma(static_cast<double>(counts[i]) + prior);
  return sum;
}

// Product of the level counts, or 0 when one is below 1 or the product
// exceeds 2^31 - 1.
int32_t productOfLevels(const int32_t* numLevels, int32_t numVars) noexcept {
  int64_t product = 1;
  for (int32_t v = 0; v < numVars; ++v) {
    if (numLevels[v] < 1) return 0;
    product *= numLevels[v];  // both factors below 2^31: no 64-bit overflow
    if (product > std::numeric_limits<int32_t>::max()) return 0;
  }
  return static_cast<int32_t>(product);
}

// Joint and marginal tables; released on every path.
struct Tables {
  int32_t* joint = nullptr;
  int32_t* marginal = nullptr;
  Tables() = default;
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;
  ~Tables() {
    std::free(marginal);
    std::free(joint);
  }
};

int32_t* zeroedTable(int32_t cells) noexcept {
  return static_cast<int32_t*>(std::calloc(static_cast<std::size_t>(cells), sizeof(int32_t)));
}

double logMargLik(const int32_t* data, const int32_t* numObsAt, const int32_t* numVarsAt,
                  const int32_t* numLevels, const double* alphaAt) noexcept {
  if (numObsAt == nullptr || numVarsAt == nullptr || numLevels == nullptr || alphaAt == nullptr)
    return kNaN;
  const int32_t numObs = *numObsAt;
  const int32_t numVars = *numVarsAt;
  const double alpha = *alphaAt;
  if (numVars < 1 || numObs < 0) return kNaN;
  if (int64_t{numObs} * numVars > std::numeric_limits<int32_t>::max()) return kNaN;
  if (numObs > 0 && data == nullptr) return kNaN;
  // Rejects zero, negatives, infinities and NaN in one test.
  if (!(alpha > 0.0 && alpha <= std::numeric_limits<double>::max())) return kNaN;
  const int32_t jointSize = productOfLevels(numLevels, numVars);
  if (jointSize == 0) return kNaN;
  const int32_t lastLevels = numLevels[numVars - 1];

  Tables tables;
  tables.joint = zeroedTable(jointSize);
  if (tables.joint == nullptr) return kNaN;
  if (!tables::tabulateJoint(data, numObs, numVars, numLevels, tables.joint)) return kNaN;

  const double jointPrior = alpha / static_cast<double>(jointSize);
  const double jointSum = sumLogGamma(tables.joint, jointSize, jointPrior);
  const double jointEmpty = logGamma(jointPrior);

  const int32_t marginalSize = jointSize / lastLevels;
  tables.marginal = zeroedTable(marginalSize);
  if (tables.marginal == nullptr) return kNaN;
  if (!tables::collapseAll(tables.joint, jointSize, tables.marginal, lastLevels)) return kNaN;

  const double marginalPrior = alpha / static_cast<double>(marginalSize);
  const double marginalSum = sumLogGamma(tables.marginal, marginalSize, marginalPrior);
  const double marginalEmpty = logGamma(marginalPrior);

  // One multiplication per product and this grouping, in this order.
  return ((jointSum - jointEmpty * static_cast<double>(jointSize)) +
          marginalEmpty * static_cast<double>(marginalSize)) -
         marginalSum;
}

}  // namespace
}  // namespace tarnlow::score

extern "C" void findLogMargLik(const int32_t* data, const int32_t* numObs, const int32_t* numVars,
                               const int32_t* numLevels, const double* alpha, double* logMargLik) {
  if (logMargLik == nullptr) return;
  // Computed in full before the one store: the output may alias an input.
  const double score = tarnlow::score::logMargLik(data, numObs, numVars, numLevels, alpha);
  *logMargLik = score;
}
