# A worked example for exact structure learners: data, its parent-set cache,
# the jkl file that exact solvers read, and a solver on that file.
#
# The data come from a known network, so that the learned one can be
# checked: cloudy -> rain, cloudy -> sprinkler, rain -> wet, sprinkler -> wet.
# The steps:
#   1. a data frame of factors (or tarnlow_data() of one, coded once);
#   2. parent_sets(max_parents = 2, type = ...) keeps, for every column, each
#      set of at most two others whose score beats the score of all its
#      subsets (any other set can never be a best choice), by BDeu or by any
#      other local score family_score() names (here BIC);
#   3. write_jkl() writes that cache in the jkl format (names = FALSE: by
#      column position, for solvers that read ids);
#   4. a solver picks one kept set per column so that the graph is acyclic
#      and the sum of the scores greatest: here optimal_network() on the file
#      read back; any exact solver that reads jkl files takes the same file.
# The network found is the true one up to the direction of the arc between
# cloudy and sprinkler, which no score of the data can tell (the two
# directions are Markov equivalent); rain -> wet <- sprinkler is fixed.
#
#   Rscript -e 'source(system.file("doc", "exact_learning.R", package = "tarnlow"))'
library(tarnlow)

sprinklerData <- function(rows, seed = 7) {
  set.seed(seed)
  cloudy <- runif(rows) < 0.5
  rain <- runif(rows) < ifelse(cloudy, 0.8, 0.2)
  sprinkler <- runif(rows) < ifelse(cloudy, 0.1, 0.5)
  wet <- runif(rows) < ifelse(rain & sprinkler, 0.99, ifelse(rain | sprinkler, 0.9, 0.05))
  yesNo <- function(x) factor(ifelse(x, "yes", "no"), levels = c("no", "yes"))
  data.frame(cloudy = yesNo(cloudy), rain = yesNo(rain), sprinkler = yesNo(sprinkler),
             wet = yesNo(wet))
}

data <- tarnlow_data(sprinklerData(5000))
folder <- tempfile("exact")
dir.create(folder)
networks <- list()
for (type in c("bde", "bic")) {
  # Step 2: the cache; as.data.frame() gives one row per kept set.
  cache <- parent_sets(data, max_parents = 2, type = type)
  print(cache)
  print(head(as.data.frame(cache), 4))
  # Step 3: the file an exact solver reads.
  file <- file.path(folder, sprintf("sprinkler-%s.jkl", type))
  write_jkl(cache, file)
  # Step 4: the solver, on the file read back.
  network <- optimal_network(read_jkl(file))
  arcs <- if (is.matrix(network)) network else getExportedValue("bnlearn", "arcs")(network)
  cat(sprintf("%s: optimal network, score %.4f\n", type, attr(network, "score")))
  print(arcs[, c("from", "to"), drop = FALSE])
  # The network's score is the sum of its families' scores, each the score
  # family_score() gives that family.
  alone <- sum(vapply(names(cache), function(child) {
    parents <- arcs[arcs[, "to"] == child, "from"]
    parents <- names(cache)[names(cache) %in% parents]
    family_score(data, child, parents, type, accurate = type == "bde")
  }, 1))
  stopifnot(abs(alone - attr(network, "score")) <= 1e-9 * abs(alone))
  skeleton <- sort(apply(arcs, 1, function(a) paste(sort(a), collapse = "-")))
  stopifnot(identical(skeleton, c("cloudy-rain", "cloudy-sprinkler", "rain-wet",
                                  "sprinkler-wet")))
  stopifnot(any(arcs[, "from"] == "rain" & arcs[, "to"] == "wet"),
            any(arcs[, "from"] == "sprinkler" & arcs[, "to"] == "wet"))
  networks[[type]] <- arcs
}
unlink(folder, recursive = TRUE)
cat("both networks are the true one's equivalence class\n")
