"""Speed of the Python package against the column entry that it calls.

    /usr/bin/python3 python/bench/bench.py [--repeats N] [--families N] [--no-dask]
        [--no-per-call] [--no-processes] [--baseline DIR]

Run with the package installed. Every timing is the median of `--repeats`
batches, the cases of a table measured in turn within each repetition so
that a change in the machine's load reaches all of them. Results are checked
before they are timed.

- Per call: on 100 x 37 and 20,000 x 37 data of 2-4 levels, families of 1-5 columns, the
  column entry's own time (the same family scored many times in one native
  call, without the interpreter) against Dataset.score on NumPy codes and on
  a DataFrame of categoricals: the difference is the package's cost a call.
- score_many: families per second on 1, 2, 4 and 8 threads for a batch of
  search-shape families (1-5 columns), checked bit for bit against one
  thread; and on a Dask LocalCluster of two worker processes, the first call
  (which scatters the codes) apart from the next ones (which do not). The
  speed-up is given twice: the ratio of the medians, and the median of the
  ratios within each repetition (the runs of one repetition follow each
  other closely, so that a change in the machine's speed between
  repetitions cancels in the second).
- Processes: right after score_many's repetitions, the same batch on one
  thread in each of 8 processes running at once (started together, 3
  batches each, the medians of the processes summed), against one process
  alone, the two in turn in each repetition: the speed-up that the machine
  gives 8 threads that share nothing, a ceiling for score_many on 8 threads
  under about the same load.
- With --baseline DIR (the installed package directory of another build,
  loaded as tarnlow_baseline), score_many of that build is timed in the same
  repetitions, each batch beside the same batch of this one, for a
  before/after comparison in one run.
"""

from __future__ import annotations

import argparse
import importlib.util
import os
import resource
import statistics
import sys
import time
from typing import Callable, List, Sequence, Tuple

import numpy as np

import tarnlow


def median_time(calls: Sequence[Callable[[], object]], number: int, repeats: int) -> List[float]:
    """Median seconds per call of each callable, measured in turn."""
    samples: List[List[float]] = [[] for _ in calls]
    for _ in range(repeats):
        for i, call in enumerate(calls):
            start = time.perf_counter()
            for _ in range(number):
                call()
            samples[i].append((time.perf_counter() - start) / number)
    return [statistics.median(s) for s in samples]


def sample_times(
    calls: Sequence[Tuple[Callable[[], object], int]], repeats: int
) -> List[List[float]]:
    """Seconds per call of each (callable, calls a batch), one batch of each
    in turn per repetition."""
    samples: List[List[float]] = [[] for _ in calls]
    for _ in range(repeats):
        for i, (call, number) in enumerate(calls):
            start = time.perf_counter()
            for _ in range(number):
                call()
            samples[i].append((time.perf_counter() - start) / number)
    return samples


def cpu_seconds() -> float:
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def search_data(rng: np.random.Generator, num_obs: int, num_vars: int) -> Tuple[np.ndarray, list]:
    levels = rng.integers(2, 5, size=num_vars)
    return rng.integers(0, levels, size=(num_obs, num_vars)), levels.tolist()


def search_families(rng: np.random.Generator, num_vars: int, count: int) -> list:
    families = []
    for _ in range(count):
        picked = rng.permutation(num_vars)[: rng.integers(1, 6)].tolist()
        families.append((picked[0], picked[1:]))
    return families


