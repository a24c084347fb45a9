#!/usr/bin/env bash
# The CSV reader benchmark: wall time and peak memory of tarnlow-score on two
# generated files, against pandas.read_csv with NumPy coding on the same
# files, runs interleaved, medians reported.
#   wide   50 M rows of three columns, `amber,site-00042,yes`: 12, 1000 and
#          2 labels, about 21.5 bytes a row (1.07 GB)
#   short  30 M rows of three short labels, `a3,b10,z`: 10, 20 and 3 labels,
#          about 8.5 bytes a row (255 MB), where the cost of a row, not of a
#          byte, is what counts
#
#   cli/bench/csv.sh BUILD_DIR [REPEATS]     (default 3 repeats)
#   cli/bench/csv.sh BUILD_DIR limit         2^31 rows on standard input
# BASELINE=DIR adds the tarnlow-score and libtarnlow.so in DIR (an earlier
# build, say) as a row of its own. The files are written once into
# BUILD_DIR/csv-bench/ (never committed). Needs /usr/bin/time and a Python 3
# with numpy and pandas.
set -euo pipefail
build=$(cd "${1:?usage: csv.sh BUILD_DIR [REPEATS|limit]}" && pwd)
mode=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
exe=$build/tarnlow-score
baseline=${BASELINE:-}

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

median() {  # the median of the numbers on standard input
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

report() {  # NAME RUN...: each run, then the medians of the wall times and of the peaks
  local name=$1
  shift
  local wall peak
  wall=$(printf '%s\n' "$@" | cut -d' ' -f1 | median)
  peak=$(printf '%s\n' "$@" | cut -d' ' -f2 | median)
  awk -v name="$name" -v bytes="$bytes" -v rows="$rows" -v w="$wall" -v p="$peak" \
    -v runs="$(printf '%s; ' "$@")" 'BEGIN {
    printf "%-16s %6.2f s %5.0f MB/s %6.1f M rows/s %6.0f MB peak RSS (%.2f x the file)   runs (s KB): %s\n",
      name, w, bytes / 1e6 / w, rows / 1e6 / w, p * 1024 / 1e6, p * 1024 / bytes, runs }'
}

# bench SHAPE ROWS ARGS...: the file of that shape, scored with ARGS.
bench() {
  local shape=$1
  rows=$2
  shift 2
  local data=$build/csv-bench/$shape.csv
  if [ ! -s "$data" ]; then
    mkdir -p "$(dirname "$data")"
    "$python" "$here/make_csv.py" "$data.part" "$rows" "$shape" && mv "$data.part" "$data"
  fi
  bytes=$(stat -c %s "$data")
  "$exe" "$data" "$@" --lib "$build/libtarnlow.so" >/dev/null
  local tarnlow=() before=() pandas=() run
  for ((run = 0; run < mode; ++run)); do
    tarnlow+=("$(measure "$exe" "$data" "$@" --lib "$build/libtarnlow.so")")
    if [ -n "$baseline" ]; then
      before+=("$(measure "$baseline/tarnlow-score" "$data" "$@" --lib "$baseline/libtarnlow.so")")
    fi
    pandas+=("$(measure "$python" "$here/pandas_codes.py" "$data")")
  done
  echo "$shape: $data, $((bytes / 1000000)) MB, $((rows / 1000000)) M rows; $mode runs each, interleaved; medians"
  report tarnlow-score "${tarnlow[@]}"
  [ -z "$baseline" ] || report "baseline" "${before[@]}"
  report "pandas + NumPy" "${pandas[@]}"
}

bench wide 50000000 --child outcome --parents colour,site
bench short 30000000 --child c --parents a,b
