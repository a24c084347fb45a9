#!/usr/bin/env python3
"""Tables the cost per family of the local scores besides BDeu against
BDeu's, from one or more builds of tarnlow_search_bench.

Each round runs every binary in turn over the shapes (so that all see the
same load); per binary, round and shape, each score's time per call is
divided by that of BDeu from the same 1-byte columns (columns_int8), and
the table gives the median of those ratios over the rounds, with the
median BDeu time.

Usage: local_scores_cost.py BINARY [BINARY ...] [--rounds N] [--min-time S]
       [--filter REGEX]   (default: the shapes of 3^9 ... 3^12 cells)
"""

import argparse
import json
import statistics
import subprocess
from collections import defaultdict
from typing import Dict, List

SCORES = ("bic_int8", "k2_int8", "bds_int8")
BASE = "columns_int8"


def run_once(binary: str, min_time: float, shapes: str) -> Dict[str, Dict[str, float]]:
    pattern = f"({'|'.join((BASE,) + SCORES)})/{shapes}"
    out = subprocess.run(
        [binary, f"--benchmark_min_time={min_time}", "--benchmark_format=json",
         f"--benchmark_filter={pattern}"],
        check=True, capture_output=True, text=True).stdout
    times: Dict[str, Dict[str, float]] = defaultdict(dict)
    for bench in json.loads(out)["benchmarks"]:
        entry, case = bench["name"].split("/")[:2]
        times[case][entry] = float(bench["real_time"])
    return times


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("binaries", nargs="+")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.05)
    parser.add_argument("--filter", default="n100000_v(9|10|11|12)_r3")
    args = parser.parse_args()
    ratios: Dict[str, Dict[str, Dict[str, List[float]]]] = {
        b: defaultdict(lambda: defaultdict(list)) for b in args.binaries}
    for _ in range(args.rounds):
        for binary in args.binaries:
            for case, entries in run_once(binary, args.min_time, args.filter).items():
                ratios[binary][case][BASE].append(entries[BASE])
                for score in SCORES:
                    ratios[binary][case][score].append(entries[score] / entries[BASE])
    print("| build | case | BDeu (ns) | " + " | ".join(s.split("_")[0] for s in SCORES) + " |")
    print("| --- | ---: | ---: | " + " | ".join("---:" for _ in SCORES) + " |")
    for binary in args.binaries:
        for case in sorted(ratios[binary], key=lambda c: int(c.split("_v")[1].split("_")[0])):
            row = ratios[binary][case]
            cells = [f"{statistics.median(row[s]):.2f}x" for s in SCORES]
            print(f"| {binary} | {case} | {statistics.median(row[BASE]):,.0f} | "
                  + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
