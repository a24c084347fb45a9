# optimal_network() against every acyclic choice of kept sets, its score
# against bdeu() of its families, on one thread and on several; a cache read
# back from its jkl file; bad caches named; by other scores, against every
# DAG.

errorOf <- function(expr) tryCatch({ expr; "no error" }, error = conditionMessage)
arcsOf <- function(network) {
  if (inherits(network, "bn")) unname(bnlearn::arcs(network)) else unname(network[, 1:2, drop = FALSE])
}

set.seed(5)
rows <- 200
a <- sample(c("p", "q"), rows, TRUE)
d <- data.frame(
  a = factor(a),
  b = factor(ifelse(runif(rows) < 0.8, a, sample(c("p", "q"), rows, TRUE))),
  c = factor(sample(c("p", "q", "r"), rows, TRUE)),
  e = factor(ifelse(runif(rows) < 0.7, a, "r"))
)
cache <- parent_sets(d, max_parents = 2)

acyclic <- function(parents) {
  placed <- character()
  while (length(parents) > 0) {
    ready <- names(parents)[vapply(parents, function(p) all(p %in% placed), NA)]
    if (length(ready) == 0) return(FALSE)
    placed <- c(placed, ready)
    parents <- parents[setdiff(names(parents), ready)]
  }
  TRUE
}
best <- -Inf
choices <- expand.grid(lapply(cache, function(e) seq_along(e$score)))
for (r in seq_len(nrow(choices))) {
  pick <- unlist(choices[r, ])
  ps <- Map(function(e, i) e$parents[[i]], cache, pick)
  if (acyclic(ps)) best <- max(best, sum(mapply(function(e, i) e$score[[i]], cache, pick)))
}

network <- optimal_network(d, max_parents = 2, threads = 1)
score <- attr(network, "score")
expect_equal(score, best, tolerance = 1e-12)
arcs <- arcsOf(network)
# The score is the sum of the families' BDeu scores, in column order.
families <- vapply(names(d), function(v) bdeu(d, v, sort(arcs[arcs[, 2] == v, 1])), numeric(1))
expect_equal(score, sum(families), tolerance = 1e-13)
expect_identical(optimal_network(d, max_parents = 2, threads = 3), network)

file <- tempfile(fileext = ".jkl")
write_jkl(cache, file)
expect_identical(optimal_network(read_jkl(file)), optimal_network(cache))
unlink(file)

expect_equal(errorOf(optimal_network(list(x = list(score = -1, parents = list("y"))))),
             "parent set 1 of 'x' names 'y', not a variable of the cache")
expect_equal(errorOf(optimal_network(list(x = list(score = -1, parents = list(character())),
                                          y = list(score = -1, parents = list("x"))))),
             "variable 'y' has no empty parent set (an optimal network may need it)")
expect_equal(errorOf(optimal_network(list(x = list(score = NaN, parents = list(character()))))),
             "parent set 1 of variable 'x' has a score that is not finite")
expect_equal(errorOf(optimal_network(list())), "the cache has no variables")
expect_equal(errorOf(optimal_network(d, threads = 0)),
             "threads must be one whole number from 1, or NULL")

# By other scores: the best network over every DAG, each family scored
# alone by family_score(), with no cache and so no pruning between.
every_dag_best <- function(d, type, iss = 1, k = NULL) {
  nodes <- names(d)
  sets <- lapply(nodes, function(v) {
    others <- setdiff(nodes, v)
    c(list(character()), unlist(lapply(seq_along(others), function(n) {
      combn(others, n, simplify = FALSE)
    }), recursive = FALSE))
  })
  names(sets) <- nodes
  scored <- Map(function(v, s) {
    vapply(s, function(p) family_score(d, v, p, type = type, iss = iss, k = k), numeric(1))
  }, nodes, sets)
  best <- -Inf
  choices <- expand.grid(lapply(sets, seq_along))
  for (r in seq_len(nrow(choices))) {
    pick <- unlist(choices[r, ])
    if (acyclic(Map(function(s, i) s[[i]], sets, pick))) {
      best <- max(best, sum(mapply(function(s, i) s[[i]], scored, pick)))
    }
  }
  best
}
for (case in list(list(type = "bic", iss = 1, k = NULL), list(type = "bds", iss = 4, k = NULL),
                  list(type = "aic", iss = 1, k = 0.25))) {
  network <- optimal_network(d, max_parents = 3, iss = case$iss, threads = 2, type = case$type,
                             k = case$k)
  expect_equal(attr(network, "score"), every_dag_best(d, case$type, case$iss, case$k),
               tolerance = 1e-12, info = case$type)
  cache <- parent_sets(d, max_parents = 3, iss = case$iss, type = case$type, k = case$k)
  expect_identical(optimal_network(cache, threads = 1), network, info = case$type)
}
expect_equal(errorOf(optimal_network(cache, type = "bic")),
             "type and k score data: a cache holds its own scores")
