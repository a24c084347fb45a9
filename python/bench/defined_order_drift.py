"""How far the stored score of the defined evaluation order is from the
value of the formula, on a CSV file's families: each family's score against
an accurate sum over its occupied cells (each term from math.lgamma, the
terms summed exactly by math.fsum; empty cells add exactly 0).

    PYTHON python/bench/defined_order_drift.py DATA.csv [--families FILE]
        [--random N] [--parents K] [--alpha A] [--top T]

--families names one family a line, CHILD,PARENT,...; --random adds N
families of K random parents. The T families of the largest relative
difference are printed, worst first. The hailfinder figure of the README:
bnlearn's hailfinder written by write.csv, and the families of
hc(hailfinder, score = "bde", iss = 1).
"""

from __future__ import annotations

import argparse
import math

import numpy as np
import pandas as pd

import tarnlow


def accurate(codes, levels, child, parents, alpha):
    """The BDeu score summed over the occupied cells, accurately."""
    q = math.prod(levels[p] for p in parents)
    r = levels[child]
    per_parent, per_cell = alpha / q, alpha / (q * r)
    key = np.zeros(len(codes[child]), dtype=np.int64)
    for p in parents:
        key = key * levels[p] + codes[p]
    _, parent_counts = np.unique(key, return_counts=True)
    _, cell_counts = np.unique(key * r + codes[child], return_counts=True)
    terms = [math.lgamma(per_parent) - math.lgamma(per_parent + n) for n in parent_counts]
    terms += [math.lgamma(per_cell + n) - math.lgamma(per_cell) for n in cell_counts]
    return math.fsum(terms), q * r


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("data")
    parser.add_argument("--families")
    parser.add_argument("--random", type=int, default=0)
    parser.add_argument("--parents", type=int, default=3)
    parser.add_argument("--alpha", type=float, default=1.0)
    parser.add_argument("--top", type=int, default=5)
    options = parser.parse_args()

    frame = pd.read_csv(options.data, dtype=str, keep_default_na=False)
    data = tarnlow.Dataset(frame)
    codes = {c: pd.Categorical(frame[c], categories=sorted(frame[c].unique())).codes
             for c in frame.columns}
    levels = {c: frame[c].nunique() for c in frame.columns}
    families = []
    if options.families:
        with open(options.families, encoding="utf-8") as lines:
            families = [line.strip().split(",") for line in lines if line.strip()]
    rng = np.random.default_rng(1)
    names = list(frame.columns)
    for _ in range(options.random):
        families.append(list(rng.choice(names, size=options.parents + 1, replace=False)))

    rows = []
    for child, *parents in families:
        stored = data.score(child, parents, alpha=options.alpha)
        value, cells = accurate(codes, levels, child, parents, options.alpha)
        rows.append((abs(stored - value) / abs(value), child, parents, cells, stored, value))
    rows.sort(key=lambda row: row[0], reverse=True)
    print(f"{len(rows)} families of {options.data}, alpha {options.alpha}")
    print("| relative | absolute | family | cells | stored | accurate |")
    print("|--:|--:|---|--:|--:|--:|")
    for relative, child, parents, cells, stored, value in rows[: options.top]:
        print(f"| {relative:.2e} | {abs(stored - value):.2e} | {child} given"
              f" {', '.join(parents) or 'none'} | {cells} | {stored!r} | {value!r} |")


if __name__ == "__main__":
    main()
