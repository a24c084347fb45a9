"""How close the parent-set cache's scores are to the exact BDeu: every kept
set of bnlearn's alarm, insurance and hailfinder (Dataset.parent_sets with
its default, accurate, evaluation) against the formula evaluated by mpmath
at --digits significant digits, priors as exact fractions of alpha.

    /usr/bin/python3 python/bench/cache_accuracy.py CODES_DIR [--max-parents K]
        [--alpha A] [--digits D] [--limit L] [--top T]

CODES_DIR holds the .codes files that bench/parent_sets_data.R writes (as
for parent_sets_bench.py). Prints, per data set, the kept sets checked, the
worst relative error with its family, and the sets over --limit (1e-12);
the T worst families of all follow. Exits 1 when a set is over the limit.
Needs python3-mpmath and the package installed.
"""

from __future__ import annotations

import argparse
import os
import sys
from collections import Counter
from typing import Dict, List, Tuple

import mpmath
import numpy as np

import tarnlow
from parent_sets_bench import load

Row = Tuple[float, str, str, Tuple[str, ...], float, str]


class Exact:
    """The BDeu of a family summed over its occupied cells, each term
    lgamma(n + a) - lgamma(a) from mpmath; terms shared by families with
    the same prior are kept."""

    def __init__(self, alpha: float) -> None:
        self.alpha = mpmath.mpf(alpha)  # a double: exactly representable
        self.terms: Dict[Tuple[int, int], mpmath.mpf] = {}

    def term(self, cells: int, n: int) -> mpmath.mpf:
        key = (cells, n)
        if key not in self.terms:
            prior = self.alpha / cells
            self.terms[key] = mpmath.loggamma(prior + n) - mpmath.loggamma(prior)
        return self.terms[key]

    def score(self, codes: np.ndarray, levels: List[int], child: int,
              parents: Tuple[int, ...]) -> mpmath.mpf:
        q = 1
        key = np.zeros(codes.shape[0], dtype=np.int64)
        for p in parents:
            key = key * levels[p] + codes[:, p]
            q *= levels[p]
        r = levels[child]
        _, blocks = np.unique(key, return_counts=True)
        _, cells = np.unique(key * r + codes[:, child], return_counts=True)
        total = mpmath.mpf(0)
        for n, times in Counter(cells.tolist()).items():
            total += times * self.term(q * r, n)
        for n, times in Counter(blocks.tolist()).items():
            total -= times * self.term(q, n)
        return total


def check(path: str, max_parents: int, alpha: float) -> List[Row]:
    frame = load(path)
    names = list(frame.columns)
    levels = [len(frame[c].cat.categories) for c in names]
    codes = np.stack([frame[c].cat.codes.to_numpy(np.int64) for c in names], axis=1)
    cache = tarnlow.Dataset(frame).parent_sets(max_parents=max_parents, alpha=alpha)
    exact = Exact(alpha)
    position = {name: v for v, name in enumerate(names)}
    rows: List[Row] = []
    for child, kept in cache.items():
        for stored, parents in kept:
            value = exact.score(codes, levels, position[child],
                                tuple(position[p] for p in parents))
            relative = float(abs(mpmath.mpf(stored) - value) / abs(value))
            rows.append((relative, os.path.basename(path), child, parents, stored,
                         mpmath.nstr(value, 20)))
    return rows


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("codes_dir")
    parser.add_argument("--max-parents", type=int, default=3)
    parser.add_argument("--alpha", type=float, default=1.0)
    parser.add_argument("--digits", type=int, default=40)
    parser.add_argument("--limit", type=float, default=1e-12)
    parser.add_argument("--top", type=int, default=5)
    options = parser.parse_args()
    mpmath.mp.dps = options.digits

    every: List[Row] = []
    print(f"max_parents {options.max_parents}, alpha {options.alpha}, mpmath at "
          f"{options.digits} digits")
    print("| data set | kept sets | worst relative | its family | over the limit |")
    print("|---|--:|--:|---|--:|")
    for name in ("alarm", "insurance", "hailfinder"):
        rows = check(os.path.join(options.codes_dir, name + ".codes"), options.max_parents,
                     options.alpha)
        worst = max(rows)
        over = sum(row[0] > options.limit for row in rows)
        print(f"| {name} | {len(rows)} | {worst[0]:.2e} | {worst[2]} given "
              f"{', '.join(worst[3]) or 'none'} | {over} |", flush=True)
        every += rows
    every.sort(reverse=True)
    print("\n| relative | data set | family | stored | exact |")
    print("|--:|---|---|--:|--:|")
    for relative, data_set, child, parents, stored, value in every[: options.top]:
        print(f"| {relative:.2e} | {data_set} | {child} given {', '.join(parents) or 'none'} | "
              f"{stored!r} | {value} |")
    return 1 if any(row[0] > options.limit for row in every) else 0


if __name__ == "__main__":
    sys.exit(main())
