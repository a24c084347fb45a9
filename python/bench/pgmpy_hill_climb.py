"""Speed and score of tarnlow.pgmpy.HillClimbSearch (the native search)
against pgmpy's own HillClimbSearch through tarnlow.pgmpy.BDeu, on data
drawn from an alarm-like random network.

    PYTHON python/bench/pgmpy_hill_climb.py [--rows N] [--variables V] [--repeats R]
        [--pgmpy FOLDER] [--own-score]

The interpreter and pgmpy as for pgmpy_search.py beside this script. With
--own-score, pgmpy's search is also timed with its own BDeuScore (slow).

The network: each variable has 2 to 4 states and up to 3 parents among the
earlier ones, its conditional distributions drawn from Dirichlet(0.4).
Every search takes pgmpy's defaults (tabu_length 100, epsilon 1e-4) and
BDeu with equivalent sample size 10; the native one also with
tabu_length 0 (plain hill climbing). Timings are medians of --repeats runs,
taken in turn within each repetition, each with its score object made
afresh; the BDeu score of each network found is printed with it.
"""

from __future__ import annotations

import argparse
import os
import statistics
import sys
import time
from typing import Any, Callable, Dict, List

import numpy as np
import pandas as pd

import tarnlow
from pgmpy_search import load_pgmpy


def alarm_like(rng: np.random.Generator, num_obs: int, num_vars: int) -> pd.DataFrame:
    columns: List[np.ndarray] = []
    levels = rng.integers(2, 5, num_vars)
    for v in range(num_vars):
        parents = rng.permutation(v)[: rng.integers(0, min(v, 3) + 1)]
        configs = np.zeros(num_obs, dtype=np.int64)
        for p in parents:
            configs = configs * levels[p] + columns[p]
        tables = rng.dirichlet(np.full(levels[v], 0.4), size=int(np.prod(levels[parents])))
        draws = rng.random(num_obs)[:, None] > np.cumsum(tables[configs], axis=1)
        columns.append(np.minimum(draws.sum(axis=1), levels[v] - 1))
    return pd.DataFrame({f"v{v}": [f"s{x}" for x in c] for v, c in enumerate(columns)})


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pgmpy", help="a folder holding the extracted pgmpy release")
    parser.add_argument("--rows", type=int, default=20000)
    parser.add_argument("--variables", type=int, default=37)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--own-score", action="store_true")
    args = parser.parse_args()
    estimators = load_pgmpy(args.pgmpy)
    import pgmpy

    import tarnlow.pgmpy as adapters

    frame = alarm_like(np.random.default_rng(args.seed), args.rows, args.variables)
    runs: Dict[str, Callable[[], Any]] = {
        "tarnlow.pgmpy.HillClimbSearch": lambda: adapters.HillClimbSearch(frame).estimate(
            scoring_method=adapters.BDeu(frame), show_progress=False),
        "tarnlow.pgmpy.HillClimbSearch, tabu_length=0":
            lambda: adapters.HillClimbSearch(frame).estimate(
                scoring_method=adapters.BDeu(frame), tabu_length=0, show_progress=False),
        "pgmpy's HillClimbSearch, tarnlow.pgmpy.BDeu":
            lambda: estimators.HillClimbSearch(frame).estimate(
                scoring_method=adapters.BDeu(frame), show_progress=False),
    }
    if args.own_score:
        runs["pgmpy's HillClimbSearch, pgmpy's BDeuScore"] = (
            lambda: estimators.HillClimbSearch(frame).estimate(
                scoring_method=estimators.BDeuScore(frame), show_progress=False))
    judge = adapters.BDeu(frame)
    models = {name: run() for name, run in runs.items()}
    samples: Dict[str, List[float]] = {name: [] for name in runs}
    for _ in range(args.repeats):
        for name, run in runs.items():
            start = time.perf_counter()
            run()
            samples[name].append(time.perf_counter() - start)
    print(f"tarnlow {tarnlow.__version__}, pgmpy {pgmpy.__version__}, pandas {pd.__version__},"
          f" Python {sys.version.split()[0]}; load average {os.getloadavg()[0]:.1f}")
    print(f"alarm-like: {args.rows} rows x {args.variables} variables, seed {args.seed};"
          f" medians of {args.repeats} runs\n")
    print("| search | seconds | arcs | BDeu (ess 10) |")
    print("|---|--:|--:|--:|")
    for name in runs:
        model = models[name]
        print(f"| {name} | {statistics.median(samples[name]):.3f} | {len(model.edges())} |"
              f" {judge.score(model):.4f} |")


if __name__ == "__main__":
    main()
