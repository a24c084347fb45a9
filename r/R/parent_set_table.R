# The parent-set cache as parent_sets() and read_jkl() return it: a named
# list (one element per child: its kept sets' scores and parents) of class
# "tarnlow_parent_sets", and its views as a table.

parentSetCache <- function(x) structure(x, class = "tarnlow_parent_sets")

# One row per kept set: the child, the score, the parents (a list column)
# and their number, children in the cache's order and each child's sets
# best first.
as.data.frame.tarnlow_parent_sets <- function(x, row.names = NULL, optional = FALSE, ...) {
  counts <- vapply(x, function(sets) length(sets$score), integer(1))
  parents <- unlist(lapply(x, function(sets) sets$parents), recursive = FALSE, use.names = FALSE)
  if (is.null(parents)) parents <- list()
  out <- data.frame(child = rep(names(x), counts),
                    score = unlist(lapply(x, function(sets) sets$score), use.names = FALSE),
                    stringsAsFactors = FALSE)
  if (nrow(out) == 0) out <- data.frame(child = character(), score = numeric())
  out$parents <- I(parents)
  out$size <- lengths(parents)
  if (!is.null(row.names)) row.names(out) <- row.names
  out
}

# Per child: the number of kept sets, the best score and its parents, and
# the largest set kept.
summary.tarnlow_parent_sets <- function(object, ...) {
  best <- function(sets, f, empty) if (length(sets$score)) f(sets) else empty
  out <- data.frame(
    child = names(object),
    sets = vapply(object, function(sets) length(sets$score), integer(1)),
    best_score = vapply(object, best, numeric(1), f = function(s) s$score[[1]], empty = NA_real_),
    best_parents = vapply(object, best, character(1),
      f = function(s) paste(s$parents[[1]], collapse = ", "), empty = NA_character_),
    largest = vapply(object, best, integer(1), f = function(s) max(lengths(s$parents)),
      empty = NA_integer_),
    stringsAsFactors = FALSE, row.names = NULL)
  structure(out, class = c("summary.tarnlow_parent_sets", "data.frame"))
}

print.summary.tarnlow_parent_sets <- function(x, ...) {
  cat(sprintf("Parent-set cache of %d columns, %d kept sets\n", nrow(x), sum(x$sets)))
  print(structure(x, class = "data.frame"), row.names = FALSE, ...)
  invisible(x)
}

print.tarnlow_parent_sets <- function(x, ...) {
  print(summary(x), ...)
  cat("Every set: as.data.frame(); one child's: x$child$score and x$child$parents\n")
  invisible(x)
}
