#!/usr/bin/env bash
# The optimal network of the Titanic data, found by the command-line host,
# the Python package and the R package, must be the same: the same arcs and
# the same bits of the score, by BDeu and by other local scores (a penalty k
# of "-" is the score's default).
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
for case in "3 2.5 bde -" "1 1 bde -" "3 1 bic -" "2 1 aic 0.5" "3 4 bds -"; do
  read -r most alpha type k <<< "$case"
  penalty=()
  [ "$k" = - ] || penalty=(--k "$k")
  "$score" "$csv" --optimal "$most" --alpha "$alpha" --score "$type" "${penalty[@]}" --threads 2 \
    --output "$work/cli.txt"
  "$python" - "$csv" "$most" "$alpha" "$type" "$k" > "$work/python.txt" <<'PY'
import sys
import pandas as pd
import tarnlow
path, most, alpha, kind, k = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), *sys.argv[4:]
data = tarnlow.Dataset(pd.read_csv(path, dtype=str, keep_default_na=False))
# The Python package's "bds" is pgmpy's; bnlearn's, the others', is "bds-bnlearn".
names = {"bde": "bdeu", "bds": "bds-bnlearn"}
arcs, score = data.optimal_network(
    max_parents=most, alpha=alpha, threads=3, score=names.get(kind, kind),
    k=None if k == "-" else float(k))
print(f"{score:.17g}")
for parent, child in arcs:
    print(f"{parent},{child}")
PY
  "$rscript" --vanilla - "$csv" "$most" "$alpha" "$type" "$k" > "$work/r.txt" <<'R'
args <- commandArgs(trailingOnly = TRUE)
library(tarnlow, lib.loc = Sys.getenv("TARNLOW_R_LIBRARY"))
data <- read.csv(args[[1]], stringsAsFactors = FALSE)
data[] <- lapply(data, function(x) factor(x, levels = sort(unique(x), method = "radix")))
network <- optimal_network(data, max_parents = as.numeric(args[[2]]), iss = as.numeric(args[[3]]),
                           threads = 1, type = args[[4]],
                           k = if (args[[5]] == "-") NULL else as.numeric(args[[5]]))
arcs <- if (inherits(network, "bn")) bnlearn::arcs(network) else network
cat(sprintf("%.17g\n", attr(network, "score")))
if (nrow(arcs) > 0) cat(sprintf("%s,%s\n", arcs[, 1], arcs[, 2]), sep = "")
R
  cp "$work/cli.txt" "$work/cli.normal"
  for host in python r; do normal "$work/$host.txt" > "$work/$host.normal"; done
  if cmp -s "$work/cli.normal" "$work/python.normal" && cmp -s "$work/cli.normal" "$work/r.normal"
  then
    echo "ok   max_parents $most, alpha $alpha, $type k $k: score $(head -n 1 "$work/cli.txt")," \
      "$(($(wc -l < "$work/cli.txt") - 1)) arcs alike"
  else
    echo "FAIL max_parents $most, alpha $alpha, $type k $k: the networks differ"
    diff "$work/cli.normal" "$work/python.normal" || true
    diff "$work/cli.normal" "$work/r.normal" || true
    status=1
  fi
done
exit $status
