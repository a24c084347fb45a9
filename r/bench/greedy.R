# tarnlow::hc() against bnlearn's own hc(score = "bde", iss = 1), in one
# interleaved run, on bnlearn's alarm (20,000 rows, 37 factors) and on
# random networks of 200 and 400 binary and ternary variables (10,000 rows;
# greedy_data.R), tarnlow on 1 and on 8 threads:
#
#   R_LIBS=TARNLOW_LIBRARY:BNLEARN_LIBRARY Rscript r/bench/greedy.R [ROUNDS] [SIZES]
#
# ROUNDS (default 3) rounds for alarm, one for the random networks, whose
# bnlearn search takes minutes; SIZES (default "200,400") the random
# networks' sizes. Each round times the three searches in turn; the table
# gives the medians and bnlearn's time over tarnlow's. The arcs are checked
# first: the same as bnlearn's, or (where its choices rest on deltas equal
# to the last bit) a network of the same score within 1e-9 relative.
# Goals: alarm at least 20x on one thread and 50x on 8; 200 variables 60x
# and 400 variables 100x on 8.
suppressPackageStartupMessages({
  library(bnlearn)
  library(tarnlow)
})
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "greedy_data.R"))
args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1) as.integer(args[[1]]) else 3L
sizes <- if (length(args) >= 2) as.integer(strsplit(args[[2]], ",")[[1]]) else c(200L, 400L)

arcSet <- function(network) sort(paste(arcs(network)[, "from"], "->", arcs(network)[, "to"]))
elapsed <- function(expr) {
  start <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - start
}

data(alarm, package = "bnlearn")
cases <- list(list(name = "alarm", data = alarm, rounds = rounds))
for (n in sizes) {
  cases[[length(cases) + 1]] <- list(name = sprintf("random %d", n),
                                     data = random_network_data(n, 10000, n), rounds = 1L)
}
cat(sprintf("R %s, %s, bnlearn %s, %d cores, load average %s; iss 1; median of the rounds\n\n",
            getRversion(), R.version$platform, packageVersion("bnlearn"), parallel::detectCores(),
            tryCatch(strsplit(readLines("/proc/loadavg"), " ")[[1]][[1]], error = function(e) "?")))
cat("| data | rows x vars | arcs | bnlearn (s) | tarnlow 1 thread (s) | ratio | tarnlow 8 threads (s) | ratio |\n")
cat("|---|--:|--:|--:|--:|--:|--:|--:|\n")
for (case in cases) {
  x <- case$data
  first <- elapsed(theirs <- bnlearn::hc(x, score = "bde", iss = 1))
  ours <- tarnlow::hc(x, iss = 1, threads = 1)
  same <- identical(arcSet(ours), arcSet(theirs))
  relative <- abs(score(ours, x, type = "bde", iss = 1) - score(theirs, x, type = "bde", iss = 1)) /
    abs(score(theirs, x, type = "bde", iss = 1))
  stopifnot(same || relative < 1e-9)
  stopifnot(identical(arcSet(tarnlow::hc(x, iss = 1, threads = 8)), arcSet(ours)))
  times <- replicate(case$rounds, c(
    bnlearn = if (case$rounds > 1) elapsed(bnlearn::hc(x, score = "bde", iss = 1)) else NA,
    one = elapsed(tarnlow::hc(x, iss = 1, threads = 1)),
    eight = elapsed(tarnlow::hc(x, iss = 1, threads = 8))))
  times <- matrix(times, nrow = 3, dimnames = list(c("bnlearn", "one", "eight"), NULL))
  # One round of a random network: bnlearn's first search is its timing.
  if (case$rounds == 1) times["bnlearn", 1] <- first
  m <- apply(times, 1, median)
  cat(sprintf("| %s%s | %d x %d | %d | %.3f | %.4f | %.1fx | %.4f | %.1fx |\n", case$name,
              if (same) "" else " (same score, other arcs)", nrow(x), ncol(x), nrow(arcs(theirs)),
              m[["bnlearn"]], m[["one"]], m[["bnlearn"]] / m[["one"]], m[["eight"]],
              m[["bnlearn"]] / m[["eight"]]))
}
