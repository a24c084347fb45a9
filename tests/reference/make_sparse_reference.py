#!/usr/bin/env python3
"""Writes sparse_reference_scores.txt: sparse families below 2^20 cells, where
the defined order's sums over every cell drift, and their exact scores.

The shapes are those of a large network's widest families (many parent
configurations, few rows each): the defined order adds two terms per empty
cell that cancel only to rounding, and lands 1e-11 to 1e-9 relative from
the exact score, while the accurate evaluation (the occupied cells alone,
compensated) stays within 1e-12. Each score is computed with mpmath at 60
digits over the occupied cells of the script's own cross-tabulation, as in
make_large_reference.py, whose generator (splitmix64) and line format this
file shares:
  alpha numVars numLevels[0..numVars-1] numObs codes[0..numObs*numVars-1]
  score scale

Run with an interpreter that has mpmath (Debian: python3-mpmath):
  python3 tests/reference/make_sparse_reference.py > tests/data/sparse_reference_scores.txt
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_large_reference import (  # noqa: E402
    SplitMix64, occupied_score, skewed_rows, uniform_rows)
from make_reference import case_line  # noqa: E402


def cases():
    rng = SplitMix64(20270104)
    # Parents first, the child last; rows from a tenth to a hundredth of
    # the cells.
    shapes = [
        (1.0, [4, 11, 11, 11, 4], 2000),
        (1.0, [4, 4, 4, 4, 4, 4, 4, 4, 3], 600),
        (1.0, [11, 11, 9, 11], 1000),
        (10.0, [6, 6, 6, 6, 6, 6, 4], 5000),
        (0.1, [4, 11, 11, 11, 4], 800),
    ]
    for i, (alpha, levels, num_obs) in enumerate(shapes):
        draw = uniform_rows if i % 2 == 0 else skewed_rows
        yield alpha, levels, draw(rng, levels, num_obs)


def main():
    print("# alpha numVars numLevels... numObs codes... score scale")
    for alpha, levels, rows in cases():
        print(case_line(alpha, levels, rows, *occupied_score(alpha, levels, rows)))


if __name__ == "__main__":
    main()
