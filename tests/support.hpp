// Helpers shared by the tests: guarded arrays, calls of the library on
// vectors, and the reference evaluations of the score on the same vectors.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "bits_of.hpp"
#include "reference.hpp"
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

using reference::AccurateScore;
using reference::kDefinedOrderCells;
using reference::occupiedBound;

inline int64_t jointSizeOf(const std::vector<int32_t>& levels) {
  int64_t cells = 1;
  for (int32_t l : levels) cells *= l;
  return cells;
}

// The score in the defined order (the dense reference evaluation).
inline double definedOrderScore(const std::vector<int32_t>& data,
                                const std::vector<int32_t>& levels, double alpha) {
  return reference::denseScore(data.data(), static_cast<int32_t>(data.size() / levels.size()),
                               static_cast<int32_t>(levels.size()), levels.data(), alpha);
}

// The accurate score over the occupied cells and its bound.
inline AccurateScore accurateScore(const std::vector<int32_t>& data,
                                   const std::vector<int32_t>& levels, double alpha) {
  return reference::accurateScore(data.data(), static_cast<int32_t>(data.size() / levels.size()),
                                  static_cast<int32_t>(levels.size()), levels.data(), alpha);
}

// The score for large priors (reference::inLargePriorRegime), evaluated
// apart from the library, and its bound.
inline reference::LargePriorScore largePriorScore(const std::vector<int32_t>& data,
                                                  const std::vector<int32_t>& levels,
                                                  double alpha) {
  return reference::largePriorScore(data.data(), static_cast<int32_t>(data.size() / levels.size()),
                                    static_cast<int32_t>(levels.size()), levels.data(), alpha);
}

}  // namespace tarnlow::test
