#!/usr/bin/env bash
# The optimal network of the Titanic data, found by the command-line host,
# the Python package and the R package, must be the same: the same arcs and
# the same bits of the score.
#   optimal_network.sh SOURCE_DIR TARNLOW_SCORE PYTHON RSCRIPT
set -euo pipefail
source_dir=$1 score=$2 python=$3 rscript=$4
csv=$source_dir/examples/data/titanic.csv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The score on the first line, then the arcs PARENT,CHILD sorted, as the
# command-line host prints them itself.
normal() { head -n 1 "$1"; tail -n +2 "$1" | LC_ALL=C sort; }

status=0
for case in "3 2.5" "1 1"; do
  read -r most alpha <<< "$case"
  "$score" "$csv" --optimal "$most" --alpha "$alpha" --threads 2 --output "$work/cli.txt"
  "$python" - "$csv" "$most" "$alpha" > "$work/python.txt" <<'PY'
import sys
import pandas as pd
import tarnlow
path, most, alpha = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
data = tarnlow.Dataset(pd.read_csv(path, dtype=str, keep_default_na=False))
arcs, score = data.optimal_network(max_parents=most, alpha=alpha, threads=3)
print(f"{score:.17g}")
for parent, child in arcs:
    print(f"{parent},{child}")
PY
  "$rscript" --vanilla - "$csv" "$most" "$alpha" > "$work/r.txt" <<'R'
args <- commandArgs(trailingOnly = TRUE)
library(tarnlow, lib.loc = Sys.getenv("TARNLOW_R_LIBRARY"))
data <- read.csv(args[[1]], stringsAsFactors = FALSE)
data[] <- lapply(data, function(x) factor(x, levels = sort(unique(x), method = "radix")))
network <- optimal_network(data, max_parents = as.numeric(args[[2]]), iss = as.numeric(args[[3]]),
                           threads = 1)
arcs <- if (inherits(network, "bn")) bnlearn::arcs(network) else network
cat(sprintf("%.17g\n", attr(network, "score")))
if (nrow(arcs) > 0) cat(sprintf("%s,%s\n", arcs[, 1], arcs[, 2]), sep = "")
R
  cp "$work/cli.txt" "$work/cli.normal"
  for host in python r; do normal "$work/$host.txt" > "$work/$host.normal"; done
  if cmp -s "$work/cli.normal" "$work/python.normal" && cmp -s "$work/cli.normal" "$work/r.normal"
  then
    echo "ok   max_parents $most, alpha $alpha: score $(head -n 1 "$work/cli.txt")," \
      "$(($(wc -l < "$work/cli.txt") - 1)) arcs alike"
  else
    echo "FAIL max_parents $most, alpha $alpha: the networks differ"
    diff "$work/cli.normal" "$work/python.normal" || true
    diff "$work/cli.normal" "$work/r.normal" || true
    status=1
  fi
done
exit $status
