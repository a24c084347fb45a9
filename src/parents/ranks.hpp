// Binomial coefficients and the colex ranks of column sets, by which the
// search numbers its work items and each child's candidate parent sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tarnlow::parents {

// Binomial coefficients saturate here; no count of sets reaches it.
constexpr int64_t kHuge = int64_t{1} << 62;

// C(n, s) for n <= maxN and s <= maxS, saturating at kHuge.
struct Binomials {
  int64_t* values = nullptr;
  int32_t width = 0;  // maxS + 1
  int64_t operator()(int32_t n, int32_t s) const noexcept {
    return values[std::size_t(n) * std::size_t(width) + std::size_t(s)];
  }
  bool fill(int32_t maxN, int32_t maxS) noexcept {
    width = maxS + 1;
    values = static_cast<int64_t*>(
        std::calloc(std::size_t(maxN + 1) * std::size_t(width), sizeof(int64_t)));
    if (values == nullptr) return false;
    for (int32_t n = 0; n <= maxN; ++n) {
      int64_t* row = values + std::size_t(n) * std::size_t(width);
      row[0] = 1;
      for (int32_t s = 1; n > 0 && s < width; ++s) {
        const int64_t sum = row[s - width - 1] + row[s - width];
        row[s] = sum > kHuge ? kHuge : sum;
      }
    }
    return true;
  }
};

// Sets of at most k of m candidates, saturating at kHuge.
inline int64_t setsUpTo(const Binomials& c, int32_t m, int32_t k) noexcept {
  int64_t total = 0;
  for (int32_t s = 0; s <= k; ++s) {
    total += c(m, s);
    if (total > kHuge) return kHuge;
  }
  return total;
}

}  // namespace tarnlow::parents
