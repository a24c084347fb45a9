#!/usr/bin/env bash
# The CSV reader benchmark: wall time and peak memory of tarnlow-score on a
# generated 1 GB file (50 M rows x 3 columns), against pandas.read_csv with
# NumPy coding on the same file, runs interleaved, medians reported.
#   cli/bench/csv.sh BUILD_DIR [REPEATS]     (default 3 repeats)
#   cli/bench/csv.sh BUILD_DIR limit         2^31 rows on standard input
# The file is written once into BUILD_DIR/csv-bench/ (about 1 GB; never
# committed). Needs /usr/bin/time and a Python 3 with numpy and pandas.
set -euo pipefail
build=$(cd "${1:?usage: csv.sh BUILD_DIR [REPEATS|limit]}" && pwd)
mode=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
exe=$build/tarnlow-score

# The first python3 on PATH that has numpy and pandas (another interpreter
# may come first and see neither).
python=
for candidate in $(type -ap python3); do
  if "$candidate" -c 'import numpy, pandas' 2>/dev/null; then
    python=$candidate
    break
  fi
done
[ -n "$python" ] || { echo "no python3 with numpy and pandas on PATH" >&2; exit 2; }

measure() {  # prints "seconds peak-KB" of the command, its output discarded
  local stats
  stats=$(mktemp)
  /usr/bin/time -f '%e %M' -o "$stats" "$@" >/dev/null || true
  tail -n 1 "$stats"
  rm -f "$stats"
}

if [ "$mode" = limit ]; then
  # One column and 2^31 rows: refused at the row past 2^31 - 1, as it is read.
  stats=$(mktemp)
  { echo v; yes 0 | head -n 2147483648; } |
    /usr/bin/time -f '%e %M' -o "$stats" "$exe" - --lib "$build/libtarnlow.so" || true
  read -r seconds kb < <(tail -n 1 "$stats")
  rm -f "$stats"
  echo "2^31 rows on standard input: refused after $seconds s, peak RSS $((kb / 1024)) MB"
  exit 0
fi

data=$build/csv-bench/data.csv
if [ ! -s "$data" ]; then
  mkdir -p "$(dirname "$data")"
  "$python" "$here/make_csv.py" "$data.part" 50000000 && mv "$data.part" "$data"
fi
bytes=$(stat -c %s "$data")
"$exe" "$data" --child outcome --parents colour,site --lib "$build/libtarnlow.so" >/dev/null

tarnlow=() pandas=()
for ((run = 0; run < mode; ++run)); do
  tarnlow+=("$(measure "$exe" "$data" --child outcome --parents colour,site --lib "$build/libtarnlow.so")")
  pandas+=("$(measure "$python" "$here/pandas_codes.py" "$data")")
done

median() {  # the median of the numbers on standard input
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

report() {  # NAME RUN...: each run, then the medians of the wall times and of the peaks
  local name=$1
  shift
  local wall peak
  wall=$(printf '%s\n' "$@" | cut -d' ' -f1 | median)
  peak=$(printf '%s\n' "$@" | cut -d' ' -f2 | median)
  awk -v name="$name" -v bytes="$bytes" -v w="$wall" -v p="$peak" -v runs="$(printf '%s; ' "$@")" 'BEGIN {
    printf "%-15s %6.2f s %5.0f MB/s %6.0f MB peak RSS (%.2f x the file)   runs (s KB): %s\n",
      name, w, bytes / 1e6 / w, p * 1024 / 1e6, p * 1024 / bytes, runs }'
}
echo "file: $data, $((bytes / 1000000)) MB; $mode runs each, interleaved; medians"
report tarnlow-score "${tarnlow[@]}"
report "pandas + NumPy" "${pandas[@]}"
