#!/usr/bin/env bash
# parent_sets() runs, by default, on the cores the R process may run on:
# under taskset -c to one core its progress line says 1 thread. Skipped
# where taskset is missing.
#   R_LIBS=TARNLOW_LIBRARY affinity.sh RSCRIPT
set -euo pipefail
rscript=$1
if ! command -v taskset >/dev/null; then
  echo "skipped: taskset (Debian: util-linux) is not installed"
  exit 0
fi
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
said=$(taskset -c "$cpu" "$rscript" --vanilla -e '
  d <- read.csv(system.file("extdata", "titanic.csv", package = "tarnlow"), stringsAsFactors = TRUE)
  invisible(tarnlow::parent_sets(d, max_parents = 2, verbose = TRUE))' 2>&1 | tr '\r' '\n')
echo "$said"
if ! grep -q "^parent_sets: 100% of [0-9]* sets of columns on 1 thread$" <<<"$said"; then
  echo "FAIL: under taskset -c $cpu the default is not 1 thread"
  exit 1
fi
