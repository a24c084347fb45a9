#!/usr/bin/env bash
# The parent-set cache of the Titanic data, built and written as a jkl file
# by the command-line host, the Python package and the R package, must be
# the same bytes: the same kept sets, in the same order, with the same bits.
#   parent_sets.sh SOURCE_DIR TARNLOW_SCORE PYTHON RSCRIPT
set -euo pipefail
source_dir=$1 score=$2 python=$3 rscript=$4
csv=$source_dir/examples/data/titanic.csv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for case in "3 2.5" "1 1" "0 0.5"; do
  read -r most alpha <<< "$case"
  "$score" "$csv" --parent-sets "$most" --alpha "$alpha" --threads 2 --output "$work/cli.jkl"
  "$python" - "$csv" "$most" "$alpha" "$work/python.jkl" <<'PY'
import sys
import pandas as pd
import tarnlow
path, most, alpha, out = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
# Every cell as text, as the command-line host reads it.
data = tarnlow.Dataset(pd.read_csv(path, dtype=str, keep_default_na=False))
cache = data.parent_sets(max_parents=most, alpha=alpha, threads=3)
tarnlow.write_jkl(cache, out)
assert tarnlow.read_jkl(out) == cache
PY
  "$rscript" --vanilla - "$csv" "$most" "$alpha" "$work/r.jkl" <<'R'
args <- commandArgs(trailingOnly = TRUE)
library(tarnlow, lib.loc = Sys.getenv("TARNLOW_R_LIBRARY"))
data <- read.csv(args[[1]], stringsAsFactors = FALSE)
data[] <- lapply(data, function(x) factor(x, levels = sort(unique(x), method = "radix")))
cache <- parent_sets(data, max_parents = as.numeric(args[[2]]), iss = as.numeric(args[[3]]),
                     threads = 1)
write_jkl(cache, args[[4]])
stopifnot(identical(read_jkl(args[[4]]), cache))
R
  if cmp -s "$work/cli.jkl" "$work/python.jkl" && cmp -s "$work/cli.jkl" "$work/r.jkl"; then
    echo "ok   max_parents $most, alpha $alpha: $(wc -l < "$work/cli.jkl") lines alike"
  else
    echo "FAIL max_parents $most, alpha $alpha: the files differ"
    diff "$work/cli.jkl" "$work/python.jkl" | head -n 5 || true
    diff "$work/cli.jkl" "$work/r.jkl" | head -n 5 || true
    status=1
  fi
done
exit $status
