#!/usr/bin/env bash
# The same families of the Titanic data, scored by the command-line host, the
# Python package and the R package, must print the same 17 significant digits:
# one library, one coding of the categories, the same bits.
#   run.sh SOURCE_DIR TARNLOW_SCORE PYTHON RSCRIPT LIBRARY
# PYTHON is the interpreter of an environment that holds the tarnlow package.
set -euo pipefail
source_dir=$1 score=$2 python=$3 rscript=$4
export TARNLOW_LIBRARY=$5
csv=$source_dir/examples/data/titanic.csv

# child|parent,parent,... ; an empty parent list means none.
families=("Survived|Class,Sex,Age" "Survived|Sex" "Survived|" "Class|Sex,Age" "Age|Survived,Class")

status=0
for family in "${families[@]}"; do
  child=${family%%|*} parents=${family#*|}
  cli=$("$score" "$csv" --child "$child" --parents "$parents" | head -n 1)
  py=$("$python" - "$csv" "$child" "$parents" <<'PY'
import sys
import pandas as pd
import tarnlow
path, child, parents = sys.argv[1], sys.argv[2], [p for p in sys.argv[3].split(",") if p]
# Every cell as text, as the command-line host reads it.
data = tarnlow.Dataset(pd.read_csv(path, dtype=str, keep_default_na=False))
print("%.17g" % data.score(child, parents))
PY
)
  r=$("$rscript" --vanilla - "$source_dir" "$csv" "$child" "$parents" <<'R'
args <- commandArgs(trailingOnly = TRUE)
library(tarnlow, lib.loc = Sys.getenv("TARNLOW_R_LIBRARY"))
data <- read.csv(args[[2]], stringsAsFactors = FALSE)
data[] <- lapply(data, function(x) factor(x, levels = sort(unique(x), method = "radix")))
parents <- if (length(args) < 4 || args[[4]] == "") character(0) else strsplit(args[[4]], ",")[[1]]
cat(sprintf("%.17g\n", bdeu(data, args[[3]], parents)))
R
)
  if [[ "$cli" == "$py" && "$cli" == "$r" ]]; then
    echo "ok   $child | ${parents:-(none)}: $cli"
  else
    echo "FAIL $child | ${parents:-(none)}: tarnlow-score $cli, Python $py, R $r"
    status=1
  fi
done
exit $status
