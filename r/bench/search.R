# bnlearn's hill-climbing search on alarm (20,000 rows, 37 factors) with
# tarnlow's BDeu as its custom score against the same search with bnlearn's
# own "bde" score, in one run, iss 1 and 10:
#
#   R_LIBS=TARNLOW_LIBRARY:BNLEARN_LIBRARY Rscript r/bench/search.R [ROUNDS]
#
# Each search is timed ROUNDS times (5 by default), the two in turn within
# each round; the medians, their ratio and the number of score calls are
# printed, after checking that both searches find the same arcs. Goal: the
# search through bnlearn_bdeu at least 10 times faster.
suppressPackageStartupMessages({
  library(tarnlow)
  library(bnlearn)
})
args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args)) as.integer(args[[1]]) else 5L
data(alarm, package = "bnlearn")
# bnlearn 5.x renamed the custom score.
custom <- if (packageVersion("bnlearn") >= "5.0") "custom-score" else "custom"

arcSet <- function(network) sort(paste(arcs(network)[, "from"], "->", arcs(network)[, "to"]))
elapsed <- function(expr) {
  start <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - start
}

cat(sprintf("R %s, %s, bnlearn %s; alarm, %d rows x %d factors; median of %d rounds\n",
  getRversion(), R.version$platform, packageVersion("bnlearn"), nrow(alarm), ncol(alarm), rounds))
cat("iss   arcs   score calls   bnlearn_bdeu (s)   bnlearn bde (s)   speedup\n")
for (iss in c(1, 10)) {
  calls <- 0
  counting <- function(node, parents, data, args) {
    calls <<- calls + 1
    tarnlow::bnlearn_bdeu(node, parents, data, args)
  }
  ours <- bnlearn::hc(alarm, score = custom, fun = counting, args = list(iss = iss))
  theirs <- bnlearn::hc(alarm, score = "bde", iss = iss)
  stopifnot(identical(arcSet(ours), arcSet(theirs)))
  times <- replicate(rounds, c(
    ours = elapsed(bnlearn::hc(alarm, score = custom, fun = tarnlow::bnlearn_bdeu, args = list(iss = iss))),
    theirs = elapsed(bnlearn::hc(alarm, score = "bde", iss = iss))))
  m <- apply(times, 1, median)
  cat(sprintf("%3g   %4d   %11d   %16.3f   %15.3f   %6.1fx\n", iss, nrow(arcs(theirs)), calls,
    m[["ours"]], m[["theirs"]], m[["theirs"]] / m[["ours"]]))
}
