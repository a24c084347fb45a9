# Parent-set caches for exact structure learners: every column's candidate
# parent sets, scored and pruned in src/ (parent_sets.c); their jkl files are
# in jkl.R.

parent_sets <- function(data, max_parents = 3, iss = 1, threads = NULL, verbose = FALSE,
                        type = "bde", k = NULL) {
  # -1: the cache's own BDeu, summed accurately; else family_score()'s type.
  code <- .scoreType(type)
  if (type == "bde") code <- -1L
  if (!is.null(k) && !(type %in% c("aic", "bic"))) {
    stop(sprintf("k is the penalty of \"aic\" and \"bic\", not of \"%s\"", type), call. = FALSE)
  }
  if (!is.null(k) && !(is.numeric(k) && length(k) == 1L && is.finite(k) && k >= 0)) {
    stop("k must be one finite non-negative number, or NULL for the default", call. = FALSE)
  }
  cache <- .Call(C_parent_sets, data, max_parents, iss, threads, verbose, code,
                 if (is.null(k)) NaN else as.double(k))
  if (is.null(cache)) interrupted()  # the search stopped for Ctrl-C
  parentSetCache(cache)  # its views: parent_set_table.R
}

# Ctrl-C as R's own: an "interrupt" condition, which tryCatch(interrupt = )
# and withCallingHandlers() see, then back to the top level.
interrupted <- function() {
  signalCondition(structure(class = c("interrupt", "condition"),
                            list(message = "", call = NULL)))
  invokeRestart("abort")
}
