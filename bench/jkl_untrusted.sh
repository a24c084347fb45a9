#!/usr/bin/env bash
# Time and peak memory of both packages' read_jkl on files that claim far
# more than they hold (a billion sets, a count past 2^31, a billion
# variables), each refused naming its line, beside the cost of starting the
# interpreter with the package loaded. Uses GNU time.
#   jkl_untrusted.sh PYTHON R_LIBRARY
set -euo pipefail
python=${1:?usage: jkl_untrusted.sh PYTHON R_LIBRARY} rlib=${2:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '1\na 1000000000\n-1 0\n' > "$work/billion_sets.jkl"
printf '1\na 99999999999\n-1 0\n' > "$work/count_past_int32.jkl"
printf '1000000000\na 0\n' > "$work/billion_variables.jkl"
measure() {
  local host=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" > /dev/null 2>&1 || true
  read -r seconds kilobytes < <(tail -n 1 "$work/time.txt")
  printf '%-8s %-22s %6s s %7s MB\n' "$host" "$case" "$seconds" "$((kilobytes / 1024))"
}
for case in baseline billion_sets count_past_int32 billion_variables; do
  file=$work/$case.jkl
  [ "$case" = baseline ] && file=
  measure python "$python" -c "import sys, tarnlow
try: sys.argv[1:] and tarnlow.read_jkl(sys.argv[1])
except ValueError as e: print(e)" ${file:+"$file"}
  measure R Rscript -e "library(tarnlow, lib.loc = '$rlib')
if (nzchar('$file')) try(read_jkl('$file'))"
done
