// Helpers shared by the tests, and the reference evaluations of the score
// that the tests hold the library to.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "bits_of.hpp"
#include "reference/large_prior_reference.hpp"
#include "reference_log_gamma.hpp"
#include "tarnlow.h"

namespace tarnlow::test {

// An array with canary cells on both sides, to show that a call writes
// nothing outside the cells it was given.
template <typename T>
class Guarded {
 public:
  static constexpr std::size_t kPad = 16;

  explicit Guarded(const std::vector<T>& cells, T canary)
      : canary_(canary), size_(cells.size()), storage_(kPad + cells.size() + kPad, canary) {
    std::memcpy(storage_.data() + kPad, cells.data(), cells.size() * sizeof(T));
  }

  T* data() { return storage_.data() + kPad; }
  std::vector<T> cells() const {
    const T* first = storage_.data() + kPad;
    return std::vector<T>(first, first + size_);
  }
  bool guardsIntact() const {
    for (std::size_t i = 0; i < kPad; ++i) {
      if (!sameBits(storage_[i], canary_) || !sameBits(storage_[kPad + size_ + i], canary_))
        return false;
    }
    return true;
  }

 private:
  static bool sameBits(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

  T canary_;
  std::size_t size_;
  std::vector<T> storage_;
};

inline std::vector<int32_t> tabulated(const std::vector<int32_t>& data, int32_t numVars,
                                      const std::vector<int32_t>& numLevels, int32_t tableSize) {
  std::vector<int32_t> counts(static_cast<std::size_t>(tableSize), 0);
  tabulate(data.data(), static_cast<int32_t>(data.size()) / numVars, numVars, numLevels.data(),
           counts.data());
  return counts;
}

inline double scoreOf(const std::vector<int32_t>& data, const std::vector<int32_t>& numLevels,
                      double alpha) {
  const auto numVars = static_cast<int32_t>(numLevels.size());
  const int32_t numObs = static_cast<int32_t>(data.size()) / numVars;
  double score = 0.0;
  findLogMargLik(data.data(), &numObs, &numVars, numLevels.data(), &alpha, &score);
  return score;
}

// Tables of up to this many cells store the bits of the defined order; larger
// ones are evaluated over their occupied cells (tarnlow.h).
inline constexpr int64_t kDefinedOrderCells = int64_t{1} << 20;

// The error bound above kDefinedOrderCells, in units of 2^-52 times the sum
// of the magnitudes of the log-gamma values of the occupied cells.
inline constexpr double kOccupiedBoundUnits = 10.0;

// Counts of the occupied joint and marginal cells, by cell index.
struct OccupiedCells {
  std::map<int64_t, int32_t> joint, marginal;
  int64_t jointSize = 1, marginalSize = 1;
};

inline OccupiedCells occupiedCells(const std::vector<int32_t>& data,
                                   const std::vector<int32_t>& levels) {
  OccupiedCells cells;
  for (int32_t l : levels) cells.jointSize *= l;
  const int64_t last = levels.back();
  cells.marginalSize = cells.jointSize / last;
  for (std::size_t row = 0; row < data.size(); row += levels.size()) {
    int64_t index = 0;
    for (std::size_t v = 0; v < levels.size(); ++v) index = index * levels[v] + data[row + v];
    ++cells.joint[index];
    ++cells.marginal[index / last];
  }
  return cells;
}

// The score as the header defines it for tables of up to kDefinedOrderCells
// cells, term by term in the defined order (the tests are built with
// -ffp-contract=off, like the library), without building the tables: the
// K + J additions run one by one, empty cells taking their term from one
// evaluation (the same argument, the same bits).
inline double definedOrderScore(const std::vector<int32_t>& data,
                                const std::vector<int32_t>& levels, double alpha) {
  const OccupiedCells cells = occupiedCells(data, levels);
  const auto runningSum = [&](const std::map<int64_t, int32_t>& counts, int64_t size,
                              double prior) {
    const double empty = reference::logGamma(0 + prior);
    double sum = 0.0;
    auto next = counts.begin();
    for (int64_t i = 0; i < size; ++i) {
      const int64_t occupied = next == counts.end() ? size : next->first;
      for (; i < occupied; ++i) sum += empty;
      if (i == size) break;
      sum += reference::logGamma(next->second + prior);
      ++next;
    }
    return sum;
  };
  const double a = alpha / static_cast<double>(cells.jointSize);
  const double b = alpha / static_cast<double>(cells.marginalSize);
  const double s1 = runningSum(cells.joint, cells.jointSize, a);
  const double s2 = runningSum(cells.marginal, cells.marginalSize, b);
  return ((s1 - reference::logGamma(a) * static_cast<double>(cells.jointSize)) +
          reference::logGamma(b) * static_cast<double>(cells.marginalSize)) -
         s2;
}

// The score over the occupied cells in extended precision (long double
// priors, arguments, log-gamma and sum), and the sum of the magnitudes of
// its log-gamma values: an accurate value to hold the library to above
// kDefinedOrderCells, computed apart from the library's own evaluation.
struct AccurateScore {
  long double score = 0.0L;
  long double scale = 0.0L;
};

inline AccurateScore accurateScore(const std::vector<int32_t>& data,
                                   const std::vector<int32_t>& levels, double alpha) {
  const OccupiedCells cells = occupiedCells(data, levels);
  const long double a = static_cast<long double>(alpha) / static_cast<long double>(cells.jointSize);
  const long double b =
      static_cast<long double>(alpha) / static_cast<long double>(cells.marginalSize);
  AccurateScore result;
  long double error = 0.0L;  // Neumaier's compensation: thousands of terms
  const auto add = [&](long double plus, long double minus) {
    const long double term = plus - minus;
    const long double sum = result.score + term;
    error += std::fabs(result.score) >= std::fabs(term) ? (result.score - sum) + term
                                                        : (term - sum) + result.score;
    result.score = sum;
    result.scale += std::fabs(plus) + std::fabs(minus);
  };
  for (const auto& [cell, count] : cells.joint)
    add(reference::logGammaLong(static_cast<long double>(count) + a), reference::logGammaLong(a));
  for (const auto& [cell, count] : cells.marginal)
    add(reference::logGammaLong(b), reference::logGammaLong(static_cast<long double>(count) + b));
  result.score += error;
  return result;
}

// The score for large priors (reference::inLargePriorRegime), evaluated
// apart from the library, and its bound.
inline reference::LargePriorScore largePriorScore(const std::vector<int32_t>& data,
                                                  const std::vector<int32_t>& levels,
                                                  double alpha) {
  const OccupiedCells cells = occupiedCells(data, levels);
  return reference::largePriorScore(cells.joint, levels.back(), alpha, cells.jointSize);
}

// The error bound of the occupied-cell evaluation for a scale (above).
inline double occupiedBound(long double scale) {
  return kOccupiedBoundUnits * std::numeric_limits<double>::epsilon() * static_cast<double>(scale);
}

}  // namespace tarnlow::test
