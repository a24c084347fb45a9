# optimal_network() against bnlearn's tabu search by the same score (bnlearn's
# "bde" with iss 1): on learning.test, asia, coronary and lizards the optimal
# network's score is at least tabu's, it is a bnlearn bn, and its score is
# the sum of its families' BDeu scores.
#   R_LIBS=TARNLOW_LIBRARY:BNLEARN_LIBRARY Rscript --vanilla bnlearn_optimal.R
suppressPackageStartupMessages({
  library(bnlearn)
  library(tarnlow)
})
failed <- 0
for (name in c("learning.test", "asia", "coronary", "lizards")) {
  data(list = name, package = "bnlearn")
  data <- get(name)
  most <- min(3, ncol(data) - 1)
  optimal <- optimal_network(data, max_parents = most, iss = 1)
  tabu <- bnlearn::tabu(data, score = "bde", iss = 1, maxp = most)
  ours <- score(optimal, data, type = "bde", iss = 1)
  theirs <- score(tabu, data, type = "bde", iss = 1)
  families <- sum(vapply(nodes(optimal), function(node) {
    bdeu(data, node, parents(optimal, node), iss = 1)
  }, numeric(1)))
  ok <- inherits(optimal, "bn") && ours >= theirs - 1e-9 * abs(theirs) &&
    abs(attr(optimal, "score") - families) <= 1e-12 * abs(families)
  cat(sprintf("%s %s: optimal %.10f (%d arcs), tabu %.10f (%d arcs), gain %.6f\n",
              if (ok) "ok  " else "FAIL", name, ours, narcs(optimal), theirs, narcs(tabu),
              ours - theirs))
  if (!ok) failed <- failed + 1
}
if (failed > 0) quit(status = 1)
