// The defined order over dense tables: every cell's log-gamma added to a
// running double sum in cell order, empty cells included, then the four
// terms combined in the header's order. Built with the library's
// floating-point rules, so that its bits are the ones the library must store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "../reference_log_gamma.hpp"
#include "reference.hpp"

namespace tarnlow::reference {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();
}  // namespace

double denseScoreOfCounts(const int32_t* joint, int32_t jointSize, int32_t lastLevels,
                          double alpha) {
  const int32_t marginalSize = jointSize / lastLevels;
  auto* marginal = static_cast<int32_t*>(std::calloc(std::size_t(marginalSize), sizeof(int32_t)));
  if (marginal == nullptr) return kNaN;
  for (int32_t j = 0; j < marginalSize; ++j)
    for (int32_t l = 0; l < lastLevels; ++l)
      marginal[j] += joint[std::ptrdiff_t{j} * lastLevels + l];

  const double a = alpha / static_cast<double>(jointSize);
  double s1 = 0.0;
  for (int32_t i = 0; i < jointSize; ++i) s1 += logGamma(static_cast<double>(joint[i]) + a);
  const double b = alpha / static_cast<double>(marginalSize);
  double s2 = 0.0;
  for (int32_t j = 0; j < marginalSize; ++j) s2 += logGamma(static_cast<double>(marginal[j]) + b);
  std::free(marginal);
  return ((s1 - logGamma(a) * static_cast<double>(jointSize)) +
          logGamma(b) * static_cast<double>(marginalSize)) -
         s2;
}

// The checks cost what the library's do: sizes once, one unsigned compare
// per code while counting, so that a benchmark times the evaluations.
double denseScore(const int32_t* data, int32_t numObs, int32_t numVars, const int32_t* numLevels,
                  double alpha) {
  if (numLevels == nullptr) return kNaN;
  if (numVars < 1 || numObs < 0 || int64_t{numObs} * numVars > kMaxSize) return kNaN;
  if (numObs > 0 && data == nullptr) return kNaN;
  if (!(alpha > 0.0 && alpha <= std::numeric_limits<double>::max())) return kNaN;
  int64_t product = 1;
  for (int32_t v = 0; v < numVars; ++v) {
    if (numLevels[v] < 1) return kNaN;
    product *= numLevels[v];
    if (product > kMaxSize) return kNaN;
  }
  const auto jointSize = static_cast<int32_t>(product);

  auto* joint = static_cast<int32_t*>(std::calloc(std::size_t(jointSize), sizeof(int32_t)));
  if (joint == nullptr) return kNaN;
  for (int32_t i = 0; i < numObs; ++i) {
    const int32_t* row = data + std::ptrdiff_t{i} * numVars;
    int64_t index = 0;
    for (int32_t v = 0; v < numVars; ++v) {
      if (static_cast<uint32_t>(row[v]) >= static_cast<uint32_t>(numLevels[v])) {
        std::free(joint);
        return kNaN;
      }
      index = index * numLevels[v] + row[v];
    }
    ++joint[index];
  }
  // No observations score exactly 0, the one case where the library leaves
  // the defined order (whose sums over empty cells leave a residue).
  const double score =
      numObs == 0 ? 0.0 : denseScoreOfCounts(joint, jointSize, numLevels[numVars - 1], alpha);
  std::free(joint);
  return score;
}

}  // namespace tarnlow::reference