def per_call(args: argparse.Namespace, rng: np.random.Generator, num_obs: int) -> None:
    import pandas as pd

    codes, levels = search_data(rng, num_obs, 37)
    array = tarnlow.Dataset(codes, levels=levels)
    names = [f"v{v}" for v in range(37)]
    frame = pd.DataFrame(
        {n: pd.Categorical.from_codes(codes[:, v], range(levels[v])) for v, n in enumerate(names)}
    )
    labelled = tarnlow.Dataset(frame)
    print(f"\nPer call, {num_obs} x 37 (levels 2-4); {args.repeats} x {args.number} calls")
    print("Medians; 'above' is the median of the paired differences.\n")
    print("| family | column entry, us | Dataset.score (NumPy), us | above | "
          "Dataset.score (DataFrame), us | above |")
    print("|---|---|---|---|---|---|")
    for width in range(1, 6):
        family = rng.permutation(37)[:width].tolist()
        child, parents = family[-1], family[:-1]
        child_name, parent_names = names[child], [names[p] for p in parents]
        positions = np.array(family, dtype=np.int32)
        table = array._table.native  # the benchmark reaches past the public API
        expected = table.repeat_score(positions, 1.0, 1)
        assert array.score(child, parents) == expected == labelled.score(child_name, parent_names)
        number = args.number
        # Paired within each repetition: the load changes between them.
        samples = sample_times(
            [
                (lambda: table.repeat_score(positions, 1.0, number), 1),
                (lambda: array.score(child, parents), number),
                (lambda: labelled.score(child_name, parent_names), number),
            ],
            args.repeats,
        )
        own_runs = [t / number for t in samples[0]]
        own = statistics.median(own_runs)
        plain = statistics.median(samples[1])
        named = statistics.median(samples[2])
        above_plain = statistics.median(a - b for a, b in zip(samples[1], own_runs))
        above_named = statistics.median(a - b for a, b in zip(samples[2], own_runs))
        print(f"| {width} columns | {own * 1e6:.2f} | {plain * 1e6:.2f} | {above_plain * 1e6:.2f}"
              f" | {named * 1e6:.2f} | {above_named * 1e6:.2f} |")


def baseline_package(directory: str) -> object:
    """The package installed in `directory`, imported as tarnlow_baseline."""
    spec = importlib.util.spec_from_file_location(
        "tarnlow_baseline", os.path.join(directory, "__init__.py"),
        submodule_search_locations=[directory])
    assert spec is not None and spec.loader is not None, directory
    module = importlib.util.module_from_spec(spec)
    sys.modules["tarnlow_baseline"] = module
    spec.loader.exec_module(module)
    return module


def many(args: argparse.Namespace, rng: np.random.Generator) -> None:
    codes, levels = search_data(rng, 20000, 37)
    builds = [("", tarnlow)]
    if args.baseline:
        builds.insert(0, ("baseline ", baseline_package(args.baseline)))
    datasets = [(name, package.Dataset(codes, levels=levels)) for name, package in builds]
    data = datasets[-1][1]
    families = search_families(rng, 37, args.families)
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    reference = data.score_many(families, threads=1)
    counts = [1, 2, 4, 8]
    rates: dict = {}
    cpu: dict = {}
    for _ in range(args.many_repeats):
        for threads in counts:
            for name, dataset in datasets:
                used = cpu_seconds()
                start = time.perf_counter()
                scores = dataset.score_many(families, threads=threads)
                rate = len(families) / (time.perf_counter() - start)
                rates.setdefault((name, threads), []).append(rate)
                cpu.setdefault((name, threads), []).append(cpu_seconds() - used)
                assert np.array_equal(scores.view(np.int64), reference.view(np.int64))
    print(f"\nscore_many, {len(families)} search-shape families (1-5 columns), 20000 x 37;"
          f" {cores} usable cores; median of {args.many_repeats} runs")
    print("CPU seconds: the process's user and system time for the batch; where cores are")
    print("idle, the speed-up is close to threads x (CPU seconds of 1 thread / of n).\n")
    print("| threads | families per second | x one thread | x one thread, paired | CPU seconds |")
    print("|---|---|---|---|---|")
    for name, _ in datasets:
        one = statistics.median(rates[(name, 1)])
        for threads in counts:
            runs = rates[(name, threads)]
            rate = statistics.median(runs)
            paired = statistics.median(r / o for r, o in zip(runs, rates[(name, 1)]))
            used = statistics.median(cpu[(name, threads)])
            print(f"| {name}{threads} | {rate:,.0f} | {rate / one:.2f} | {paired:.2f} |"
                  f" {used:.2f} |")
    if not args.no_processes:
        # Apart from the threads' repetitions, which it would slow by more
        # than the pool's idle workers wait before they end.
        for _ in range(args.many_repeats):
            for count in (1, 8):
                rates.setdefault(("processes", count), []).append(
                    processes_rate(codes, levels, families, count))
        runs = rates[("processes", 8)]
        alone = rates[("processes", 1)]
        rate = statistics.median(runs)
        paired = statistics.median(r / o for r, o in zip(runs, alone))
        print(f"| 8 processes of 1 thread each, at once | {rate:,.0f} |"
              f" {rate / statistics.median(alone):.2f} | {paired:.2f} | |")
    one = statistics.median(rates[("", 1)])
    if args.no_dask:
        return
    import distributed

    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        client.run(lambda: __import__("tarnlow"))
        fresh = tarnlow.Dataset(codes, levels=levels)
        start = time.perf_counter()
        assert np.array_equal(fresh.score_many(families, client=client), reference)
        first = time.perf_counter() - start
        runs = []
        for _ in range(args.many_repeats):
            start = time.perf_counter()
            scores = fresh.score_many(families, client=client)
            runs.append(time.perf_counter() - start)
            assert np.array_equal(scores.view(np.int64), reference.view(np.int64))
        later = statistics.median(runs)
        print(f"| Dask LocalCluster, 2 processes x 2 threads, first call (scatters) |"
              f" {len(families) / first:,.0f} | {len(families) / first / one:.2f} | | |")
        print(f"| Dask LocalCluster, 2 processes x 2 threads, later calls |"
              f" {len(families) / later:,.0f} | {len(families) / later / one:.2f} | | |")


