#!/usr/bin/env python3
"""Writes large_prior_scores.txt: scores for large priors (alpha / K from
512 up to the largest double) and their exact values.

Each score is computed with mpmath over the occupied cells of the script's
own cross-tabulation,

  sum over occupied joint cells    of lgamma(n + a) - lgamma(a)
  + sum over occupied marginal cells of lgamma(b) - lgamma(m + b),

with a = alpha / K and b = alpha / J exact, at 60 significant digits beyond
the magnitude of a ln a, so that the cancellation of the two log-gamma
values of a cell leaves 60. `scale` is what the library's bound for large
priors is stated against: the sum over occupied joint cells of
lgamma(n + a) - lgamma(a) - n ln a, plus the sum over occupied marginal
cells of lgamma(m + b) - lgamma(b) - m ln b + m ln L.

The cases: the shapes of a measured fault (the four observations of the
README's worked example and 50 observations of four variables, alpha 1e15,
1e20 and 1e50), a table of the size of the Titanic family, crowded cells
(counts far above a), one variable, a last variable of one level, tables
above 2^20 cells, and the prior at the regime's edge and at the largest
double. Codes come from splitmix64 (make_large_reference.py), so the file
is the same wherever it is made. Line format as large_reference_scores.txt:
  alpha numVars numLevels[0..numVars-1] numObs codes[0..numObs*numVars-1]
  score scale

Run with an interpreter that has mpmath (Debian: python3-mpmath):
  python3 tests/reference/make_large_prior_reference.py > tests/data/large_prior_scores.txt
"""
import os
import sys

import mpmath

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_large_reference import SplitMix64, skewed_rows, uniform_rows  # noqa: E402
from make_reference import case_line, family_counts  # noqa: E402

LARGEST = sys.float_info.max


def exact_score(alpha, levels, rows):
    """The exact score and the scale of the large-prior bound."""
    joint, marginal, joint_size, marginal_size = family_counts(levels, rows)
    last = levels[-1]
    mpmath.mp.dps = 60 + max(0, int(mpmath.log10(alpha))) + 4
    a = mpmath.mpf(alpha) / joint_size
    b = mpmath.mpf(alpha) / marginal_size

    def ratio(n, prior):
        return mpmath.loggamma(n + prior) - mpmath.loggamma(prior)

    score = mpmath.fsum([ratio(n, a) for n in joint.values()] +
                        [-ratio(m, b) for m in marginal.values()])
    # Each term is at least 0; abs() drops the rounding residue of a 0.
    scale = mpmath.fsum([abs(ratio(n, a) - n * mpmath.log(a)) for n in joint.values()] +
                        [abs(ratio(m, b) - m * mpmath.log(b) + m * mpmath.log(last))
                         for m in marginal.values()])
    return score, scale


def cases():
    rng = SplitMix64(20261222)
    worked = [[0, 0], [0, 1], [1, 1], [1, 1]]
    for alpha in (2048.0, 1e15, 1e20, 1e50, 1e300, LARGEST):
        yield alpha, [2, 2], worked
    shapes = [
        ([3, 4, 2, 3], 50),         # 50 observations of four variables
        ([4, 2, 2, 2], 2201),       # the size of the Titanic family
        ([5], 20),                  # one variable: one marginal cell
        ([6, 1], 40),               # a last variable of one level: J = K
        ([2, 2, 2, 2, 2, 2, 2, 2, 2, 2], 1000),
        ([7, 9, 11], 3000),
    ]
    for levels, num_obs in shapes:
        cells = 1
        for level in levels:
            cells *= level
        rows = skewed_rows(rng, levels, num_obs)
        for per_cell in (512.0, 1e4, 1e8, 1e15, 1e20, 1e50, 1e300):
            yield per_cell * cells, levels, rows
        yield LARGEST, levels, rows
    # Crowded cells: counts far above the prior per cell.
    yield 1024.0, [2], uniform_rows(rng, [2], 20000)
    yield 5e4, [5, 10], skewed_rows(rng, [5, 10], 20000)
    # Above 2^20 cells.
    yield 1e15, [2, 3, 174763], skewed_rows(rng, [2, 3, 174763], 2000)
    yield 1e300, [46341, 46340], uniform_rows(rng, [46341, 46340], 1000)
    yield LARGEST, [2147483647], uniform_rows(rng, [2147483647], 500)


def main():
    print("# alpha numVars numLevels... numObs codes... score scale")
    for alpha, levels, rows in cases():
        print(case_line(alpha, levels, rows, *exact_score(alpha, levels, rows)))


if __name__ == "__main__":
    main()
