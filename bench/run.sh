#!/usr/bin/env bash
# Builds the benchmark in Release, runs the grid and the sweep, and renders
# the results: the tables into bench/README.md, a summary into README.md
# (each between the bench markers) and the plot bench/results.png. The raw
# JSON stays in the build directory.
#
# Usage: bench/run.sh [--huge-baseline] [benchmark flags...]
#   --huge-baseline  run the baseline once on the cases above 2^24 cells
#                    (gigabytes, tens of seconds) instead of estimating it
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-bench"
# The benchmark alone: no GoogleTest needed here.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNLOW_BUILD_BENCHMARKS=ON \
  -DBUILD_TESTING=OFF -DTARNLOW_BUILD_EXAMPLES=OFF
cmake --build "$build" -j4 --target tarnlow_bench

json="$build/results.json"
"$build/bench/tarnlow_bench" --benchmark_repetitions=11 --benchmark_min_time=0.2 \
  --benchmark_out="$json" --benchmark_out_format=json "$@"

command="bench/run.sh"
[ $# -gt 0 ] && command+=" $*"
grid="$build/grid.dat" sweep="$build/sweep.dat"
/usr/bin/python3 bench/render.py "$json" bench/README.md README.md "$grid" "$sweep" "$command"
# A series with no points (no estimated baseline) is only a warning.
gnuplot -e "grid='$grid'; sweep='$sweep'; out='bench/results.png'" bench/plot.gp 2>&1 |
  { grep -v "no valid points" || true; } >&2
echo "wrote bench/README.md, bench/results.png and the README summary; raw results in $json"
