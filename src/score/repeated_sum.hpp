// Many additions of one term to a running double, in a few operations, with
// the bits of the plain loop.
#pragma once

#include <cstdint>

namespace tarnlow::score {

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
[[nodiscard]] double addRepeated(double sum, double term, uint64_t count) noexcept;

}  // namespace tarnlow::score
