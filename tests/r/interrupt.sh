#!/usr/bin/env bash
# Ctrl-C (SIGINT) during parent_sets() is R's own interrupt: an "interrupt"
# condition that tryCatch(interrupt = ) takes, not an error; the search
# stops long before it would end. Prints how long the stop took after the
# signal (the goal, half a second, is a figure to read, not a timed check).
#   R_LIBS=TARNLOW_LIBRARY interrupt.sh RSCRIPT
set -euo pipefail
rscript=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/run.R" <<'SCRIPT'
suppressPackageStartupMessages(library(tarnlow))
set.seed(1)
# About a minute of search on one thread: 40 columns, sets of up to 5.
d <- as.data.frame(lapply(1:40, function(i) factor(sample(3, 2000, TRUE))))
cat("started\n")
outcome <- tryCatch({
  parent_sets(d, max_parents = 5, threads = 1)
  "finished"
}, interrupt = function(condition) {
  paste("interrupt condition of class", paste(class(condition), collapse = ", "))
}, error = function(e) paste("error:", conditionMessage(e)))
cat(outcome, "\n")
SCRIPT
"$rscript" --vanilla "$work/run.R" >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 300); do
  grep -q started "$work/out" && break
  sleep 0.1
done
sleep 1
kill -INT "$pid"
sent=$(date +%s%N)
for _ in $(seq 1000); do
  grep -q -e interrupt -e finished -e error "$work/out" && break
  sleep 0.01
done
stopped=$(date +%s%N)
status=0
wait "$pid" || status=$?
cat "$work/out"
echo "stopped $(((stopped - sent) / 1000000)) ms after SIGINT; exit status $status"
if ! grep -q "^interrupt condition of class interrupt, condition" "$work/out"; then
  echo "FAIL: SIGINT did not reach tryCatch(interrupt = ) as an interrupt condition"
  exit 1
fi
