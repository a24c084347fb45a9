"""Speed of tarnlow.pgmpy.BDeu against pgmpy's own BDeuScore, in pgmpy's
HillClimbSearch and per local score, on generated data with and without
missing values.

    PYTHON python/bench/pgmpy_search.py [--rows N] [--variables V] [--repeats R]

Run with the tarnlow package installed, by an interpreter that imports
pgmpy's dependencies (Debian's python3-networkx, python3-scipy,
python3-pandas, python3-statsmodels, python3-sklearn, python3-pyparsing,
python3-tqdm, python3-joblib). pgmpy itself comes from --pgmpy (a folder that
holds the extracted release) or is extracted from the project's peers folder
(../shared/peers beside the project root) into a temporary folder. For
pgmpy 0.1.25 and later give --pgmpy, with the peers' stubs/ on PYTHONPATH
for the one that imports torch; complete_samples_only is then "None", the
one rule those versions have.

The data are drawn from a random network: each variable has up to two
parents among the earlier ones and 2-4 states, its conditional
distributions drawn from a flat Dirichlet. With --missing F, a fraction F of
the values of every other variable is removed.

Each case first checks its results: the searches' models are the same arcs
(a free search, and one kept to the data's column order, which meets no
moves of equal gain), and the local scores agree within 1e-9 relative. Then
every timing is the median of --repeats runs, tarnlow's and pgmpy's in turn
within each repetition, each on a score object made afresh (pgmpy's search
keeps its own cache of local scores for one run; construction is timed with
the search).
"""

from __future__ import annotations

import argparse
import atexit
import importlib
import os
import pathlib
import shutil
import statistics
import sys
import tarfile
import tempfile
import time
from typing import Any, Callable, List, Optional, Sequence, Tuple

import numpy as np
import pandas as pd

import tarnlow

ROOT = pathlib.Path(__file__).resolve().parents[2]
PGMPY = "pgmpy-0.1.19"


def load_pgmpy(folder: Optional[str]) -> Any:
    if folder is None:
        archive = ROOT.parent / "shared" / "peers" / f"{PGMPY}.tar.gz"
        if not archive.is_file():
            sys.exit(f"{archive} is absent: give an extracted pgmpy release with --pgmpy")
        folder = tempfile.mkdtemp(prefix="pgmpy-bench-")
        atexit.register(shutil.rmtree, folder, ignore_errors=True)
        with tarfile.open(archive) as tar:
            tar.extractall(folder)
        folder = os.path.join(folder, PGMPY)
    sys.path.insert(0, folder)
    return importlib.import_module("pgmpy.estimators")


def random_network_data(
    rng: np.random.Generator, num_obs: int, num_vars: int, missing: float
) -> pd.DataFrame:
    levels = rng.integers(2, 5, size=num_vars)
    columns: List[np.ndarray] = []
    for v in range(num_vars):
        parents = sorted(rng.choice(v, size=min(v, int(rng.integers(0, 3))), replace=False))
        configs = np.zeros(num_obs, dtype=np.int64)
        for p in parents:
            configs = configs * levels[p] + columns[p]
        tables = rng.dirichlet(np.ones(levels[v]), size=int(np.prod(levels[parents])))
        cumulative = np.cumsum(tables, axis=1)[configs]
        draws = rng.random(num_obs)[:, None]
        columns.append(np.minimum((draws > cumulative).sum(axis=1), levels[v] - 1))
    frame = pd.DataFrame({f"v{v}": [f"s{x}" for x in c] for v, c in enumerate(columns)})
    for v in range(0, num_vars, 2):
        if missing > 0:
            name = f"v{v}"
            frame[name] = frame[name].where(rng.random(num_obs) >= missing)
    return frame


def median_times(calls: Sequence[Callable[[], Any]], repeats: int) -> List[float]:
    samples: List[List[float]] = [[] for _ in calls]
    for _ in range(repeats):
        for i, call in enumerate(calls):
            start = time.perf_counter()
            call()
            samples[i].append(time.perf_counter() - start)
    return [statistics.median(s) for s in samples]


def rule_keyword(rule: Optional[bool]) -> dict:
    """complete_samples_only for the pgmpy that takes it; None for one that
    takes none (0.1.25 and later, which always drop only a family's rows
    with a missing value)."""
    return {} if rule is None else {"complete_samples_only": rule}


