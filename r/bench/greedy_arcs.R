# tarnlow::hc() and tarnlow::tabu() against the installed bnlearn's own
# hc() and tabu() (score "bde", iss 1 and 10) on random networks of 100 and
# 200 binary and ternary variables, 10,000 rows (greedy_data.R): whether
# the arcs are the same, and where not, whether the networks' BDeu scores
# are the same within 1e-9 relative (bnlearn's choice resting on deltas
# equal to the last bit). Run once per bnlearn:
#
#   R_LIBS=TARNLOW_LIBRARY:BNLEARN_LIBRARY Rscript r/bench/greedy_arcs.R [SIZES]
#
# SIZES (default "100,200") the random networks' sizes. Prints one table row
# per case and exits with status 1 when a case differs in arcs and score.
suppressPackageStartupMessages({
  library(bnlearn)
  library(tarnlow)
})
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "greedy_data.R"))
args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1) as.integer(strsplit(args[[1]], ",")[[1]]) else c(100L, 200L)

arcSet <- function(network) sort(paste(arcs(network)[, "from"], "->", arcs(network)[, "to"]))
cat(sprintf("R %s, bnlearn %s\n\n", getRversion(), packageVersion("bnlearn")))
cat("| data | search | iss | arcs (bnlearn) | same arcs | score difference (relative) |\n")
cat("|---|---|--:|--:|---|--:|\n")
failed <- 0L
for (n in sizes) {
  x <- random_network_data(n, 10000, n)
  for (search in c("hc", "tabu")) {
    for (iss in c(1, 10)) {
      theirs <- if (search == "hc") bnlearn::hc(x, score = "bde", iss = iss) else
        bnlearn::tabu(x, score = "bde", iss = iss)
      ours <- if (search == "hc") tarnlow::hc(x, iss = iss, threads = 8) else
        tarnlow::tabu(x, iss = iss, threads = 8)
      same <- identical(arcSet(ours), arcSet(theirs))
      reference <- score(theirs, x, type = "bde", iss = iss)
      relative <- abs(score(ours, x, type = "bde", iss = iss) - reference) / abs(reference)
      if (!same && relative >= 1e-9) failed <- failed + 1L
      cat(sprintf("| random %d | %s | %g | %d | %s | %.3g |\n", n, search, iss,
                  nrow(arcs(theirs)), if (same) "yes" else "no", relative))
    }
  }
}
quit(status = if (failed > 0) 1L else 0L)
