#!/usr/bin/env bash
# Builds the parent-set benchmark in Release and runs it on bnlearn's alarm,
# insurance and hailfinder data sets (written once from the bnlearn source
# release in ../shared/peers into the build tree), at max_parents 3 on 1 and
# 8 threads, and alarm at 4; then random networks' samples of 160 variables
# (on the same threads) and 320 (on the last count only, about two minutes),
# 10,000 rows, at 3, where the cache's memory would grow with the families.
#
# Usage: bench/parent_sets.sh [THREADS...]
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-bench"
peers=../shared/peers/bnlearn_4.9.tar.gz
if [ ! -f "$peers" ]; then
  echo "bench/parent_sets.sh: $peers is not there: the data sets come from it" >&2
  exit 1
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNLOW_BUILD_BENCHMARKS=ON \
  -DBUILD_TESTING=OFF -DTARNLOW_BUILD_EXAMPLES=OFF > /dev/null
cmake --build "$build" -j4 --target parent_sets_bench > /dev/null

data="$build/parent_sets_data"
[ -f "$data/alarm.codes" ] || Rscript bench/parent_sets_data.R "$peers" "$data"
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(1 8)
for name in alarm insurance hailfinder; do
  "$build/bench/parent_sets_bench" "$data/$name.codes" 3 "${threads[@]}"
done
"$build/bench/parent_sets_bench" "$data/alarm.codes" 4 "${threads[@]}"
"$build/bench/parent_sets_bench" random:160:10000 3 "${threads[@]}"
"$build/bench/parent_sets_bench" random:320:10000 3 "${threads[-1]}"