def solo(codes: np.ndarray, levels: list, families: list, batches: int, start: object,
         out: object) -> None:
    """One process's families per second on one thread, once all start."""
    data = tarnlow.Dataset(codes, levels=levels)
    data.score_many(families[:100], threads=1)
    start.wait()  # type: ignore[attr-defined]
    rates = []
    for _ in range(batches):
        began = time.perf_counter()
        data.score_many(families, threads=1)
        rates.append(len(families) / (time.perf_counter() - began))
    out.put(statistics.median(rates))  # type: ignore[attr-defined]


def processes_rate(codes: np.ndarray, levels: list, families: list, count: int) -> float:
    """Families per second of `count` processes scoring on one thread each
    at once: the sum of their medians."""
    import multiprocessing

    context = multiprocessing.get_context("spawn")
    start, out = context.Barrier(count), context.Queue()
    workers = [context.Process(target=solo, args=(codes, levels, families, 3, start, out))
               for _ in range(count)]
    for worker in workers:
        worker.start()
    rate = sum(out.get() for _ in workers)
    for worker in workers:
        worker.join()
    return rate


def main() -> None:
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--repeats", type=int, default=21)
    parser.add_argument("--number", type=int, default=200, help="calls per timed batch")
    parser.add_argument("--families", type=int, default=10000)
    parser.add_argument("--many-repeats", type=int, default=5)
    parser.add_argument("--no-dask", action="store_true")
    parser.add_argument("--no-per-call", action="store_true", help="score_many only")
    parser.add_argument("--no-processes", action="store_true",
                        help="without the ceiling of 8 processes of one thread each")
    parser.add_argument("--baseline", metavar="DIR",
                        help="another build's installed package directory, timed beside this one")
    args = parser.parse_args()
    print(f"tarnlow {tarnlow.__version__}, Python {sys.version.split()[0]},"
          f" numpy {np.__version__}; load average at start {os.getloadavg()[0]:.1f}")
    rng = np.random.default_rng(2024)
    # Few rows show the package's own cost apart from the machine's noise.
    if not args.no_per_call:
        per_call(args, rng, 100)
        per_call(args, rng, 20000)
    many(args, rng)
    print(f"\nload average at end {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
