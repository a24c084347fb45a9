# Per-call cost of the R package against the column entry's own time, on
# bnlearn's alarm data (20,000 rows, 37 factors of 2 to 4 levels):
#
#   R_LIBS=TARNLOW_LIBRARY:BNLEARN_LIBRARY Rscript r/bench/overhead.R
#
# TARNLOW_LIBRARY holds the installed package (tests/r/run.sh leaves one in
# build/tests/r/package/library), BNLEARN_LIBRARY bnlearn (the r_bnlearn
# tests leave one in build/tests/r/bnlearn/library).
#
# For each family (a child and 0 to 4 parents): the column entry's time per
# call, timed in C over back-to-back calls (library_time.c, built here with
# R CMD SHLIB), on R's 4-byte codes and on 1-byte copies of them, which the
# package reads for data scored again and again; bdeu() on a tarnlow_data
# object; bnlearn_bdeu() on the data frame, as a structure search calls it.
# Each is the median of 15 rounds, taken in turn within each round, and the
# time above the column entry's (on the 1-byte codes, as the package reads
# them here) is the median of each round's difference, less the timing
# loop's own cost (an empty function called as often); every path's score
# is checked to be the same bits first. The same again on the first 64
# rows, where the column entry's own time is small beside the glue's.
# Goals: bdeu at most 2 us above the column entry, bnlearn_bdeu at most
# 5 us above.
suppressPackageStartupMessages({
  library(tarnlow)
  library(bnlearn)
})
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
here <- normalizePath(dirname(script))

build <- tempfile("library_time")
dir.create(build)
invisible(file.copy(file.path(here, "library_time.c"), build))
Sys.setenv(PKG_CPPFLAGS = paste0("-I", shQuote(file.path(dirname(here), "src"))))
status <- system2(file.path(R.home("bin"), "R"),
  c("CMD", "SHLIB", "-o", file.path(build, "library_time.so"), file.path(build, "library_time.c")),
  stdout = FALSE)
if (status != 0) stop("R CMD SHLIB library_time.c failed")
timing <- dyn.load(file.path(build, "library_time.so"))

data(alarm, package = "bnlearn")
prepared <- tarnlow_data(alarm)
families <- list(
  list(child = "CVP", parents = character(0)),
  list(child = "CVP", parents = "LVV"),
  list(child = "BP", parents = c("CO", "TPR")),
  list(child = "CO", parents = c("HR", "STKV", "ERLO")),
  list(child = "VMCH", parents = c("VTUB", "VLNG", "INT", "KINK")))

now <- function() as.numeric(Sys.time())
perCall <- function(f, calls) {
  start <- now()
  for (i in seq_len(calls)) f()
  (now() - start) / calls
}
calls <- 2000L
rounds <- 15L
microseconds <- function(x) sprintf("%7.2f", 1e6 * x)

# The medians of each time and of each path's paired difference with the
# column entry's time in the same round.
measure <- function(data, prepared, child, parents) {
  columns <- lapply(c(parents, child), function(v) data[[v]])
  levels <- vapply(columns, nlevels, integer(1))
  libraryTime <- function(n, width) .Call(timing$libraryTime, columns, levels, 1, n, width)
  score <- bdeu(prepared, child, parents)
  stopifnot(identical(libraryTime(1L, 4L)[[2]], score),
    identical(libraryTime(1L, 1L)[[2]], score),
    identical(bnlearn_bdeu(child, parents, data, list(iss = 1)), score),
    identical(bdeu(data, child, parents), score))
  nothing <- function() NULL
  times <- replicate(rounds, {
    c(wide = libraryTime(calls, 4L)[[1]], library = libraryTime(calls, 1L)[[1]],
      loop = perCall(function() nothing(), calls),
      bdeu = perCall(function() bdeu(prepared, child, parents), calls),
      bnlearn = perCall(function() bnlearn_bdeu(child, parents, data, list(iss = 1)), calls))
  })
  # What the timing loop itself costs (a call of an empty function) is no
  # part of either path.
  base <- times["library", ] + times["loop", ]
  c(apply(times, 1, median), bdeuOver = median(times["bdeu", ] - base),
    bnlearnOver = median(times["bnlearn", ] - base))
}

report <- function(data, what) {
  prepared <- tarnlow_data(data)
  cat(sprintf("\n%s, %d rows x %d factors; median of %d rounds of %d calls\n", what, nrow(data),
    ncol(data), rounds, calls))
  cat("family                           entry 4 B  entry 1 B   bdeu (+over)      bnlearn_bdeu (+over)\n")
  for (family in families) {
    m <- measure(data, prepared, family$child, family$parents)
    name <- sprintf("%s | %s", family$child,
      if (length(family$parents)) paste(family$parents, collapse = ",") else "-")
    cat(sprintf("%-32s %s    %s    %s (%s)   %s (%s)\n", name, microseconds(m[["wide"]]),
      microseconds(m[["library"]]),
      microseconds(m[["bdeu"]]), microseconds(m[["bdeuOver"]]), microseconds(m[["bnlearn"]]),
      microseconds(m[["bnlearnOver"]])))
  }
}

cat(sprintf("R %s, %s\n", getRversion(), R.version$platform))
report(alarm, "alarm")
# The glue's cost does not depend on the rows: on a few rows the column
# entry's own time no longer drowns it.
report(alarm[1:64, ], "alarm's first 64 rows")
cat("times in microseconds per call; (+over) is the median of each round's time above the column",
  "entry's own on 1-byte codes and the timing loop's\n")
