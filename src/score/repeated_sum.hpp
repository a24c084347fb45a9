// Many additions of one term to a running double, in a few operations, with
// the bits of the plain loop.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarnlow::score {

namespace repeated_sum_detail {

inline constexpr uint64_t kSignBit = uint64_t{1} << 63;
inline constexpr uint64_t kInfinityBits = uint64_t{0x7ff} << 52;

inline uint64_t bitsOf(double x) noexcept {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

inline double fromBits(uint64_t bits) noexcept {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// The binade of a finite non-zero magnitude (the bits without the sign):
// its exponent field, with subnormals (field 0) joined to the lowest normal
// binade, whose unit they share. Within one binade the magnitude bits count
// units in the last place, so differences of bits are exact differences of
// values.
inline uint64_t binadeOf(uint64_t magnitude) noexcept {
  const uint64_t exponent = magnitude >> 52;
  return exponent == 0 ? 1 : exponent;
}

inline bool sameBinade(uint64_t a, uint64_t b) noexcept {
  const uint64_t aMagnitude = a & ~kSignBit, bMagnitude = b & ~kSignBit;
  const bool finiteNonZero = aMagnitude != 0 && aMagnitude < kInfinityBits && bMagnitude != 0 &&
                             bMagnitude < kInfinityBits;
  return finiteNonZero && (a & kSignBit) == (b & kSignBit) &&
         binadeOf(aMagnitude) == binadeOf(bMagnitude);
}

// How many further additions of the increment `delta` (in units, signed
// towards larger magnitude), up to `wanted`, keep the magnitude at least two
// units inside its binade. Then the exact sum before each of them, within
// half a unit of the next magnitude, stays inside too and rounds with the
// same unit.
inline uint64_t stepsInside(uint64_t magnitude, int64_t delta, uint64_t wanted) noexcept {
  const uint64_t binade = binadeOf(magnitude);
  const uint64_t low = binade == 1 ? 0 : binade << 52;
  const uint64_t high = (binade + 1) << 52;
  uint64_t room = 0, step = 0;
  if (delta > 0) {
    room = magnitude < high - 2 ? high - 2 - magnitude : 0;
    step = static_cast<uint64_t>(delta);
  } else {
    room = magnitude > low + 2 ? magnitude - (low + 2) : 0;
    step = uint64_t{0} - static_cast<uint64_t>(delta);
  }
  // The common case, all of them, needs no division.
  uint64_t span = 0;
  if (!__builtin_mul_overflow(wanted, step, &span) && span <= room) return wanted;
  return room / step;
}

}  // namespace repeated_sum_detail

// The value of `sum` after `count` plain additions `sum = sum + term`, each
// rounded to double, bit for bit (NaN payloads aside, which the plain loop
// does not fix either).
//
// Within one binade of the running sum (same sign and exponent, hence the
// same unit u in the last place), and while the exact sum stays in that
// binade, every addition adds the same rounded increment: the term rounded
// to a multiple of u, except that a term half-way between two multiples
// rounds to even, which depends on the parity of the sum. One addition
// within the binade leaves the sum even in that case, so from then on the
// increment is constant. The routine therefore takes plain steps until two
// consecutive sums share a binade, reads the increment off the next step,
// and jumps as many steps as keep every sum at least two units inside the
// binade. Subnormals and the lowest normal binade share one unit and count
// as one binade. Zero, infinities and NaN take plain steps; a sum that stops
// changing is a fixed point.
[[nodiscard]] inline double addRepeated(double sum, double term, uint64_t count) noexcept {
  using namespace repeated_sum_detail;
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
      const uint64_t steps = stepsInside(magnitude, delta, count);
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
