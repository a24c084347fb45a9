#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "tables/tables.hpp"
#include "tarnlow.h"

namespace tarnlow::tables {
namespace {

constexpr int64_t kMaxCell = std::numeric_limits<int32_t>::max();

// Unsigned comparison rejects negative codes and codes at or above the limit
// in one test.
bool inRange(int32_t code, int32_t limit) noexcept {
  return static_cast<uint32_t>(code) < static_cast<uint32_t>(limit);
}

// Place values, last variable fastest: multipliers[v] is the product of the
// level counts after v. Fails on a level count below 1 or a place value that
// does not fit in 32 bits.
bool computeMultipliers(int32_t numVars, const int32_t* numLevels, int32_t* multipliers) noexcept {
  int64_t place = 1;
  multipliers[numVars - 1] = 1;
  for (int32_t v = numVars - 2; v >= 0; --v) {
    const int32_t levels = numLevels[v + 1];
    if (levels < 1) return false;
    place *= levels;  // both factors below 2^31: no 64-bit overflow
    if (place > kMaxCell) return false;
    multipliers[v] = static_cast<int32_t>(place);
  }
  return true;
}

// Cell index of one observation, or -1 when a code is out of range or the
// index reaches 2^31 - 1, which no table of at most 2^31 - 1 cells holds.
// numLevels[0] is not read: the caller's table, whose size is not known
// here, bounds the first code. Each term is below 2^62: the 64-bit sum
// cannot overflow.
int64_t cellIndex(const int32_t* row, int32_t numVars, const int32_t* numLevels,
                  const int32_t* multipliers) noexcept {
  if (row[0] < 0) return -1;
  int64_t index = int64_t{row[0]} * multipliers[0];
  for (int32_t v = 1; v < numVars; ++v) {
    if (!inRange(row[v], numLevels[v])) return -1;
    index += int64_t{row[v]} * multipliers[v];
  }
  return index < kMaxCell ? index : -1;
}

}  // namespace

bool tabulateAll(const int32_t* data, int32_t numObs, int32_t numVars, const int32_t* numLevels,
                 int32_t* counts) noexcept {
  if (numObs <= 0) return true;
  if (numVars < 1 || int64_t{numObs} * numVars > kMaxCell) return false;
  // With one variable no level count is needed at all.
  if (data == nullptr || counts == nullptr || (numVars > 1 && numLevels == nullptr)) return false;

  auto* multipliers = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(numVars)));
  if (multipliers == nullptr) return false;
  bool counted = computeMultipliers(numVars, numLevels, multipliers);

  const auto indexOf = [&](int32_t i) {
    return cellIndex(data + std::ptrdiff_t{i} * numVars, numVars, numLevels, multipliers);
  };
  int32_t i = 0;
  for (; counted && i < numObs; ++i) {
    const int64_t index = indexOf(i);
    if (index < 0 || counts[index] == kMaxCell) {
      counted = false;
      break;
    }
    ++counts[index];
  }
  if (!counted) {
    // All or nothing: take back the observations counted before the failure.
    // They passed every check, so their indices come out the same again.
    for (int32_t k = 0; k < i; ++k) {
      const int64_t index = indexOf(k);
      if (index >= 0) --counts[index];
    }
  }
  std::free(multipliers);
  return counted;
}

}  // namespace tarnlow::tables
extern "C" void tabulate(const int32_t* data, int32_t numObs, int32_t numVars,
                         const int32_t* numLevels, int32_t* counts) {
  (void)tarnlow::tables::tabulateAll(data, numObs, numVars, numLevels, counts);
}
