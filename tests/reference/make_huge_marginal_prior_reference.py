#!/usr/bin/env python3
"""Writes huge_marginal_prior_scores.txt: tables above 2^20 cells whose
prior per joint cell a = alpha / K is below 512 while the marginal cells'
b = L a is far above it, and their exact scores.

There each lgamma(b) - lgamma(m + b) is a small difference of two values
near b ln b, and the library evaluates it as one accurate quantity. The
scores are computed as in make_large_reference.py (60 digits, exact a and b,
over the occupied cells), in the same line format:
  alpha numVars numLevels[0..numVars-1] numObs codes[0..numObs*numVars-1]
  score scale

Run with an interpreter that has mpmath (Debian: python3-mpmath):
  python3 tests/reference/make_huge_marginal_prior_reference.py \\
    > tests/data/huge_marginal_prior_scores.txt
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_large_reference import SplitMix64, occupied_score, skewed_rows, uniform_rows  # noqa: E402
from make_reference import case_line  # noqa: E402


def cases():
    rng = SplitMix64(20270104)
    # One variable of 2^31 - 1 levels (J = 1, b = alpha): the case,
    # a just below 512 and just above it, then smaller a down to 5e-7.
    top = [2147483647]
    for alpha in (1.0e12, 1.1e12, 1e11, 1e9, 1e3):
        yield alpha, top, uniform_rows(rng, top, 2)
    yield 1.0e12, top, [[12345]] * 3 + [[999]]
    yield 1.0e12, top, uniform_rows(rng, top, 300)
    # Many marginal cells: 2^21 cells in 4096 blocks, 2^20 + 2 in 6, two
    # variables near the square root of 2^31, one variable of 2^21 levels.
    yield 1.0e9, [4096, 512], skewed_rows(rng, [4096, 512], 1000)
    yield 5.0e8, [2, 3, 174763], skewed_rows(rng, [2, 3, 174763], 3000)
    yield 1.0e12, [46341, 46340], uniform_rows(rng, [46341, 46340], 50)
    yield 5.0e8, [1024, 1025], skewed_rows(rng, [1024, 1025], 2000)
    yield 1.0e9, [1 << 21], skewed_rows(rng, [1 << 21], 100)


def main():
    print("# alpha numVars numLevels... numObs codes... score scale")
    for alpha, levels, rows in cases():
        print(case_line(alpha, levels, rows, *occupied_score(alpha, levels, rows)))


if __name__ == "__main__":
    main()