def search(estimators: Any, score: Any, frame: pd.DataFrame, ordered: bool, ess: float,
           rule: Optional[bool]) -> Any:
    names = list(frame.columns)
    black_list = [(b, a) for i, a in enumerate(names) for b in names[i + 1:]] if ordered else None
    scoring = score(frame, equivalent_sample_size=ess, **rule_keyword(rule))
    return estimators.HillClimbSearch(frame).estimate(
        scoring_method=scoring, black_list=black_list, show_progress=False
    )


def local_scores(score: Any, frame: pd.DataFrame, families: Sequence[Tuple[str, List[str]]],
                 ess: float, rule: Optional[bool]) -> List[float]:
    scoring = score(frame, equivalent_sample_size=ess, **rule_keyword(rule))
    return [scoring.local_score(child, parents) for child, parents in families]


def random_families(rng: np.random.Generator, names: Sequence[str],
                    count: int) -> List[Tuple[str, List[str]]]:
    families = []
    for _ in range(count):
        family = [names[i] for i in rng.permutation(len(names))[: int(rng.integers(1, 5))]]
        families.append((family[0], family[1:]))
    return families


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pgmpy", help="a folder holding the extracted pgmpy release")
    parser.add_argument("--rows", type=int, default=20000)
    parser.add_argument("--variables", type=int, default=8)
    parser.add_argument("--families", type=int, default=200)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--ess", type=float, default=10.0)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    estimators = load_pgmpy(args.pgmpy)
    import pgmpy

    from tarnlow.pgmpy import _COMPLETE_KEYWORD, BDeu

    print(f"tarnlow {tarnlow.__version__}, pgmpy {pgmpy.__version__}, pandas {pd.__version__},"
          f" Python {sys.version.split()[0]}; load average at start {os.getloadavg()[0]:.1f}")
    print(f"{args.rows} rows x {args.variables} variables from a random network, ess {args.ess};"
          f" medians of {args.repeats} runs, seconds")
    print("\n| data | complete_samples_only | run | tarnlow | pgmpy | speed-up | same result |")
    print("|---|---|---|---|---|---|---|")
    for missing in (0.0, 0.05):
        rng = np.random.default_rng(args.seed)
        frame = random_network_data(rng, args.rows, args.variables, missing)
        families = random_families(rng, list(frame.columns), args.families)
        label = "complete" if missing == 0 else f"{missing:.0%} missing in every other variable"
        rules: Tuple[Optional[bool], ...] = (None,)
        if _COMPLETE_KEYWORD:
            rules = (True,) if missing == 0 else (True, False)
        for rule in rules:
            judge = estimators.BDeuScore(frame, equivalent_sample_size=args.ess,
                                         **rule_keyword(rule))

            def same_model(a: Any, b: Any) -> str:
                if sorted(a.edges()) == sorted(b.edges()):
                    return "yes"
                # Moves of equal gain are taken by the last bits of the
                # scores and the order of a set, which varies between runs.
                return (f"no: {len(a.edges())} and {len(b.edges())} arcs, scores"
                        f" {judge.score(a):.4f} and {judge.score(b):.4f}")

            def same_scores(a: Any, b: Any) -> str:
                return "yes" if np.allclose(a, b, rtol=1e-9, atol=0) else "NO"

            runs: List[Tuple[str, Callable[[Any], Any], Callable[[Any, Any], str]]] = [
                ("search", lambda s: search(estimators, s, frame, False, args.ess, rule),
                 same_model),
                ("search in column order", lambda s: search(estimators, s, frame, True, args.ess,
                                                            rule), same_model),
                (f"{args.families} local scores",
                 lambda s: local_scores(s, frame, families, args.ess, rule), same_scores),
            ]
            for name, run, same in runs:
                agree = same(run(BDeu), run(estimators.BDeuScore))
                if agree != "yes" and name != "search":
                    sys.exit(f"{label}, {rule}, {name}: not pgmpy's result ({agree})")
                mine, pgmpys = median_times([lambda: run(BDeu),
                                             lambda: run(estimators.BDeuScore)], args.repeats)
                print(f"| {label} | {rule} | {name} | {mine:.3f} | {pgmpys:.3f} |"
                      f" {pgmpys / mine:.1f}x | {agree} |")
    print(f"\nload average at end {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
