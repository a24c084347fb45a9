# Every local score of family_score against bnlearn 5.2.1's score(...,
# by.node = TRUE) on 1,000 random families of each of alarm, insurance and
# hailfinder (a random child, 0 to 3 random parents; a fixed seed): the
# largest relative difference per score and data set, and how many
# families differ by more than 1e-12 relative and more than bnlearn's own
# rounding (4 eps lgamma(n + 1), see tests/r/bnlearn_scores.R). Run once,
# by hand; the test suite compares the true networks' families.
#   R_LIBS=TARNLOW_LIBRARY:BNLEARN_5.2.1_LIBRARY Rscript --vanilla r/bench/scores_bnlearn.R
suppressPackageStartupMessages({
  library(bnlearn)
  library(tarnlow)
})
stopifnot(packageVersion("bnlearn") == "5.2.1")
set.seed(29)
cases <- list(list(type = "bde", iss = 1), list(type = "bds", iss = 1), list(type = "bdj"),
  list(type = "k2"), list(type = "loglik"), list(type = "aic"), list(type = "bic"))
cat(sprintf("%-10s %-7s %8s %12s %10s %10s\n", "data", "score", "families", "max rel diff",
  "> 1e-12", "> rounding"))
for (name in c("alarm", "insurance", "hailfinder")) {
  data(list = name, package = "bnlearn", envir = environment())
  data <- get(name)
  nodes <- names(data)
  families <- lapply(seq_len(1000), function(i) {
    chosen <- sample(nodes, 1 + sample(0:3, 1))
    list(child = chosen[1], parents = chosen[-1])
  })
  rounding <- 4 * .Machine$double.eps * lgamma(nrow(data) + 1)
  prepared <- tarnlow_data(data)
  for (case in cases) {
    iss <- if (is.null(case$iss)) 1 else case$iss
    diffs <- vapply(families, function(f) {
      columns <- c(f$parents, f$child)
      dag <- empty.graph(columns)
      for (p in f$parents) dag <- set.arc(dag, p, f$child)
      extra <- if (is.null(case$iss)) list() else list(iss = case$iss)
      theirs <- do.call(score, c(list(dag, data[, columns, drop = FALSE], type = case$type,
        by.node = TRUE), extra))[[f$child]]
      ours <- family_score(prepared, f$child, f$parents, type = case$type, iss = iss)
      relative <- if (ours == theirs) 0 else abs(ours - theirs) / abs(theirs)
      c(relative, abs(ours - theirs) > max(1e-12 * abs(theirs), rounding))
    }, numeric(2))
    cat(sprintf("%-10s %-7s %8d %12.2g %10d %10d\n", name, case$type, length(families),
      max(diffs[1, ]), sum(diffs[1, ] > 1e-12), sum(diffs[2, ] > 0)))
  }
}
