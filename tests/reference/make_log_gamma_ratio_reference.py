#!/usr/bin/env python3
"""Writes log_gamma_ratio_values.txt: lgamma(n + a) - lgamma(a) - n ln a for
counts n and large priors a, to 25 significant digits.

The priors are doubles, taken exactly. The value is computed with mpmath as
the sum of log1p(k / a) for k < n up to n = 10^4 (positive terms, at 50
digits), and above as loggamma(n + a) - loggamma(a) - n log(a) with enough
digits (about 2 log10(a) more than 50) that the cancellation of the three
terms leaves 50. The pairs cover the direct sums (n <= 8) and the series
(n >= 9), on either side of n / a = 1, up to the largest count and the
largest double.

Each line: n a value, with a written so that it reads back as the same
double. Run with an interpreter that has mpmath (Debian: python3-mpmath):
  python3 tests/reference/make_log_gamma_ratio_reference.py \
      > tests/data/log_gamma_ratio_values.txt
"""
import sys

import mpmath

COUNTS = [0, 1, 2, 3, 5, 8, 9, 10, 16, 31, 50, 63, 64, 65, 100, 127, 128, 129, 1000,
          4095, 10000, 10 ** 5, 10 ** 6, 2 ** 24 + 1, 10 ** 8, 2 ** 31 - 1]
PRIORS = [64.0, 64.5, 65.0, 100.0, 127.99999999999999, 128.0, 1000.0, 1024.0, 4096.0, 1e4,
          65536.0, 1e5, 999999.9, 2.0 ** 24, 1e8, 1e10, 1e12, 1e15, 2.0 ** 53, 1e17, 1e20,
          3.3e33, 1e50, 1e100, 1e200, 1e300, 2.5e305, sys.float_info.max]


def excess(n, a):
    a = mpmath.mpf(a)
    if n <= 10 ** 4:
        mpmath.mp.dps = 50
        return mpmath.fsum(mpmath.log1p(k / a) for k in range(1, n))
    mpmath.mp.dps = 60 + 2 * max(0, int(mpmath.log10(a)))
    return mpmath.loggamma(n + a) - mpmath.loggamma(a) - n * mpmath.log(a)


def main():
    print("# n a lgamma(n + a) - lgamma(a) - n ln a")
    for a in PRIORS:
        # Counts on either side of n / a = 1, where the series hands over.
        near = [int(a) - 1, int(a), int(a) + 1] if a < 2 ** 31 else []
        for n in sorted(set(COUNTS + [c for c in near if c >= 0])):
            value = excess(n, a)
            mpmath.mp.dps = 50
            print("%d %r %s" % (n, a, mpmath.nstr(value, 25, min_fixed=1, max_fixed=0)))


if __name__ == "__main__":
    main()
