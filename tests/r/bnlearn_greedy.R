# tarnlow::hc() and tarnlow::tabu() against bnlearn's own hc() and tabu()
# with score = "bde": the same arcs, and the same network score within
# 1e-9 relative, on learning.test, and on the first 5000 rows of alarm and
# insurance, iss 1 and 10; on one thread and on four. The same for the
# scores BIC, K2 (not score equivalent), AIC and BDs on learning.test and
# alarm, on two threads. Also what bnlearn's functions make of the returned
# network (score(), bn.fit()).
#   R_LIBS=TARNLOW_LIBRARY:BNLEARN_LIBRARY Rscript --vanilla bnlearn_greedy.R
suppressPackageStartupMessages({
  library(bnlearn)
  library(tarnlow)
})
cat("bnlearn", as.character(packageVersion("bnlearn")), "\n")
arcSet <- function(network) sort(paste(arcs(network)[, "from"], "->", arcs(network)[, "to"]))
sets <- list()
for (name in c("learning.test", "alarm", "insurance")) {
  e <- new.env()
  data(list = name, package = "bnlearn", envir = e)
  sets[[name]] <- head(get(name, e), 5000)
}
failed <- 0
for (name in names(sets)) {
  data <- sets[[name]]
  for (iss in c(1, 10)) {
    for (search in c("hc", "tabu")) {
      theirs <- if (search == "hc") bnlearn::hc(data, score = "bde", iss = iss) else
        bnlearn::tabu(data, score = "bde", iss = iss)
      for (threads in c(1, 4)) {
        ours <- if (search == "hc") tarnlow::hc(data, iss = iss, threads = threads) else
          tarnlow::tabu(data, iss = iss, threads = threads)
        relative <- abs(score(ours, data, type = "bde", iss = iss) -
                          score(theirs, data, type = "bde", iss = iss)) /
          abs(score(theirs, data, type = "bde", iss = iss))
        same <- identical(arcSet(ours), arcSet(theirs))
        case <- sprintf("%s, %s, iss %g, %d threads: %d arcs", name, search, iss, threads,
                        nrow(arcs(theirs)))
        if (same && relative <= 1e-9) {
          cat("ok:", case, "\n")
        } else {
          failed <- failed + 1
          cat("FAILED:", case, "; missing", setdiff(arcSet(theirs), arcSet(ours)), "; extra",
              setdiff(arcSet(ours), arcSet(theirs)), "; relative score difference", relative, "\n")
        }
      }
    }
  }
}
check <- function(ours, theirs, data, type, case) {
  relative <- abs(score(ours, data, type = type) - score(theirs, data, type = type)) /
    abs(score(theirs, data, type = type))
  case <- sprintf("%s: %d arcs", case, nrow(arcs(theirs)))
  if (identical(arcSet(ours), arcSet(theirs)) && relative <= 1e-9) {
    cat("ok:", case, "\n")
    return(0)
  }
  cat("FAILED:", case, "; missing", setdiff(arcSet(theirs), arcSet(ours)), "; extra",
      setdiff(arcSet(ours), arcSet(theirs)), "; relative score difference", relative, "\n")
  1
}
for (name in c("learning.test", "alarm")) {
  data <- sets[[name]]
  for (type in c("bic", "k2", "aic", "bds")) {
    failed <- failed + check(tarnlow::hc(data, score = type, threads = 2),
                             bnlearn::hc(data, score = type), data, type,
                             sprintf("%s, hc, %s", name, type))
    failed <- failed + check(tarnlow::tabu(data, score = type, threads = 2),
                             bnlearn::tabu(data, score = type), data, type,
                             sprintf("%s, tabu, %s", name, type))
  }
}
# The penalty reaches the search.
failed <- failed + check(tarnlow::hc(sets[["alarm"]], score = "bic", k = 2),
                         bnlearn::hc(sets[["alarm"]], score = "bic", k = 2), sets[["alarm"]],
                         "bic", "alarm, hc, bic with k = 2")
# The network is bnlearn's own kind of object.
fitted <- bn.fit(tarnlow::hc(sets[["learning.test"]], threads = 2), sets[["learning.test"]])
if (!inherits(fitted, "bn.fit")) {
  failed <- failed + 1
  cat("FAILED: bn.fit() of the network\n")
}
if (failed > 0) quit(status = 1)
cat("all cases passed\n")
