// The platform's re-entrant log-gamma: ln|Gamma(x)|, the sign handed back in
// storage of the call, never in the global signgam that plain lgamma writes.
#pragma once

#include <math.h>  // lgamma_r (POSIX), not declared by <cmath>

#include <cfloat>

#if defined(_WIN32) && defined(__MINGW32__)
// mingw-w64's own re-entrant form, linked statically from libmingwex: it
// writes only *sign and errno (per thread). Not declared in its headers.
extern "C" double __lgamma_r(double x, int* sign);
#elif defined(_WIN32)
#error "choose the re-entrant log-gamma of this C runtime in score/log_gamma.hpp"
#endif

namespace tarnlow::score {

inline double logGamma(double x) noexcept {
  int sign = 0;
#if defined(_WIN32)
  // mingw-w64's form gives +inf below the smallest normal magnitude. There
  // lgamma(x) = -log|x| - 0.577... * x + O(x^2), and the terms after the
  // first are below 2^-1022, far under half a unit in the last place of
  // -log|x| (above 708): -log|x| is the value, rounded once.
  if (x != 0.0 && fabs(x) < DBL_MIN) return -log(fabs(x));
  return __lgamma_r(x, &sign);
#else
  return ::lgamma_r(x, &sign);
#endif
}

}  // namespace tarnlow::score
