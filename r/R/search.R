# Greedy structure search: bnlearn's hc() and tabu() with any of the scores
# family_score() names, run in src/ (greedy.c) on threads, returning a bnlearn network where
# bnlearn is installed.

# The arcs of `x` (a bn object, or a two-column matrix or data frame of
# names) as 0-based column pairs, from first; NULL for none.
search_arcs <- function(x, nodes, what) {
  if (is.null(x)) return(NULL)
  if (inherits(x, "bn")) x <- x$arcs
  if (is.character(x) && is.null(dim(x)) && length(x) == 2) x <- matrix(x, ncol = 2)
  if (!(is.matrix(x) || is.data.frame(x)) || ncol(x) != 2) {
    stop(sprintf("%s must be a two-column matrix or data frame of node names", what),
         call. = FALSE)
  }
  from <- as.character(x[, 1])
  to <- as.character(x[, 2])
  unknown <- setdiff(c(from, to), nodes)
  if (length(unknown) > 0) {
    stop(sprintf("unknown node '%s' in %s", unknown[[1]], what), call. = FALSE)
  }
  if (length(from) == 0) return(NULL)
  as.integer(c(rbind(match(from, nodes), match(to, nodes)) - 1L))
}

search_count <- function(x, what, lo, hi = .Machine$integer.max, inf = FALSE) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x < lo ||
      (is.finite(x) && (x != round(x) || x > hi)) || (!is.finite(x) && !inf)) {
    stop(sprintf("%s must be a whole number of at least %d%s", what, lo,
                 if (inf) " (or Inf)" else ""), call. = FALSE)
  }
  if (is.infinite(x)) hi else x
}

greedy_search <- function(x, start, whitelist, blacklist, score, extra, maxp, max.iter,
                          tabu, max.tabu, restart, perturb, threads, seed, debug) {
  type <- .scoreType(score)
  unknown <- setdiff(names(extra), c("iss", "k", "prior", "verbose"))
  if (length(unknown) > 0) {
    stop(sprintf("unknown argument '%s'", unknown[[1]]), call. = FALSE)
  }
  iss <- if (is.null(extra$iss)) 1 else extra$iss
  if (!is.numeric(iss) || length(iss) != 1 || !is.finite(iss) || iss <= 0) {
    stop("iss must be one finite positive number", call. = FALSE)
  }
  k <- extra$k
  if (!is.null(k) && !(score %in% c("aic", "bic"))) {
    stop(sprintf("k is the penalty of \"aic\" and \"bic\", not of \"%s\"", score), call. = FALSE)
  }
  if (!is.null(k) && (!is.numeric(k) || length(k) != 1 || !is.finite(k) || k < 0)) {
    stop("k must be one finite number, at least 0", call. = FALSE)
  }
  if (!is.null(extra$prior) && !identical(extra$prior, "uniform")) {
    stop("only the uniform graph prior is supported", call. = FALSE)
  }
  nodes <- if (is.data.frame(x)) names(x) else colnames(x)
  if (is.null(nodes)) nodes <- as.character(seq_len(ncol(x)))
  lists <- list(search_arcs(start, nodes, "start"), search_arcs(whitelist, nodes, "whitelist"),
                search_arcs(blacklist, nodes, "blacklist"))
  workers <- if (is.null(threads)) 0 else search_count(threads, "threads", 1, 4096)
  if (is.null(seed)) seed <- sample.int(.Machine$integer.max, 1)
  args <- c(iss, search_count(maxp, "maxp", 0, inf = TRUE),
            if (is.infinite(max.iter)) Inf else search_count(max.iter, "max.iter", 0, inf = TRUE),
            tabu, max.tabu, restart, perturb, workers, search_count(seed, "seed", 0), type,
            if (is.null(k)) NaN else k)
  r <- .Call(C_greedy_search, x, lists, as.numeric(args), isTRUE(debug) || isTRUE(extra$verbose))
  arcs <- matrix(nodes[r[[1]]], ncol = 2, dimnames = list(NULL, c("from", "to")))
  # bnlearn is optional: named through a variable, so that the package does
  # not depend on it.
  peer <- "bnlearn"
  if (requireNamespace(peer, quietly = TRUE)) {
    net <- getExportedValue(peer, "empty.graph")(nodes)
    # The search keeps the network acyclic: bnlearn's own cycle check would
    # only repeat it.
    net <- getExportedValue(peer, "arcs<-")(net, check.cycles = FALSE, value = arcs)
    net$learning$algo <- if (tabu > 0) "tabu" else "hc"
    net$learning$test <- score
    net$learning$args <- if (score %in% c("bde", "bds")) list(iss = iss) else
      if (!is.null(k)) list(k = k) else list()
    net$learning$ntests <- r[[3]]
    return(net)
  }
  arcs
}

hc <- function(x, start = NULL, whitelist = NULL, blacklist = NULL, score = "bde", ...,
               debug = FALSE, restart = 0, perturb = 1, max.iter = Inf, maxp = Inf,
               threads = NULL, seed = NULL) {
  greedy_search(x, start, whitelist, blacklist, score, list(...), maxp, max.iter,
                tabu = 0, max.tabu = 0, restart = search_count(restart, "restart", 0),
                perturb = search_count(perturb, "perturb", 1), threads, seed, debug)
}

tabu <- function(x, start = NULL, whitelist = NULL, blacklist = NULL, score = "bde", ...,
                 debug = FALSE, tabu = 10, max.tabu = tabu, max.iter = Inf, maxp = Inf,
                 threads = NULL) {
  tabu <- search_count(tabu, "tabu", 1)
  max.tabu <- search_count(max.tabu, "max.tabu", 1, tabu)
  greedy_search(x, start, whitelist, blacklist, score, list(...), maxp, max.iter,
                tabu, max.tabu, restart = 0, perturb = 1, threads, seed = 0, debug)
}
