# bnlearn's hill-climbing search with tarnlow's BDeu as its custom score,
# against the same search with bnlearn's own "bde" score: the same arcs, and
# the network's score, the sum of tarnlow's family scores, equal to
# bnlearn's within 1e-9 relative. learning.test and alarm, iss 1 and 10.
# VERSION is the bnlearn expected on the library path (bnlearn 4.x names the
# custom score "custom", 5.x "custom-score"), or "installed" for whichever
# one R finds, skipped when there is none.
#   R_LIBS=TARNLOW_LIBRARY:BNLEARN_LIBRARY Rscript --vanilla bnlearn_search.R VERSION
expected <- commandArgs(trailingOnly = TRUE)[1]
if (identical(expected, "installed") && !requireNamespace("bnlearn", quietly = TRUE)) {
  cat("skipped: no bnlearn is installed here; the peers' bnlearn are tested\n")
  quit(status = 0)
}
suppressPackageStartupMessages({
  library(bnlearn)
  library(tarnlow)
})
found <- as.character(packageVersion("bnlearn"))
if (!identical(expected, "installed") && !identical(found, expected)) {
  cat(sprintf("FAIL bnlearn %s found on the library path, %s expected\n", found, expected))
  quit(status = 1)
}
custom <- if (packageVersion("bnlearn") >= "5.0") "custom-score" else "custom"
cat(sprintf("bnlearn %s, custom score \"%s\"\n", found, custom))
data(learning.test, package = "bnlearn")
data(alarm, package = "bnlearn")

arcSet <- function(network) sort(paste(arcs(network)[, "from"], "->", arcs(network)[, "to"]))
passed <- 0
failed <- 0
for (name in c("learning.test", "alarm")) {
  data <- get(name)
  for (iss in c(1, 10)) {
    ours <- bnlearn::hc(data, score = custom, fun = tarnlow::bnlearn_bdeu, args = list(iss = iss))
    theirs <- bnlearn::hc(data, score = "bde", iss = iss)
    ourScore <- sum(vapply(nodes(theirs), function(node) {
      bdeu(data, node, parents(theirs, node), iss = iss)
    }, numeric(1)))
    theirScore <- score(theirs, data, type = "bde", iss = iss)
    missing <- setdiff(arcSet(theirs), arcSet(ours))
    extra <- setdiff(arcSet(ours), arcSet(theirs))
    relative <- abs(ourScore - theirScore) / abs(theirScore)
    case <- sprintf("%s, iss %g: %d arcs", name, iss, nrow(arcs(theirs)))
    if (length(missing) == 0 && length(extra) == 0 && relative <= 1e-9) {
      passed <- passed + 1
      cat(sprintf("ok   %s, scores %.10g and %.10g\n", case, ourScore, theirScore))
    } else {
      failed <- failed + 1
      cat(sprintf("FAIL %s; only bnlearn's: %s; only tarnlow's: %s; scores %.17g and %.17g\n", case,
        paste(missing, collapse = ", "), paste(extra, collapse = ", "), ourScore, theirScore))
    }
  }
}
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
