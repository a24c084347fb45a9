# The R layer over the built library (TARNLOW_LIBRARY names it):
#   Rscript tests/r/test_tarnlow.R SOURCE_DIR
# Known scores to the last bit, both input forms, and what reaches the
# library when the 1-based codes are not converted.
args <- commandArgs(trailingOnly = TRUE)
root <- if (length(args)) args[[1]] else "."
source(file.path(root, "examples", "r", "tarnlow.R"))
tarnlowLoad()

passed <- 0L
failed <- 0L
# `ok` is evaluated here, lazily, so that an error fails only its own check.
check <- function(name, ok) {
  ok <- tryCatch(ok, error = function(e) {
    cat("error:", conditionMessage(e), "\n")
    FALSE
  })
  if (isTRUE(ok)) {
    passed <<- passed + 1L
  } else {
    failed <<- failed + 1L
    cat("FAIL:", name, "\n")
  }
}
bits <- function(x) sprintf("%.17g", x)
errorOf <- function(expr) tryCatch({ expr; "" }, error = conditionMessage)

# The worked example: (1,1) (1,2) (2,2) (2,2) in R's 1-based codes.
worked <- matrix(c(1L, 1L, 2L, 2L, 1L, 2L, 2L, 2L), ncol = 2)
check("worked example, matrix", bits(tarnlowScore(worked, numLevels = c(2, 2))) ==
  "-3.3603753871419002")
workedFrame <- data.frame(x = factor(c("a", "a", "b", "b")), y = factor(c("u", "v", "v", "v")))
check("worked example, factors", bits(tarnlowScore(workedFrame)) == "-3.3603753871419002")
# A level that no observation takes still counts.
wider <- workedFrame
wider$y <- factor(wider$y, levels = c("u", "v", "w"))
check("unobserved level", identical(tarnlowScore(wider), tarnlowScore(worked, numLevels = c(2, 3))))
check("unobserved level changes the score", tarnlowScore(wider) != tarnlowScore(workedFrame))

# The Titanic families, categories coded in byte-wise sorted order (the C
# locale's, whatever this session's locale sorts by).
titanic <- read.csv(file.path(root, "examples", "data", "titanic.csv"), stringsAsFactors = FALSE)
titanic[] <- lapply(titanic, function(x) factor(x, levels = sort(unique(x), method = "radix")))
check("titanic shape", identical(dim(titanic), c(2201L, 4L)))
check("titanic levels", identical(levels(titanic$Class), c("1st", "2nd", "3rd", "Crew")))
families <- list(
  list(parents = c("Class", "Sex", "Age"), score = -1098.7522090574912),
  list(parents = "Sex", score = -1175.6135808695799),
  list(parents = character(0), score = -1388.8026137518646))
titanicCodes <- sapply(titanic, as.integer)
for (family in families) {
  name <- paste0("Survived | ", paste(family$parents, collapse = ","))
  check(name, identical(tarnlowScore(titanic, child = "Survived", parents = family$parents),
    family$score))
  # The same from the 1-based code matrix, which must be transposed.
  check(paste(name, "(matrix)"), identical(
    tarnlowScore(titanicCodes, child = 4, parents = match(family$parents, names(titanic)),
      numLevels = c(4, 2, 2, 2)),
    family$score))
}
check("default family: last column given the others",
  identical(tarnlowScore(titanic), -1098.7522090574912))

# Raw R codes straight into the library: a 1-based code is outside its
# variable's range, an NA is INT_MIN; the library answers NaN, no crash.
check("1-based codes give NaN", is.nan(tarnlowScoreCodes(t(worked), 4, 2, c(2, 2))))
check("0-based codes score", bits(tarnlowScoreCodes(t(worked) - 1L, 4, 2, c(2, 2))) ==
  "-3.3603753871419002")
check("NA code gives NaN", is.nan(tarnlowScoreCodes(c(0L, NA, 1L, 1L), 2, 2, c(2, 2))))
check("infinite alpha gives NaN", is.nan(tarnlowScoreCodes(c(0L, 0L), 1, 2, c(2, 2), Inf)))
check("zero levels give NaN", is.nan(tarnlowScoreCodes(c(0L, 0L), 1, 2, c(2, 0))))

# The layer's own errors name the input at fault.
withNA <- workedFrame
withNA$y[2] <- NA
errors <- list(
  list(errorOf(tarnlowScore(withNA)), "column y has NA"),
  list(errorOf(tarnlowScore(workedFrame, child = "z")), "no column named z"),
  list(errorOf(tarnlowScore(workedFrame, alpha = 0)), "alpha must be finite and positive"),
  list(errorOf(tarnlowScore(worked, numLevels = c(2, 1))), "column 2 has codes outside"),
  list(errorOf(tarnlowScore(worked - 1L, numLevels = c(2, 2))), "column 1 has codes outside"),
  list(errorOf(tarnlowScore(worked, numLevels = c(65536, 65536))), "the level counts multiply above 2^31 - 1"),
  list(errorOf(tarnlowScore(data.frame(x = 1:2, y = factor(1:2)))), "column x is not a factor"))
for (e in errors) check(paste("error:", e[[2]]), startsWith(e[[1]], e[[2]]))

cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed == 0L) 0L else 1L)
