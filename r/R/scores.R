# The local scores of a family besides BDeu, by bnlearn's names: the checks
# of the family, the data and the parameters, and the score itself, live in
# src/ (family_scores.c); these functions name the score and read bnlearn's
# args.

.scoreTypes <- c(bde = 0L, bds = 1L, bdj = 9L, k2 = 3L, loglik = 4L, aic = 5L, bic = 6L)

.scoreType <- function(type) {
  if (!(is.character(type) && length(type) == 1L && !is.na(type) &&
    type %in% names(.scoreTypes))) {
    stop(sprintf("type must be one of %s", paste0("\"", names(.scoreTypes), "\"", collapse = ", ")),
      call. = FALSE)
  }
  .scoreTypes[[type]]
}

family_score <- function(x, child, parents = character(), type = "bde", iss = 1, k = NULL,
                         accurate = FALSE) {
  code <- .scoreType(type)
  if (.accurate(accurate)) {
    if (type != "bde") stop("accurate = TRUE applies to type = \"bde\" alone", call. = FALSE)
    code <- .bdeAccurate
  }
  .Call(C_family_score, x, child, parents, code, iss, k)
}

# BDeu summed over the occupied cells, compensated, in a fixed order: the
# parent-set cache's scores.
.bdeAccurate <- 10L

.accurate <- function(accurate) {
  if (!(is.logical(accurate) && length(accurate) == 1L && !is.na(accurate))) {
    stop("accurate must be TRUE or FALSE", call. = FALSE)
  }
  accurate
}

bnlearn_score <- function(node, parents, data, args = list()) {
  if (is.null(args)) args <- list()
  if (!is.list(args)) stop("args must be a list, such as list(type = \"bic\")", call. = FALSE)
  known <- c("type", "iss", "k")
  given <- names(args)
  if (length(args) > 0L) {
    if (is.null(given) || any(is.na(given) | !nzchar(given))) {
      stop("args: every element needs a name; the known names are 'type', 'iss', 'k'",
        call. = FALSE)
    }
    unknown <- setdiff(given, known)
    if (length(unknown)) {
      stop(sprintf("args: unknown name '%s'; the known names are 'type', 'iss', 'k'", unknown[1]),
        call. = FALSE)
    }
    twice <- given[duplicated(given)]
    if (length(twice)) stop(sprintf("args: '%s' is given twice", twice[1]), call. = FALSE)
  }
  type <- if (is.null(args[["type"]])) "bde" else args[["type"]]
  iss <- if (is.null(args[["iss"]])) 1 else args[["iss"]]
  .Call(C_family_score, data, node, parents, .scoreType(type), iss, args[["k"]])
}
