# R bindings for libtarnlow through dyn.load and .C: the BDeu score of a
# family of categorical variables.
#
#   source("examples/r/tarnlow.R")
#   tarnlowLoad("build/libtarnlow.so")
#   tarnlowScore(titanic, child = "Survived", parents = c("Class", "Sex", "Age"))
#
# Input is a data frame of factors (each factor's levels are its categories,
# unobserved ones included) or an integer matrix of 1-based codes, R's own
# convention (what as.integer() of a factor gives), one row per observation.
# Both become the library's layout: 0-based codes stored observation after
# observation (R matrices are column-major, so the matrix is transposed).
#
# Only findLogMargLik is called: .C passes every argument by address, which
# is what that entry takes. tabulate and collapse take their sizes by value
# and cannot be called through .C; base R's table() does their work here.

.tarnlow <- new.env()

# Loads the library: `path`, else the environment variable TARNLOW_LIBRARY,
# else "libtarnlow.so" ("tarnlow.dll" on Windows) through the system's
# search path.
tarnlowLoad <- function(path = NULL) {
  plain <- if (.Platform$OS.type == "windows") "tarnlow.dll" else "libtarnlow.so"
  if (is.null(path)) path <- Sys.getenv("TARNLOW_LIBRARY", plain)
  dll <- dyn.load(path, local = TRUE, now = TRUE)
  # Looked up in this library only, so no other loaded code can answer.
  .tarnlow$findLogMargLik <- getNativeSymbolInfo("findLogMargLik", dll)
  invisible(dll)
}

# The library's entry as it is: `codes` are 0-based and observation-major,
# passed through unchanged (a 1-based code or an NA gives NaN, as the
# library's contract says). NAOK lets NA, NaN and Inf reach the library,
# which answers them with NaN; .C copies every argument, so the library never
# sees R's own vectors, and the score comes back in the returned list.
tarnlowScoreCodes <- function(codes, numObs, numVars, numLevels, alpha = 1) {
  if (is.null(.tarnlow$findLogMargLik)) tarnlowLoad()
  .C(.tarnlow$findLogMargLik,
    data = as.integer(codes), numObs = as.integer(numObs), numVars = as.integer(numVars),
    numLevels = as.integer(numLevels), alpha = as.double(alpha), logMargLik = double(1),
    NAOK = TRUE)$logMargLik
}

# The score of column `child` given the columns `parents` (names or
# positions; by default the last column given all the others, and
# character(0) for none). `numLevels` (for a matrix only; one per column of
# `x`) defaults to each column's largest code.
tarnlowScore <- function(x, child = NULL, parents = NULL, alpha = 1, numLevels = NULL) {
  columns <- if (is.data.frame(x)) names(x) else colnames(x)
  if (is.null(columns)) columns <- as.character(seq_len(ncol(x)))
  position <- function(which) {
    if (is.character(which)) {
      at <- match(which, columns)
      if (anyNA(at)) stop("no column named ", which[is.na(at)][1])
      at
    } else {
      which <- as.integer(which)
      if (any(which < 1 | which > ncol(x))) stop("column positions lie in 1 ... ", ncol(x))
      which
    }
  }
  childAt <- if (is.null(child)) ncol(x) else position(child)
  parentsAt <- if (is.null(parents)) setdiff(seq_len(ncol(x)), childAt) else position(parents)
  family <- c(parentsAt, childAt)

  if (is.data.frame(x)) {
    if (!is.null(numLevels)) stop("numLevels is for a matrix: a factor's levels are its own")
    factors <- x[family]
    notFactor <- !vapply(factors, is.factor, logical(1))
    if (any(notFactor)) stop("column ", names(factors)[notFactor][1], " is not a factor")
    levels <- vapply(factors, nlevels, integer(1))
    codes <- vapply(factors, as.integer, integer(nrow(x)))
    dim(codes) <- c(nrow(x), length(family))
  } else {
    if (!is.matrix(x) || !is.numeric(x)) stop("x must be a data frame of factors or a matrix")
    codes <- x[, family, drop = FALSE]
    if (any(codes != round(codes), na.rm = TRUE)) stop("codes must be whole numbers")
    levels <- if (is.null(numLevels)) apply(codes, 2, max) else numLevels[family]
  }
  if (anyNA(codes)) {
    stop("column ", columns[family][which(colSums(is.na(codes)) > 0)[1]], " has NA")
  }
  if (!(is.finite(alpha) && alpha > 0)) stop("alpha must be finite and positive")
  # Whole numbers outside the 32-bit range would become NA in as.integer.
  if (any(abs(codes) > .Machine$integer.max)) stop("codes outside the 32-bit range")

  # R counts from 1, the library from 0; t() makes the rows adjacent.
  score <- tarnlowScoreCodes(t(codes) - 1L, nrow(codes), length(family), levels, alpha)
  if (is.nan(score)) {
    bad <- which(colSums(codes < 1 | codes > rep(levels, each = nrow(codes))) > 0)
    if (any(levels < 1)) stop("column ", columns[family][which(levels < 1)[1]], " has no levels")
    if (length(bad)) stop("column ", columns[family][bad[1]], " has codes outside 1 ... its levels")
    if (prod(levels) > .Machine$integer.max) stop("the level counts multiply above 2^31 - 1")
    stop("libtarnlow returned NaN (no memory for its tables, or alpha too small)")
  }
  score
}
