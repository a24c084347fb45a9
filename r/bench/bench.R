# Per-call cost of the R package against the library's own time, on a data
# frame of 20,000 rows and 37 factors (2 to 5 levels each, seeded):
#
#   Rscript r/bench/bench.R LIBRARY_DIR [OLD_SCRIPT LIBTARNLOW]
#
# LIBRARY_DIR holds the installed package (tests/r/run.sh leaves one in
# build/tests/r/package/library). With OLD_SCRIPT, the former .C script
# (git show c52a641:examples/r/tarnlow.R > old.R) and LIBTARNLOW, the shared
# library it loads, its per-call cost is measured as well.
#
# For each family (the child and 0 to 4 parents): the library's time per
# call of findLogMargLik on the gathered codes, timed in C over back-to-back
# calls; bdeu() on a tarnlow_data object; bnlearn_bdeu() on the data frame,
# as a structure search calls it; the old script. Each is the median of 11
# rounds, taken in turn within each round; every path's score is checked to
# be the same bits first.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1) stop("usage: Rscript bench.R LIBRARY_DIR [OLD_SCRIPT LIBTARNLOW]")
library(tarnlow, lib.loc = args[[1]])
old <- length(args) >= 3
if (old) {
  source(args[[2]])
  tarnlowLoad(args[[3]])
}

set.seed(20261221)
rows <- 20000L
columns <- 37L
data <- as.data.frame(lapply(seq_len(columns), function(j) {
  levels <- 2L + (j %% 4L)
  factor(sample.int(levels, rows, replace = TRUE), levels = seq_len(levels))
}))
names(data) <- sprintf("V%02d", seq_len(columns))
prepared <- tarnlow_data(data)

families <- list(
  list(child = "V01", parents = character(0)),
  list(child = "V01", parents = "V02"),
  list(child = "V01", parents = c("V02", "V03")),
  list(child = "V01", parents = c("V02", "V03", "V04")),
  list(child = "V01", parents = c("V02", "V17", "V30", "V37")))

perCall <- function(f, calls) {
  start <- proc.time()[["elapsed"]]
  for (i in seq_len(calls)) f()
  (proc.time()[["elapsed"]] - start) / calls
}
calls <- 2000L
rounds <- 11L
microseconds <- function(x) sprintf("%7.1f", 1e6 * x)

cat(sprintf("R %s, %s; %d rows x %d factors; median of %d rounds of %d calls\n",
  getRversion(), R.version$platform, rows, columns, rounds, calls))
cat("family                      library    bdeu (+over)   bnlearn_bdeu (+over)",
  if (old) "  old script (+over)", "\n")
for (family in families) {
  child <- family$child
  parents <- family$parents
  score <- bdeu(prepared, child, parents)
  stopifnot(identical(bnlearn_bdeu(child, parents, data, list(iss = 1)), score),
    identical(bdeu(data, child, parents), score))
  if (old) stopifnot(identical(tarnlowScore(data, child, parents), score))
  times <- replicate(rounds, {
    c(library = .Call(tarnlow:::C_library_time, prepared, child, parents, 1, calls),
      bdeu = perCall(function() bdeu(prepared, child, parents), calls),
      bnlearn = perCall(function() bnlearn_bdeu(child, parents, data, list(iss = 1)), calls),
      old = if (old) perCall(function() tarnlowScore(data, child, parents), calls %/% 10L) else NA)
  })
  m <- apply(times, 1, median)
  name <- sprintf("%s | %s", child, if (length(parents)) paste(parents, collapse = ",") else "-")
  cat(sprintf("%-26s %s %s (%s)   %s (%s)", name, microseconds(m[["library"]]),
    microseconds(m[["bdeu"]]), microseconds(m[["bdeu"]] - m[["library"]]),
    microseconds(m[["bnlearn"]]), microseconds(m[["bnlearn"]] - m[["library"]])))
  if (old) {
    cat(sprintf("   %s (%s)", microseconds(m[["old"]]), microseconds(m[["old"]] - m[["library"]])))
  }
  cat("\n")
}
cat("times in microseconds per call; (+over) is the time above the library's own\n")
