# The benchmark's random networks: `nodes` binary and ternary variables,
# a graph from random.graph(method = "melancon", max.in.degree = 3), its
# conditional tables drawn from a Dirichlet(1/2) per parent configuration,
# and `rows` rows sampled with rbn(); fixed by `seed`.
random_network_data <- function(nodes, rows, seed) {
  set.seed(seed)
  names <- sprintf("V%d", seq_len(nodes))
  graph <- bnlearn::random.graph(names, method = "melancon", max.in.degree = 3)
  levels <- setNames(lapply(names, function(v) c("a", "b", "c")[seq_len(sample(2:3, 1))]), names)
  tables <- lapply(names, function(v) {
    parents <- bnlearn::parents(graph, v)
    dims <- c(length(levels[[v]]), vapply(parents, function(p) length(levels[[p]]), 1L))
    draws <- matrix(rgamma(prod(dims), 0.5), nrow = dims[[1]])
    draws <- sweep(draws, 2, colSums(draws), "/")
    array(draws, dim = dims, dimnames = c(list(levels[[v]]), levels[parents]) |>
            setNames(c(v, parents)))
  })
  fitted <- bnlearn::custom.fit(graph, setNames(tables, names))
  bnlearn::rbn(fitted, rows)
}
