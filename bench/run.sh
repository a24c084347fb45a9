#!/usr/bin/env bash
# Builds the benchmark in Release, runs the whole grid, and renders the
# results: bench/results.json (raw), bench/results.md, bench/results.png and
# the table in README.md between the bench markers.
#
# Usage: bench/run.sh [--huge-baseline] [benchmark flags...]
#   --huge-baseline  run the baseline once on the 2^30-cell case (6 GiB,
#                    tens of seconds) instead of estimating it
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
# The benchmark alone: no GoogleTest needed here.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNLOW_BUILD_BENCHMARKS=ON \
  -DBUILD_TESTING=OFF -DTARNLOW_BUILD_EXAMPLES=OFF
cmake --build "$build" -j8 --target tarnlow_bench

json="$build/results.json"
"$build/bench/tarnlow_bench" --benchmark_repetitions=11 --benchmark_min_time=0.2 \
  --benchmark_out="$json" --benchmark_out_format=json "$@"

command="bench/run.sh"
[ $# -gt 0 ] && command+=" $*"
data="$build/results.dat"
/usr/bin/python3 bench/render.py "$json" bench/results.md "$data" README.md "$command"
# A series with no points (no estimated baseline) is only a warning.
gnuplot -e "data='$data'; out='bench/results.png'" bench/plot.gp 2>&1 |
  { grep -v "no valid points" || true; } >&2
cp "$json" bench/results.json
echo "wrote bench/results.md, bench/results.png, bench/results.json and the README table"
