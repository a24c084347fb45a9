# The optimal network of bnlearn's data sets against bnlearn's tabu search
# by the same score (BDeu, iss 1, at most 3 parents): the seconds of the
# cache and the solver together, the peak memory of the process, and the
# scores (bnlearn's own "bde" score of both networks).
#   R_LIBS=TARNLOW_LIBRARY:BNLEARN_LIBRARY Rscript --vanilla bench/exact_peers.R [THREADS]
suppressPackageStartupMessages({
  library(bnlearn)
  library(tarnlow)
})
args <- commandArgs(trailingOnly = TRUE)
threads <- if (length(args) > 0) as.integer(args[[1]]) else 8L
peak <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmHWM", status, value = TRUE))) / 1024
}
cat(sprintf("%-14s %4s %9s %9s %18s %18s %10s %5s %5s\n", "data", "vars", "optimal s",
            "peak MB", "optimal bde", "tabu bde", "gain", "arcs", "tabu"))
for (name in c("lizards", "coronary", "learning.test", "asia", "insurance", "alarm")) {
  data(list = name, package = "bnlearn")
  data <- get(name)
  most <- min(3, ncol(data) - 1)
  seconds <- system.time(optimal <- optimal_network(data, max_parents = most, iss = 1,
                                                    threads = threads))[["elapsed"]]
  tabu <- tabu(data, score = "bde", iss = 1, maxp = most)
  ours <- score(optimal, data, type = "bde", iss = 1)
  theirs <- score(tabu, data, type = "bde", iss = 1)
  families <- sum(vapply(nodes(optimal), function(node) {
    bdeu(data, node, parents(optimal, node), iss = 1)
  }, numeric(1)))
  stopifnot(abs(attr(optimal, "score") - families) <= 1e-12 * abs(families),
            ours >= theirs - 1e-9 * abs(theirs))
  cat(sprintf("%-14s %4d %9.2f %9.0f %18.6f %18.6f %10.4f %5d %5d\n", name, ncol(data), seconds,
              peak(), ours, theirs, ours - theirs, narcs(optimal), narcs(tabu)))
}
