# Parent-set caches for exact structure learners: every column's candidate
# parent sets, scored and pruned in src/ (parent_sets.c); their jkl files are
# in jkl.R.

parent_sets <- function(data, max_parents = 3, iss = 1, threads = NULL, verbose = FALSE) {
  cache <- .Call(C_parent_sets, data, max_parents, iss, threads, verbose)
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
