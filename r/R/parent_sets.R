# Parent-set caches for exact structure learners: every column's candidate
# parent sets, scored and pruned in src/ (parent_sets.c), and their jkl files.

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

# A name as a jkl file holds it: one field, no white space.
jkl_name <- function(x) {
  bad <- is.na(x) | !nzchar(x) | grepl("[[:space:]]", x)
  if (any(bad)) {
    stop(sprintf("a jkl file cannot hold the name '%s': it is empty or has white space",
                 x[bad][[1]]), call. = FALSE)
  }
  x
}

write_jkl <- function(cache, file) {
  if (!is.list(cache) || is.null(names(cache))) {
    stop("cache must be a named list, as parent_sets() returns", call. = FALSE)
  }
  children <- jkl_name(names(cache))
  lines <- vector("list", length(cache))
  for (v in seq_along(cache)) {
    sets <- cache[[v]]
    score <- sets$score
    if (!is.numeric(score) || !is.list(sets$parents) || length(sets$parents) != length(score) ||
        any(!is.finite(score))) {
      stop(sprintf("cache$%s must hold finite scores and one parent set for each", children[[v]]),
           call. = FALSE)
    }
    parents <- vapply(sets$parents, function(p) {
      paste(c(length(p), jkl_name(as.character(p))), collapse = " ")
    }, character(1))
    lines[[v]] <- c(paste(children[[v]], length(score)), paste(sprintf("%.17g", score), parents))
  }
  writeLines(c(as.character(length(cache)), unlist(lines)), file, useBytes = TRUE)
  invisible(cache)
}

read_jkl <- function(file) {
  lines <- readLines(file, warn = FALSE)
  fields <- strsplit(trimws(lines), "[[:space:]]+")
  keep <- which(nzchar(trimws(lines)))
  at <- 0L
  where <- function() if (at <= length(keep)) keep[[at]] else length(lines)
  fault <- function(why) stop(sprintf("line %d: %s", where(), why), call. = FALSE)
  nextLine <- function(what) {
    at <<- at + 1L
    if (at > length(keep)) stop(sprintf("the file ends where %s should be", what), call. = FALSE)
    fields[[keep[[at]]]]
  }
  count <- function(x, what) {
    if (!grepl("^[0-9]+$", x)) fault(sprintf("%s '%s' is not a count", what, x))
    as.numeric(x)
  }
  first <- nextLine("the number of variables")
  if (length(first) != 1) fault("the first line must hold the number of variables alone")
  cache <- list()
  for (v in seq_len(count(first, "the number of variables"))) {
    head <- nextLine("a line NAME COUNT")
    if (length(head) != 2) fault(sprintf("expected NAME COUNT, got '%s'", paste(head, collapse = " ")))
    if (head[[1]] %in% names(cache)) fault(sprintf("variable '%s' is listed twice", head[[1]]))
    n <- count(head[[2]], "the count of sets")
    scores <- character(n)
    parents <- vector("list", n)
    for (i in seq_len(n)) {
      set <- nextLine(sprintf("a parent set of '%s'", head[[1]]))
      size <- if (length(set) > 1) count(set[[2]], "the number of parents") else -1
      if (size != length(set) - 2) {
        fault(sprintf("expected SCORE K and K parents, got '%s'", paste(set, collapse = " ")))
      }
      scores[[i]] <- set[[1]]
      parents[[i]] <- set[-(1:2)]
    }
    score <- .Call(C_jkl_scores, scores)
    if (anyNA(score)) fault(sprintf("'%s' is not a score", scores[is.na(score)][[1]]))
    cache[[head[[1]]]] <- list(score = score, parents = parents)
  }
  if (at < length(keep)) {
    at <- at + 1L
    fault("text after the last variable's sets")
  }
  parentSetCache(cache)
}
