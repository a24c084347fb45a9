"""Speed and memory of Dataset.parent_sets on bnlearn's data sets.

    /usr/bin/python3 python/bench/parent_sets_bench.py CODES_DIR [--repeats N]

CODES_DIR holds alarm.codes, hailfinder.codes and insurance.codes, as
bench/parent_sets_data.R writes them from ../shared/peers/bnlearn_4.9.tar.gz.
Run with the package installed. For each data set at max_parents 3 (and
alarm at 4): the cache on 1 and 8 threads (the best of --repeats runs),
checked equal on both; the families scored and those the bound skipped;
and, in the same run, the same cache built as a user would without it:
Dataset.score_many over every family of at most max_parents parents on 1
and 8 threads, then the subset rule in Python, checked bit for bit against
parent_sets. Peak memory: how far a fresh process's resident size rises
above its size with the data loaded while it builds the cache on 8 threads.
"""

from __future__ import annotations

import argparse
import itertools
import os
import resource
import subprocess
import sys
import time
from typing import Any, Dict, List, Tuple

import numpy as np
import pandas as pd

import tarnlow
from tarnlow import _parent_sets


def load(path: str) -> pd.DataFrame:
    with open(path, encoding="ascii") as given:
        names = given.readline().split()
        levels = [int(x) for x in given.readline().split()]
    codes = np.loadtxt(path, dtype=np.int8, skiprows=2, ndmin=2)
    return pd.DataFrame(
        {
            name: pd.Categorical.from_codes(codes[:, v], list(range(levels[v])))
            for v, name in enumerate(names)
        }
    )


def best_of(repeats: int, run: Any) -> Tuple[float, Any]:
    best, result = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result


def by_score_many(data: tarnlow.Dataset, most: int, threads: int) -> Dict[Any, List]:
    """Every family scored by score_many, kept by the subset rule: a set is
    kept when its score beats the best over its proper subsets, which is
    the best of the bests of the sets one smaller."""
    names = data.columns
    families, keys = [], []
    for child in names:
        others = [n for n in names if n != child]
        for size in range(most + 1):
            for parents in itertools.combinations(others, size):
                families.append((child, parents))
                keys.append((child, parents))
    scores = data.score_many(families, threads=threads)
    best: Dict[Tuple[Any, Tuple], float] = {}
    cache: Dict[Any, List] = {n: [] for n in names}
    for (child, parents), value in zip(keys, scores.tolist()):
        below = max(
            (best[(child, parents[:i] + parents[i + 1:])] for i in range(len(parents))),
            default=-float("inf"),
        )
        best[(child, parents)] = max(value, below)
        if value > below:
            cache[child].append((value, parents))
    for child in names:
        cache[child].sort(key=lambda pair: (-pair[0], len(pair[1])))
    return cache


def bits(cache: Dict[Any, List]) -> Dict[Any, List]:
    return {c: sorted((float(s).hex(), p) for s, p in kept) for c, kept in cache.items()}


def peak(path: str, most: int, threads: int) -> int:
    """The growth of the resident size while a fresh process builds the
    cache: its high-water mark, reset after the data is loaded (Linux's
    clear_refs), less its size then."""
    code = (
        "import sys; sys.path[:0] = [%r];"
        " import parent_sets_bench as b, tarnlow;"
        " d = tarnlow.Dataset(b.load(%r)); b.reset_peak(); before = b.resident('VmRSS');"
        " d.parent_sets(max_parents=%d, threads=%d);"
        " print(b.resident('VmHWM') - before)"
    ) % (os.path.dirname(os.path.abspath(__file__)), path, most, threads)
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True)
    return int(out.stdout.strip())


def reset_peak() -> None:
    with open("/proc/self/clear_refs", "w", encoding="ascii") as refs:
        refs.write("5")


def resident(field: str) -> int:
    """A size from /proc/self/status, in bytes."""
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(f"no {field} in /proc/self/status")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("codes_dir")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    print(f"tarnlow {tarnlow.__version__}, Python {sys.version.split()[0]},"
          f" numpy {np.__version__}; load average at start {os.getloadavg()[0]:.1f}")
    print()
    print("| data | max_parents | families | scored | skipped by the bound | kept |"
          " 1 thread s | 8 threads s | score_many + rule, 1 thread s | 8 threads s |"
          " ratio (1 thread) | peak MiB |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for name, most in (("alarm", 3), ("hailfinder", 3), ("insurance", 3), ("alarm", 4)):
        path = os.path.join(args.codes_dir, f"{name}.codes")
        data = tarnlow.Dataset(load(path))
        one, cache = best_of(args.repeats, lambda: data.parent_sets(most, threads=1))
        eight, cache8 = best_of(args.repeats, lambda: data.parent_sets(most, threads=8))
        assert bits(cache8) == bits(cache)
        table = data._table
        count = len(table.levels)
        _, scored, skipped = _parent_sets.search(
            table, most, 1.0, 8, 0, count, _parent_sets.available_memory()
        )
        kept = sum(len(v) for v in cache.values())
        if most <= 3:
            many1, plain = best_of(1, lambda: by_score_many(data, most, 1))
            many8, plain8 = best_of(1, lambda: by_score_many(data, most, 8))
            assert bits(plain) == bits(cache) and bits(plain8) == bits(cache)
            many = f"{many1:.2f} | {many8:.2f} | {many1 / one:.1f}x"
        else:
            many = "- | - | -"
        memory = peak(path, most, 8) / 2**20
        print(f"| {name} | {most} | {scored + skipped} | {scored} | {skipped} | {kept} |"
              f" {one:.3f} | {eight:.3f} | {many} | {memory:.1f} |", flush=True)
    print()
    usage = resource.getrusage(resource.RUSAGE_SELF)
    print(f"(this process's own peak: {usage.ru_maxrss / 1024:.0f} MiB)")


if __name__ == "__main__":
    main()
