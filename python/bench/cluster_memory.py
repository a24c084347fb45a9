"""Memory of each worker of a Dask cluster building a parent-set cache.

    /usr/bin/python3 python/bench/cluster_memory.py [--columns N] [--workers W]

Run with the package and distributed installed. Random codes (3 levels,
10,000 rows, a fixed seed) of N columns: the cache at max_parents 3 on 8
threads, then on a LocalCluster of W processes of 2 threads, checked
equal; for each worker, its peak resident size (VmHWM) before and after
the call: each holds the data, the records of its own children and the
kept sets of those alone.
"""

from __future__ import annotations

import argparse
import time
from typing import Any

import numpy as np
import pandas as pd


def peak_mib() -> float:
    """This process's peak resident size, in MiB (Linux)."""
    with open("/proc/self/status") as status:
        return [int(line.split()[1]) / 1024 for line in status if line.startswith("VmHWM")][0]


def main() -> None:
    import distributed

    import tarnlow

    parser = argparse.ArgumentParser()
    parser.add_argument("--columns", type=int, default=120)
    parser.add_argument("--workers", type=int, default=4)
    options = parser.parse_args()
    rng = np.random.default_rng(3)
    frame = pd.DataFrame(
        {f"v{i}": pd.Categorical(rng.integers(0, 3, 10000)) for i in range(options.columns)}
    )
    data = tarnlow.Dataset(frame)
    start = time.perf_counter()
    local = data.parent_sets(max_parents=3, threads=8)
    print(f"{options.columns} columns, 8 threads: {time.perf_counter() - start:.1f} s")
    with distributed.LocalCluster(
        n_workers=options.workers, threads_per_worker=2, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        before: Any = client.run(peak_mib)
        start = time.perf_counter()
        remote = data.parent_sets(max_parents=3, client=client)
        seconds = time.perf_counter() - start
        after: Any = client.run(peak_mib)
    print(f"{options.workers} workers: {seconds:.1f} s, the same cache: {remote == local}")
    for address in sorted(after):
        print(f"  worker peak {before[address]:.0f} MiB before, {after[address]:.0f} MiB after")


if __name__ == "__main__":
    main()
