# Every score of family_score against bnlearn 5.2.1's own, node by node
# (score(..., by.node = TRUE)), on the true networks of alarm, insurance and
# hailfinder, whose model strings are read from the data sets' help pages in
# the peer's source tarball; then hc() with bnlearn_score as its
# "custom-score" against hc() with bnlearn's score of the same name.
#   R_LIBS=TARNLOW_LIBRARY:BNLEARN_LIBRARY Rscript --vanilla bnlearn_scores.R TARBALL
suppressPackageStartupMessages({
  library(bnlearn)
  library(tarnlow)
})
tarball <- commandArgs(trailingOnly = TRUE)[1]
stopifnot(packageVersion("bnlearn") == "5.2.1")

# The true network of a data set: the modelstring of its help page.
trueNetwork <- function(name) {
  dir <- tempfile()
  untar(tarball, files = sprintf("bnlearn/man/%s.Rd", name), exdir = dir)
  lines <- readLines(file.path(dir, "bnlearn", "man", sprintf("%s.Rd", name)))
  first <- grep("^modelstring = ", lines)
  last <- grep("^dag = model2network", lines) - 1
  model2network(eval(parse(text = sub("^modelstring = ", "", paste(lines[first:last],
    collapse = "\n")))))
}

# BDeu keeps its defined evaluation order, whose drift on the sparse tables
# of hailfinder reaches a few 1e-10. The others agree within 1e-12 relative,
# or within bnlearn's own rounding where the score is small beside its
# terms: bnlearn adds lgamma(n + a) for every cell plainly, an error of a
# few units in the last place of terms as large as lgamma(n + 1) (on
# hailfinder's ScenRelAMIns given Scenario, BDs with iss 1, 1.8e-12 relative
# against 2e-13 for ours, both measured from a sum of every log(a + i) term
# added exactly).
cases <- list(
  list(type = "bde", iss = 1, tol = 1e-9), list(type = "bde", iss = 10, tol = 1e-9),
  list(type = "bds", iss = 1), list(type = "bds", iss = 10), list(type = "bdj"),
  list(type = "k2"), list(type = "loglik"), list(type = "aic"), list(type = "bic"),
  list(type = "bic", k = 2), list(type = "aic", k = 0.25))
passed <- 0
failed <- 0
for (name in c("alarm", "insurance", "hailfinder")) {
  data(list = name, package = "bnlearn", envir = environment())
  data <- get(name)
  dag <- trueNetwork(name)
  prepared <- tarnlow_data(data)
  for (case in cases) {
    iss <- if (is.null(case$iss)) 1 else case$iss
    extra <- list()
    if (!is.null(case$iss)) extra$iss <- case$iss
    if (!is.null(case$k)) extra$k <- case$k
    # bnlearn warns of a penalty k other than its default.
    theirs <- suppressWarnings(
      do.call(score, c(list(dag, data, type = case$type, by.node = TRUE), extra)))
    ours <- vapply(names(theirs), function(node) {
      family_score(prepared, node, parents(dag, node), type = case$type, iss = iss, k = case$k)
    }, numeric(1))
    rounding <- 4 * .Machine$double.eps * lgamma(nrow(data) + 1)
    relative <- max(abs(ours - theirs) / pmax(abs(theirs), 1e-300))
    tol <- if (is.null(case$tol)) 1e-12 else case$tol
    within <- abs(ours - theirs) <= pmax(tol * abs(theirs), if (is.null(case$tol)) rounding else 0)
    label <- sprintf("%s %s%s%s: %d families, largest relative difference %.2g", name, case$type,
      if (is.null(case$iss)) "" else sprintf(" iss %g", case$iss),
      if (is.null(case$k)) "" else sprintf(" k %g", case$k), length(theirs), relative)
    if (all(within)) {
      passed <- passed + 1
      cat("ok  ", label, "\n")
    } else {
      failed <- failed + 1
      worst <- which.max(abs(ours - theirs) / abs(theirs))
      cat(sprintf("FAIL %s (node %s: %.17g and %.17g)\n", label, names(theirs)[worst],
        ours[worst], theirs[worst]))
    }
  }
}

arcSet <- function(network) sort(paste(arcs(network)[, "from"], "->", arcs(network)[, "to"]))
data(learning.test, package = "bnlearn")
for (type in c("bic", "k2", "bds")) {
  # bnlearn's own hc(): tarnlow's, attached last, masks it.
  ours <- bnlearn::hc(learning.test, score = "custom-score", fun = tarnlow::bnlearn_score,
    args = list(type = type))
  theirs <- bnlearn::hc(learning.test, score = type)
  if (identical(arcSet(ours), arcSet(theirs))) {
    passed <- passed + 1
    cat(sprintf("ok   hc(learning.test) with %s: the same %d arcs\n", type, nrow(arcs(theirs))))
  } else {
    failed <- failed + 1
    cat(sprintf("FAIL hc(learning.test) with %s: %s against %s\n", type,
      paste(arcSet(ours), collapse = ", "), paste(arcSet(theirs), collapse = ", ")))
  }
}
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
