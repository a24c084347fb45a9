"""Speed of the Python package against the library it calls.

    /usr/bin/python3 python/bench/bench.py [--old OLD_MODULE.py] [--repeats N]

Run with the package installed (or PYTHONPATH and TARNLOW_LIBRARY pointing at
a source checkout and a built library). Every timing is the median of
`--repeats` batches, the cases of a table measured in turn within each
repetition so that a change in the machine's load reaches all of them.
Results are checked before they are timed.

- Per call: the library's own time for a family (a call on a prepared
  buffer, less the same call with a NULL result address, which the library
  returns from at once: the cost of ctypes alone), against Dataset.score,
  and against `score_family` of an older single-file module given by --old.
- Gathering: the Python time of Dataset.score above the library's, per
  gathered code, against a contiguous copy of as many codes (memory speed).
- score_many: families per second on threads and on a Dask LocalCluster of
  two worker processes, all checked bit for bit against one thread.
"""

from __future__ import annotations

import argparse
import ctypes
import importlib.util
import os
import statistics
import sys
import time

import numpy as np

import tarnlow
from tarnlow import _native


def median_time(calls, number, repeats):
    """Median seconds per call of each callable, measured in turn."""
    samples = [[] for _ in calls]
    for _ in range(repeats):
        for i, call in enumerate(calls):
            start = time.perf_counter()
            for _ in range(number):
                call()
            samples[i].append((time.perf_counter() - start) / number)
    return [statistics.median(s) for s in samples]


def random_data(rng, num_obs, num_vars, max_levels):
    levels = rng.integers(2, max_levels + 1, size=num_vars)
    return rng.integers(0, levels, size=(num_obs, num_vars)), levels


def per_call(args, old, rng, num_obs, num_vars, family, number):
    codes, levels = random_data(rng, num_obs, num_vars, 4)
    data = tarnlow.Dataset(codes, levels=levels)
    child, parents = family[-1], family[:-1]
    prepared = np.ascontiguousarray(codes[:, family], dtype=np.int32)
    fam_levels = np.ascontiguousarray(levels[family], dtype=np.int32)
    sizes = (ctypes.c_int32 * 2)(num_obs, len(family))
    slots = (ctypes.c_double * 2)(1.0, 0.0)
    base = (prepared.ctypes.data, ctypes.addressof(sizes), ctypes.addressof(sizes) + 4,
            fam_levels.ctypes.data, ctypes.addressof(slots))
    call = _native.find_log_marg_lik
    call(*base, ctypes.addressof(slots) + 8)
    expected = slots[1]
    assert data.score(child, parents) == expected
    cases = [
        ("ctypes alone (NULL result)", lambda: call(*base, None)),
        ("library call on a prepared buffer", lambda: call(*base, ctypes.addressof(slots) + 8)),
        ("Dataset.score", lambda: data.score(child, parents)),
    ]
    if old is not None:
        rows = np.ascontiguousarray(codes, dtype=np.int32)
        assert old.score_family(rows, child, parents, num_levels=levels) == expected
        cases.append(("old score_family", lambda: old.score_family(rows, child, parents, num_levels=levels)))
        cases.append(("old find_log_marg_lik on the gathered family",
                      lambda: old.find_log_marg_lik(prepared, fam_levels)))
    times = median_time([c for _, c in cases], number, args.repeats)
    own = times[1] - times[0]
    print(f"\n{num_obs} x {num_vars}, family of {len(family)} columns; median of {args.repeats} x {number} calls")
    print("| | us per call | us above the library's own time |")
    print("|---|---|---|")
    for (name, _), t in zip(cases, times):
        print(f"| {name} | {t * 1e6:.2f} | {(t - own) * 1e6:.2f} |" if name not in cases[0][0] else
              f"| {name} | {t * 1e6:.2f} | |")
    print(f"| the library's own time | {own * 1e6:.2f} | |")
    return data, times, own


