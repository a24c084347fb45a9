# The smallest prepared call: bdeu() on a tarnlow_data object of 10 rows of
# two binary factors, against an R function of the same arguments that does
# nothing, both called in a loop; the difference is bdeu's cost above the
# call itself (the library's own time on 10 rows is about 0.1 us).
#   R_LIBS=TARNLOW_LIBRARY taskset -c CORE Rscript r/bench/smallest_call.R
suppressPackageStartupMessages(library(tarnlow))
frame <- data.frame(A = factor(c(0, 0, 1, 1, 0, 1, 0, 1, 1, 0)),
  B = factor(c(0, 1, 1, 1, 0, 0, 1, 1, 0, 0)))
prepared <- tarnlow_data(frame)
calls <- 200000L
empty <- function(data, child, parents) NULL
timed <- function(f) {
  gc()
  start <- proc.time()[["elapsed"]]
  for (i in seq_len(calls)) f(prepared, "B", "A")
  (proc.time()[["elapsed"]] - start) / calls * 1e6
}
rounds <- replicate(9, c(timed(empty), timed(bdeu)))
cat(sprintf("medians of 9 rounds of %d calls: empty %.3f us, bdeu %.3f us, above empty %.3f us\n",
  calls, median(rounds[1, ]), median(rounds[2, ]), median(rounds[2, ] - rounds[1, ])))
