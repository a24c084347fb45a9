#!/usr/bin/env python3
"""Writes large_reference_scores.txt: large tables and their exact scores.

All but the first two cases have more than 2^20 cells; the first two (2^16
and 2^20 cells) complete a table of 1000 observations of 16 to 30 binary
variables.

Each score is computed here with mpmath at 60 significant digits over the
occupied cells of the script's own cross-tabulation,

  sum over occupied joint cells    of lgamma(n + a) - lgamma(a)
  + sum over occupied marginal cells of lgamma(b) - lgamma(m + b),

with a = alpha / K and b = alpha / J taken exactly, not rounded to double
(every empty cell's two terms cancel exactly, so this is the whole score).
`scale` is the sum of the magnitudes of those four log-gamma values over the
occupied cells, against which the error bound of the library is stated.

The codes come from a fixed generator written out below (splitmix64), so the
file can be regenerated bit for bit anywhere. Each line holds, separated by
blanks:
  alpha numVars numLevels[0..numVars-1] numObs codes[0..numObs*numVars-1]
  score scale

Run with an interpreter that has mpmath (Debian: python3-mpmath):
  python3 tests/reference/make_large_reference.py > tests/data/large_reference_scores.txt
"""
import os
import sys

import mpmath

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_reference import case_line, family_counts  # noqa: E402

mpmath.mp.dps = 60

MASK = (1 << 64) - 1


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n


def occupied_score(alpha, levels, rows):
    """The exact score and the bound's scale, over the occupied cells."""
    joint, marginal, joint_size, marginal_size = family_counts(levels, rows)
    a = mpmath.mpf(alpha) / joint_size
    b = mpmath.mpf(alpha) / marginal_size
    terms = []
    for count in joint.values():
        terms += [mpmath.loggamma(count + a), -mpmath.loggamma(a)]
    for count in marginal.values():
        terms += [mpmath.loggamma(b), -mpmath.loggamma(count + b)]
    return mpmath.fsum(terms), mpmath.fsum(abs(t) for t in terms)


def uniform_rows(rng, levels, num_obs):
    return [[rng.below(level) for level in levels] for _ in range(num_obs)]


def skewed_rows(rng, levels, num_obs):
    # The smaller of two draws: low codes crowd, some cells hold many.
    return [[min(rng.below(level), rng.below(level)) for level in levels]
            for _ in range(num_obs)]


def cases():
    rng = SplitMix64(20261221)
    # The shape of the table: 1000 observations of V binary
    # variables, the last given the others.
    for num_vars in (16, 20, 24, 28, 30):
        yield 1.0, [2] * num_vars, uniform_rows(rng, [2] * num_vars, 1000)
    # The largest tables: 2^31 - 1 cells (prime, so one variable) and two
    # variables near the square root of 2^31.
    yield 1.0, [2147483647], uniform_rows(rng, [2147483647], 1000)
    yield 1.0, [46341, 46340], uniform_rows(rng, [46341, 46340], 1000)
    # Just above 2^20 cells (2^20 + 2), priors from small to large.
    for alpha in (1e-3, 1.0, 1e3):
        yield alpha, [2, 3, 174763], skewed_rows(rng, [2, 3, 174763], 2000)
    yield 10.0, [1024, 1025], skewed_rows(rng, [1024, 1025], 3000)
    # Priors far from 1 on 2^24 cells, and one where alpha / K is 1/2.
    levels = [4, 4, 16, 8, 8, 4, 2, 2, 2, 8, 4]
    for alpha in (1e-6, 1e4, 8388608.0):
        yield alpha, levels, skewed_rows(rng, levels, 1500)


def main():
    print("# alpha numVars numLevels... numObs codes... score scale")
    for alpha, levels, rows in cases():
        print(case_line(alpha, levels, rows, *occupied_score(alpha, levels, rows)))


if __name__ == "__main__":
    main()
