#!/usr/bin/env python3
"""Runs two builds of tarnlow_search_bench in turn and tables the results.

Each round runs the "before" binary and then the "after" one over every
case, once each (rounds alternate, so that both see the same load). The
table gives, per shape, the median time per call over the rounds of each
entry and the medians of the per-round ratios: findLogMargLik and the column
entry against the floor of the same round, the plain evaluation against
findLogMargLik (of each binary).

Usage: compare_search_shapes.py BEFORE AFTER [--rounds N] [--min-time S] [--filter REGEX]
(--filter: only the benchmarks whose names match, as --benchmark_filter)
"""

import argparse
import json
import statistics
import subprocess
import sys
from collections import defaultdict
from typing import Dict, List

Times = Dict[str, Dict[str, List[float]]]  # case -> entry -> ns per round


def run_once(binary: str, min_time: float, pattern: str, times: Times) -> None:
    out = subprocess.run(
        [binary, f"--benchmark_min_time={min_time}", "--benchmark_format=json",
         f"--benchmark_filter={pattern}"],
        check=True, capture_output=True, text=True).stdout
    for bench in json.loads(out)["benchmarks"]:
        entry, case = bench["name"].split("/")[:2]
        times[case][entry].append(float(bench["real_time"]))


def median_ratio(times: Dict[str, List[float]], top: str, bottom: str) -> float:
    return statistics.median(a / b for a, b in zip(times[top], times[bottom]))


def row(case: str, before: Dict[str, List[float]], after: Dict[str, List[float]]) -> str:
    def ns(t: Dict[str, List[float]], entry: str) -> str:
        return f"{statistics.median(t[entry]):,.0f}"

    cells = [
        case,
        ns(after, "floor"), ns(after, "plain"),
        ns(before, "findLogMargLik"), ns(after, "findLogMargLik"),
        ns(before, "columns_int8"), ns(after, "columns_int8"),
        ns(before, "columns_int32"), ns(after, "columns_int32"),
        f"{median_ratio(before, 'findLogMargLik', 'floor'):.2f}×",
        f"{median_ratio(after, 'findLogMargLik', 'floor'):.2f}×",
        f"{median_ratio(before, 'plain', 'findLogMargLik'):.2f}×",
        f"{median_ratio(after, 'plain', 'findLogMargLik'):.2f}×",
        f"{median_ratio(after, 'columns_int8', 'floor'):.2f}×",
        f"{median_ratio(after, 'columns_int32', 'floor'):.2f}×",
    ]
    return "| " + " | ".join(cells) + " |"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.05)
    parser.add_argument("--filter", default=".")
    args = parser.parse_args()
    before: Times = defaultdict(lambda: defaultdict(list))
    after: Times = defaultdict(lambda: defaultdict(list))
    for _ in range(args.rounds):
        run_once(args.before, args.min_time, args.filter, before)
        run_once(args.after, args.min_time, args.filter, after)
    print("| case | floor | plain | findLogMargLik before | after | int8 columns before | after"
          " | int32 columns before | after | findLogMargLik / floor before | after"
          " | plain / findLogMargLik before | after | int8 columns / floor"
          " | int32 columns / floor |")
    print("|" + " ---: |" * 15)
    for case in after:
        print(row(case, before[case], after[case]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
