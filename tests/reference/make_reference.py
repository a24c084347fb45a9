#!/usr/bin/env python3
"""Writes reference_scores.txt: random data sets and their exact scores.

The score of each case is computed here from its own cross-tabulation with
mpmath at 60 significant digits, independently of the library. The prior
weights alpha / K and alpha / J are taken exactly, not rounded to double.

Each line holds, separated by blanks:
  alpha numVars numLevels[0..numVars-1] numObs codes[0..numObs*numVars-1]
  score scale
where `scale` is the sum of the magnitudes of all log-gamma terms, the size
against which a double evaluation's rounding error is measured.

Run with an interpreter that has mpmath (Debian: python3-mpmath):
  python3 tests/reference/make_reference.py > tests/data/reference_scores.txt
"""
import collections
import itertools
import random

import mpmath

mpmath.mp.dps = 60


def family_counts(levels, rows):
    """The counts of a family's table, for every generator here: the joint
    counts (cell index: the codes in order, the last fastest) and the
    marginal counts of the parents' configurations, each a Counter of its
    occupied cells in the order the rows first reach them, and the two
    table sizes."""
    joint_size = 1
    for level in levels:
        joint_size *= level
    last = levels[-1]
    joint = collections.Counter()
    for row in rows:
        index = 0
        for code, level in zip(row, levels):
            index = index * level + code
        joint[index] += 1
    marginal = collections.Counter()
    for index, count in joint.items():
        marginal[index // last] += count
    return joint, marginal, joint_size, joint_size // last


def exact_score(alpha, levels, rows):
    counted, block_counts, joint_size, marginal_size = family_counts(levels, rows)
    joint = [counted[k] for k in range(joint_size)]
    marginal = [block_counts[g] for g in range(marginal_size)]
    a = mpmath.mpf(alpha) / joint_size
    b = mpmath.mpf(alpha) / marginal_size
    terms = [mpmath.loggamma(n + a) for n in joint]
    terms.append(-joint_size * mpmath.loggamma(a))
    terms.append(marginal_size * mpmath.loggamma(b))
    terms.extend(-mpmath.loggamma(m + b) for m in marginal)
    return mpmath.fsum(terms), mpmath.fsum(abs(t) for t in terms)


def random_case(rng):
    num_vars = rng.randint(1, 5)
    while True:
        levels = [rng.randint(1, 6) for _ in range(num_vars)]
        size = 1
        for level in levels:
            size *= level
        if size <= 2000:
            break
    num_obs = rng.choice([0, 1, 2, 5, rng.randint(1, 50), rng.randint(50, 400)])
    # Skewed codes leave some levels unobserved and some cells crowded.
    rows = [[min(int(rng.expovariate(1.0 / level)), level - 1) for level in levels]
            for _ in range(num_obs)]
    alpha = 10 ** rng.uniform(-3, 3)
    return alpha, levels, rows


def case_line(alpha, levels, rows, score, scale):
    """One line of a reference file: the call, its exact score and scale."""
    fields = [repr(alpha), str(len(levels))]
    fields += [str(level) for level in levels]
    fields.append(str(len(rows)))
    fields += [str(code) for code in itertools.chain.from_iterable(rows)]
    fields.append(mpmath.nstr(score, 25, min_fixed=1, max_fixed=0))
    fields.append(mpmath.nstr(scale, 6, min_fixed=1, max_fixed=0))
    return " ".join(fields)


def main():
    rng = random.Random(20261220)
    print("# alpha numVars numLevels... numObs codes... score scale")
    for _ in range(200):
        alpha, levels, rows = random_case(rng)
        print(case_line(alpha, levels, rows, *exact_score(alpha, levels, rows)))


if __name__ == "__main__":
    main()
