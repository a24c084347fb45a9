// Log-gamma for the reference evaluations of the tests and fuzzers: the
// library's own double form, and an extended-precision form for the
// accurate evaluation over the occupied cells.
#pragma once

#include <math.h>  // lgammal_r, not declared by <cmath>

#include "score/log_gamma.hpp"

namespace tarnlow::reference {

using score::logGamma;

inline long double logGammaLong(long double x) {
#if defined(_WIN32)
  // mingw-w64 has no re-entrant long double form. lgammal also writes the
  // global signgam, which nothing here reads; the references run before or
  // after the threads of a test, never on them.
  return lgammal(x);
#else
  int sign = 0;
  return lgammal_r(x, &sign);
#endif
}

}  // namespace tarnlow::reference
