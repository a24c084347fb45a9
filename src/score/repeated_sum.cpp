#include "score/repeated_sum.hpp"

#include <cstdint>
#include <cstring>

namespace tarnlow::score {
namespace {

constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr uint64_t kInfinityBits = uint64_t{0x7ff} << 52;

uint64_t bitsOf(double x) noexcept {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

double fromBits(uint64_t bits) noexcept {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// The binade of a finite non-zero magnitude (the bits without the sign):
// its exponent field, with subnormals (field 0) joined to the lowest normal
// binade, whose unit they share. Within one binade the magnitude bits count
// units in the last place, so differences of bits are exact differences of
// values.
uint64_t binadeOf(uint64_t magnitude) noexcept {
  const uint64_t exponent = magnitude >> 52;
  return exponent == 0 ? 1 : exponent;
}

bool sameBinade(uint64_t a, uint64_t b) noexcept {
  const uint64_t aMagnitude = a & ~kSignBit, bMagnitude = b & ~kSignBit;
  const bool finiteNonZero = aMagnitude != 0 && aMagnitude < kInfinityBits && bMagnitude != 0 &&
                             bMagnitude < kInfinityBits;
  return finiteNonZero && (a & kSignBit) == (b & kSignBit) &&
         binadeOf(aMagnitude) == binadeOf(bMagnitude);
}

// How many further additions of the increment `delta` (in units, signed
// towards larger magnitude) keep the magnitude at least two units inside
// its binade. Then the exact sum before each of them, within half a unit of
// the next magnitude, stays inside too and rounds with the same unit.
uint64_t stepsInside(uint64_t magnitude, int64_t delta) noexcept {
  const uint64_t binade = binadeOf(magnitude);
  const uint64_t low = binade == 1 ? 0 : binade << 52;
  const uint64_t high = (binade + 1) << 52;
  if (delta > 0) {
    const uint64_t limit = high - 2;
    return magnitude < limit ? (limit - magnitude) / static_cast<uint64_t>(delta) : 0;
  }
  const uint64_t limit = low + 2;
  return magnitude > limit ? (magnitude - limit) / (uint64_t{0} - static_cast<uint64_t>(delta)) : 0;
}

}  // namespace

double addRepeated(double sum, double term, uint64_t count) noexcept {
  // True when `sum` came from an addition within its own binade: with a
  // half-way term it is then even, and the increment is the same from here.
  bool settled = false;
  while (count > 0) {
    double next = sum + term;
    --count;
    const uint64_t sumBits = bitsOf(sum);
    uint64_t nextBits = bitsOf(next);
    if (nextBits == sumBits) return sum;  // a fixed point: zero increment, inf, NaN
    const bool inBinade = sameBinade(sumBits, nextBits);
    if (settled && inBinade && count > 0) {
      const uint64_t magnitude = nextBits & ~kSignBit;
      // Non-zero: the two differ and share sign and binade. |delta| < 2^53.
      const int64_t delta =
          static_cast<int64_t>(magnitude) - static_cast<int64_t>(sumBits & ~kSignBit);
      uint64_t steps = stepsInside(magnitude, delta);
      if (steps > count) steps = count;
      // steps * |delta| stays within the binade: no wrap.
      nextBits = (nextBits & kSignBit) | (magnitude + static_cast<uint64_t>(delta) * steps);
      next = fromBits(nextBits);
      count -= steps;
    }
    settled = inBinade;
    sum = next;
  }
  return sum;
}

}  // namespace tarnlow::score
