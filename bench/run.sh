#!/usr/bin/env bash
# Builds the benchmark in Release, runs the grid and the sweep, and renders
# the results. A full run writes the committed results: the tables into
# bench/README.md, a summary into README.md (each between the bench markers)
# and the plot bench/results.png. A run with --benchmark_filter measures only
# part of the grid: it renders copies of those files in build-bench/report
# and leaves the committed ones as they are. The raw JSON stays in the build
# directory.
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

full=true
for argument in "$@"; do
  case $argument in --benchmark_filter*) full=false ;; esac
done
if $full; then
  out=.
else
  out="$build/report"
  mkdir -p "$out/bench"
  cp README.md "$out/README.md"
  cp bench/README.md "$out/bench/README.md"
fi

json="$build/results.json"
"$build/bench/tarnlow_bench" --benchmark_repetitions=11 --benchmark_min_time=0.2 \
  --benchmark_out="$json" --benchmark_out_format=json "$@"

command="bench/run.sh"
[ $# -gt 0 ] && command+=" $*"
grid="$build/grid.dat" sweep="$build/sweep.dat"
/usr/bin/python3 bench/render.py "$json" "$out/bench/README.md" "$out/README.md" "$grid" "$sweep" \
  "$command"
# A series with no points (no estimated baseline) is only a warning. A
# filtered run may leave a whole panel without points, which gnuplot
# refuses: its tables stand without the plot. A full run needs the plot.
plot() {
  gnuplot -e "grid='$grid'; sweep='$sweep'; out='$out/bench/results.png'" bench/plot.gp 2>&1 |
    { grep -v "no valid points" || true; } >&2
}
if $full; then
  plot
  echo "wrote bench/README.md, bench/results.png and the README summary; raw results in $json"
elif plot; then
  echo "a filtered run: wrote $out/bench/README.md, $out/bench/results.png and $out/README.md;" \
    "the committed results are unchanged; raw results in $json"
else
  echo "a filtered run: wrote $out/bench/README.md and $out/README.md, no plot (gnuplot's" \
    "message above); the committed results are unchanged; raw results in $json"
fi
