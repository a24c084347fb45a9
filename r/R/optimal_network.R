# The optimal network of a parent-set cache (solved in src/, by
# optimal_network.c), of the data's own cache or of one from anywhere.

is_cache <- function(x) {
  is.list(x) && !is.data.frame(x) && !inherits(x, "tarnlow_data") && length(x) > 0 &&
    !is.null(names(x)) && all(vapply(x, function(e) is.list(e) && !is.null(e$score), NA))
}

optimal_network <- function(x, max_parents = 3, iss = 1, threads = NULL, type = "bde",
                            k = NULL) {
  if (!is.null(threads) && (!is.numeric(threads) || length(threads) != 1 || is.na(threads) ||
                            threads < 1 || threads != round(threads))) {
    stop("threads must be one whole number from 1, or NULL", call. = FALSE)
  }
  given <- is_cache(x)
  # A cache's scores are what they are: no score of ours applies to them.
  if (given && (!missing(type) || !is.null(k))) {
    stop("type and k score data: a cache holds its own scores", call. = FALSE)
  }
  cache <- if (given) x else if (is.list(x) && length(x) == 0 && !is.data.frame(x)) {
    stop("the cache has no variables", call. = FALSE)
  } else {
    parent_sets(x, max_parents = max_parents, iss = iss, threads = threads, type = type, k = k)
  }
  nodes <- names(cache)
  if (anyNA(nodes) || any(!nzchar(nodes)) || anyDuplicated(nodes)) {
    stop("the cache's variables must have distinct, non-empty names", call. = FALSE)
  }
  parents <- vector("list", length(cache))
  for (v in seq_along(cache)) {
    sets <- cache[[v]]$parents
    if (!is.list(sets) || length(sets) != length(cache[[v]]$score) ||
        !is.numeric(cache[[v]]$score)) {
      stop(sprintf("cache$%s must hold numeric scores and one parent set for each", nodes[[v]]),
           call. = FALSE)
    }
    parents[[v]] <- lapply(seq_along(sets), function(i) {
      at <- match(as.character(sets[[i]]), nodes)
      if (anyNA(at)) {
        stop(sprintf("parent set %d of '%s' names '%s', not a variable of the cache", i,
                     nodes[[v]], as.character(sets[[i]])[is.na(at)][[1]]), call. = FALSE)
      }
      as.integer(at - 1L)
    })
  }
  scores <- lapply(cache, function(e) as.double(e$score))
  solved <- .Call(C_optimal_network, unname(scores), parents,
                  if (is.null(threads)) 0L else as.integer(threads))
  if (is.integer(solved)) {
    why <- c("", "", "", "has no parent sets", "names a parent that is not a variable",
             "names the variable itself as a parent", "names a parent twice",
             "has a score that is not finite",
             "has no empty parent set (an optimal network may need it)")[[solved[[1]] + 1]]
    where <- sprintf("variable '%s'", nodes[[solved[[2]]]])
    if (solved[[3]] > 0) where <- sprintf("parent set %d of %s", solved[[3]], where)
    stop(paste(where, why), call. = FALSE)
  }
  from <- unlist(lapply(seq_along(cache), function(v) {
    nodes[parents[[v]][[solved$chosen[[v]]]] + 1L]
  }))
  to <- unlist(lapply(seq_along(cache), function(v) {
    rep(nodes[[v]], length(parents[[v]][[solved$chosen[[v]]]]))
  }))
  arcs <- matrix(c(from, to), ncol = 2, dimnames = list(NULL, c("from", "to")))
  arcs <- arcs[order(match(arcs[, "from"], nodes), match(arcs[, "to"], nodes)), , drop = FALSE]
  network <- arcs
  # bnlearn is optional: named through a variable, it is no dependency.
  peer <- "bnlearn"
  if (requireNamespace(peer, quietly = TRUE)) {
    network <- getExportedValue(peer, "empty.graph")(nodes)
    network <- getExportedValue(peer, "arcs<-")(network, value = arcs)
  }
  attr(network, "score") <- solved$score
  network
}
