// The scores over the occupied cells in extended precision, the cells found
// by sorting the observations' indices: the accurate one, each term from
// long double log-gamma, summed with Neumaier's compensation, and the
// header's error bound for the value the library stores; and the large-prior
// one of large_prior_reference.hpp on the same cells.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "../reference_log_gamma.hpp"
#include "reference.hpp"

namespace tarnlow::reference {

namespace {

int64_t jointSizeOf(int32_t numVars, const int32_t* numLevels) {
  int64_t jointSize = 1;
  for (int32_t v = 0; v < numVars; ++v) jointSize *= numLevels[v];
  return jointSize;
}

// The observations' cell indices, ascending.
std::vector<int64_t> sortedCells(const int32_t* data, int32_t numObs, int32_t numVars,
                                 const int32_t* numLevels) {
  std::vector<int64_t> cells(static_cast<std::size_t>(numObs));
  for (int32_t i = 0; i < numObs; ++i) {
    // Horner form of the mixed-radix index, last variable fastest.
    int64_t index = 0;
    for (int32_t v = 0; v < numVars; ++v)
      index = index * numLevels[v] + data[std::ptrdiff_t{i} * numVars + v];
    cells[std::size_t(i)] = index;
  }
  std::sort(cells.begin(), cells.end());
  return cells;
}

}  // namespace

double occupiedBound(long double scale) {
  return static_cast<double>(10.0L * std::numeric_limits<double>::epsilon() * scale);
}

AccurateScore accurateScore(const int32_t* data, int32_t numObs, int32_t numVars,
                            const int32_t* numLevels, double alpha) {
  const int64_t jointSize = jointSizeOf(numVars, numLevels);
  const int32_t lastLevels = numLevels[numVars - 1];
  const std::vector<int64_t> cells = sortedCells(data, numObs, numVars, numLevels);

  const long double a = alpha / static_cast<double>(jointSize);
  const long double b = alpha / static_cast<double>(jointSize / lastLevels);
  AccurateScore result;
  long double sum = 0.0L, error = 0.0L, scale = 0.0L;
  const auto add = [&](long double plus, long double minus) {
    // Past the double range the library's log-gamma gives an infinity.
    constexpr long double kLargest = std::numeric_limits<double>::max();
    if (!(std::fabs(plus) <= kLargest) || !(std::fabs(minus) <= kLargest)) result.finite = false;
    const long double term = plus - minus;
    const long double next = sum + term;
    error += std::fabs(sum) >= std::fabs(term) ? (sum - next) + term : (term - next) + sum;
    sum = next;
    scale += std::fabs(plus) + std::fabs(minus);
  };
  // Runs of equal indices are the occupied joint cells; runs of equal
  // index / lastLevels the occupied marginal cells.
  for (std::size_t i = 0; i < cells.size();) {
    const int64_t block = cells[i] / lastLevels;
    std::size_t blockEnd = i;
    while (blockEnd < cells.size() && cells[blockEnd] / lastLevels == block) {
      std::size_t cellEnd = blockEnd;
      while (cellEnd < cells.size() && cells[cellEnd] == cells[blockEnd]) ++cellEnd;
      add(logGammaLong(static_cast<long double>(cellEnd - blockEnd) + a), logGammaLong(a));
      blockEnd = cellEnd;
    }
    add(logGammaLong(b), logGammaLong(static_cast<long double>(blockEnd - i) + b));
    i = blockEnd;
  }
  result.score = static_cast<double>(sum + error);
  result.bound = occupiedBound(scale);
  return result;
}

LargePriorScore largePriorScore(const int32_t* data, int32_t numObs, int32_t numVars,
                                const int32_t* numLevels, double alpha) {
  // Runs of equal indices are the occupied joint cells, as (cell, count).
  const std::vector<int64_t> cells = sortedCells(data, numObs, numVars, numLevels);
  std::vector<std::pair<int64_t, int64_t>> joint;
  for (std::size_t i = 0; i < cells.size();) {
    std::size_t end = i;
    while (end < cells.size() && cells[end] == cells[i]) ++end;
    joint.emplace_back(cells[i], static_cast<int64_t>(end - i));
    i = end;
  }
  return largePriorScore(joint, numLevels[numVars - 1], alpha, jointSizeOf(numVars, numLevels));
}

AccurateScore occupiedScore(const int32_t* data, int32_t numObs, int32_t numVars,
                            const int32_t* numLevels, double alpha) {
  if (!inLargePriorRegime(alpha, jointSizeOf(numVars, numLevels)))
    return accurateScore(data, numObs, numVars, numLevels, alpha);
  const LargePriorScore large = largePriorScore(data, numObs, numVars, numLevels, alpha);
  return {large.score, large.bound, true};
}

}  // namespace tarnlow::reference
