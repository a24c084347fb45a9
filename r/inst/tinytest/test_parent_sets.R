# parent_sets() against every family scored by bdeu() and the subset rule,
# bit for bit, on one thread and on several; the jkl file round trip (its
# faults: test_jkl.R); bad arguments as errors.

errorOf <- function(expr) tryCatch({ expr; "no error" }, error = conditionMessage)

set.seed(3)
rows <- 80
small <- data.frame(
  a = factor(sample(c("p", "q"), rows, TRUE)),
  b = factor(sample(c("p", "q", "r"), rows, TRUE), levels = c("p", "q", "r", "s")),
  c = factor(sample(c("p", "q"), rows, TRUE)),
  d = factor(sample(c("p", "q", "r"), rows, TRUE))
)
small$e <- factor(ifelse(small$a == "p", "x", "y"))  # a copy of a: strong pruning

# Every family up to `most` parents, kept when strictly better than each of
# its proper subsets; parents in column order, as the cache names them.
bruteForce <- function(data, most, iss) {
  out <- list()
  for (child in names(data)) {
    others <- setdiff(names(data), child)
    sets <- list(character())
    for (k in seq_len(most)) sets <- c(sets, combn(others, k, simplify = FALSE))
    key <- function(p) paste0("{", paste(p, collapse = ","), "}")
    scores <- vapply(sets, function(p) bdeu(data, child, p, iss), numeric(1))
    names(scores) <- vapply(sets, key, "")
    kept <- vapply(sets, function(p) {
      if (length(p) == 0) return(TRUE)
      subsets <- list(character())
      for (k in seq_len(length(p) - 1)) subsets <- c(subsets, combn(p, k, simplify = FALSE))
      all(scores[[key(p)]] > scores[vapply(subsets, key, "")])
    }, logical(1))
    order <- order(-scores[kept])
    out[[child]] <- list(score = unname(scores[kept][order]), parents = sets[kept][order])
  }
  out
}

# The kept sets as sorted "bits|parents" strings, for comparing caches
# whose tied sets may come in another order.
asKeys <- function(cache) {
  lapply(cache, function(s) sort(paste(sprintf("%a", s$score),
    vapply(s$parents, paste, "", collapse = ","))))
}

cache <- parent_sets(small, max_parents = 3, iss = 2.5, threads = 1)
expect_identical(names(cache), names(small))
expect_identical(asKeys(cache), asKeys(bruteForce(small, 3, 2.5)))
for (child in names(cache)) expect_false(is.unsorted(rev(cache[[child]]$score)))
expect_identical(parent_sets(small, max_parents = 3, iss = 2.5, threads = 3), cache)
expect_identical(parent_sets(tarnlow_data(small), max_parents = 3, iss = 2.5), cache)

file <- tempfile(fileext = ".jkl")
write_jkl(cache, file)
expect_identical(read_jkl(file), cache)
text <- readLines(file)
expect_identical(text[[1]], "5")
expect_identical(text[[2]], paste("a", length(cache$a$score)))
unlink(file)

expect_identical(errorOf(parent_sets(small, max_parents = 5)),
                 "max_parents must be one whole number from 0 to 4")
expect_identical(errorOf(parent_sets(small, threads = 0)),
                 "threads must be one whole number from 1 to 4096")
withMissing <- small
withMissing$c[[7]] <- NA
expect_identical(errorOf(parent_sets(withMissing, max_parents = 1)),
                 "column 'c' is missing at row 7")