def gathering(args, data, times, own, num_obs, width):
    codes = num_obs * width
    source = np.zeros(codes, dtype=np.int32)
    target = np.empty_like(source)
    (copy,) = median_time([lambda: np.copyto(target, source)], 200, args.repeats)
    glue = times[2] - own
    print("\n| gathering a family | ns per gathered code |")
    print("|---|---|")
    print(f"| Dataset.score's Python time above the library's ({width} columns of {num_obs}) | {glue / codes * 1e9:.3f} |")
    print(f"| contiguous copy of as many int32 codes (memory speed) | {copy / codes * 1e9:.3f} |")


def families_of(rng, num_vars, count, max_parents):
    families = []
    for _ in range(count):
        picked = rng.permutation(num_vars)[: 1 + rng.integers(0, max_parents + 1)].tolist()
        families.append((picked[0], picked[1:]))
    return families


def many(args, rng):
    codes, levels = random_data(rng, 20000, 37, 4)
    data = tarnlow.Dataset(codes, levels=levels)
    families = families_of(rng, 37, args.families, 4)
    cores = tarnlow._dataset.usable_cores()
    reference = data.score_many(families, threads=1)
    counts = sorted({1, 2, 4, min(cores, 8)})
    rates = {}
    for _ in range(args.many_repeats):
        for threads in counts:
            start = time.perf_counter()
            scores = data.score_many(families, threads=threads)
            rates.setdefault(threads, []).append(len(families) / (time.perf_counter() - start))
            assert np.array_equal(scores.view(np.int64), reference.view(np.int64))
    print(f"\nscore_many, {len(families)} random families of 0-4 parents, 20000 x 37;"
          f" {cores} usable cores; median of {args.many_repeats} runs")
    print("| threads | families per second | x one thread |")
    print("|---|---|---|")
    one = statistics.median(rates[1])
    for threads in counts:
        rate = statistics.median(rates[threads])
        print(f"| {threads} | {rate:,.0f} | {rate / one:.2f} |")
    if args.no_dask:
        return
    import distributed

    for per_worker in (1, min(4, max(1, cores // 2))):
        with distributed.LocalCluster(n_workers=2, threads_per_worker=per_worker, processes=True,
                                      dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            data.score_many(families[:10], client=client)  # workers import tarnlow
            runs = []
            for _ in range(args.many_repeats):
                start = time.perf_counter()
                scores = data.score_many(families, client=client)
                runs.append(len(families) / (time.perf_counter() - start))
                assert np.array_equal(scores.view(np.int64), reference.view(np.int64))
            print(f"| Dask LocalCluster, 2 processes x {per_worker} threads (scatter included)"
                  f" | {statistics.median(runs):,.0f} | {statistics.median(runs) / one:.2f} |")


def load_old(path):
    spec = importlib.util.spec_from_file_location("tarnlow_old", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    os.environ.setdefault("TARNLOW_LIBRARY", tarnlow.library_path())
    return module


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--old", help="an older single-file module with score_family, for comparison")
    parser.add_argument("--repeats", type=int, default=21)
    parser.add_argument("--families", type=int, default=10000)
    parser.add_argument("--many-repeats", type=int, default=3)
    parser.add_argument("--no-dask", action="store_true")
    args = parser.parse_args()
    old = load_old(args.old) if args.old else None
    print(f"tarnlow {tarnlow.__version__}, {tarnlow.library_path()}, Python {sys.version.split()[0]},"
          f" numpy {np.__version__}; load average at start {os.getloadavg()[0]:.1f}")
    rng = np.random.default_rng(2024)
    per_call(args, old, rng, 1000, 3, [1, 2, 0], 2000)
    data, times, own = per_call(args, old, rng, 20000, 37, [3, 7, 11, 20, 30], 20)
    gathering(args, data, times, own, 20000, 5)
    many(args, rng)
    print(f"\nload average at end {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
