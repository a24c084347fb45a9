#!/usr/bin/env python3
"""Measures the accuracy of a built libtarnlow against 60-digit scores.

Prints two tables:
  1. 1000 observations of V binary variables, numpy's default_rng(5), alpha 1,
     the last variable given the others: stored score, exact score, error and
     the header's bound (above 2^20 cells) for V = 16, 20, 24, 28, 30;
  2. the relative error as alpha grows, on 1000 observations of 10 and of 24
     binary variables, up to alpha = 1e300: where the defined order loses
     digits, up to alpha / K = 512, and the large-prior terms from there on.

Run with Debian's interpreter (python3-numpy, python3-mpmath):
  python3 tests/reference/measure_accuracy.py build/libtarnlow.so
"""
import ctypes
import os
import sys

import mpmath
import numpy

sys.path.insert(0, os.path.dirname(__file__))
from make_large_prior_reference import exact_score  # noqa: E402
from make_large_reference import occupied_score  # noqa: E402


def load(path):
    lib = ctypes.CDLL(path)
    lib.findLogMargLik.restype = None
    int_p = ctypes.POINTER(ctypes.c_int32)
    dbl_p = ctypes.POINTER(ctypes.c_double)
    lib.findLogMargLik.argtypes = [int_p, int_p, int_p, int_p, dbl_p, dbl_p]

    def score(rows, levels, alpha):
        flat = numpy.ascontiguousarray(rows, dtype=numpy.int32).ravel()
        lv = numpy.array(levels, dtype=numpy.int32)
        num_obs = ctypes.c_int32(len(rows))
        num_vars = ctypes.c_int32(len(levels))
        a = ctypes.c_double(alpha)
        out = ctypes.c_double(0.0)
        lib.findLogMargLik(flat.ctypes.data_as(int_p), ctypes.byref(num_obs),
                           ctypes.byref(num_vars), lv.ctypes.data_as(int_p), ctypes.byref(a),
                           ctypes.byref(out))
        return out.value

    return score


def main():
    score = load(sys.argv[1] if len(sys.argv) > 1 else "build/libtarnlow.so")
    eps = 2.0 ** -52
    print("| V | K | stored score | exact | absolute error | bound |")
    print("|---|--:|--:|--:|--:|--:|")
    for num_vars in (16, 20, 24, 28, 30):
        rows = numpy.random.default_rng(5).integers(0, 2, (1000, num_vars)).tolist()
        levels = [2] * num_vars
        stored = score(rows, levels, 1.0)
        exact, scale = occupied_score(1.0, levels, rows)
        error = abs(mpmath.mpf(stored) - exact)
        bound = "%.1e" % (10 * eps * scale) if 2 ** num_vars > 2 ** 20 else "(defined order)"
        print("| %d | 2^%d | %.8f | %.8f | %.1e | %s |" % (
            num_vars, num_vars, stored, float(exact), float(error), bound))
    print()
    print("| V | K | alpha | alpha / K | relative error |")
    print("|---|--:|--:|--:|--:|")
    for num_vars in (10, 24):
        rows = numpy.random.default_rng(5).integers(0, 2, (1000, num_vars)).tolist()
        levels = [2] * num_vars
        for exponent in list(range(0, 19, 2)) + [20, 50, 100, 300]:
            alpha = 10.0 ** exponent
            stored = score(rows, levels, alpha)
            # Digits enough for the cancellation of large priors.
            exact, _ = exact_score(alpha, levels, rows)
            relative = abs(mpmath.mpf(stored) - exact) / abs(exact)
            print("| %d | 2^%d | 1e%d | %.1e | %.1e |" % (
                num_vars, num_vars, exponent, alpha / 2 ** num_vars, float(relative)))


if __name__ == "__main__":
    main()
