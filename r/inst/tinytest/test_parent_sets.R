# parent_sets() against every family scored by bdeu(accurate = TRUE) (or by
# family_score() for the other types) and the subset rule, bit for bit, on
# one thread and on several; the jkl file round trip (its faults:
# test_jkl.R); bad arguments as errors.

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
bruteForce <- function(data, most, iss, type = "bde", penalty = NULL) {
  out <- list()
  for (child in names(data)) {
    others <- setdiff(names(data), child)
    sets <- list(character())
    for (k in seq_len(most)) sets <- c(sets, combn(others, k, simplify = FALSE))
    key <- function(p) paste0("{", paste(p, collapse = ","), "}")
    scoreOf <- function(p) {
      if (type == "bde") bdeu(data, child, p, iss, accurate = TRUE)
      else family_score(data, child, p, type, iss, penalty)
    }
    scores <- vapply(sets, scoreOf, numeric(1))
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
# The tabular views: one row per kept set, one per child.
table <- as.data.frame(cache)
expect_identical(names(table), c("child", "score", "parents", "size"))
expect_identical(table$child, rep(names(cache), vapply(cache, function(s) length(s$score), 1L)))
expect_identical(table$score, unlist(lapply(cache, `[[`, "score"), use.names = FALSE))
expect_identical(unclass(table$parents), unlist(lapply(cache, `[[`, "parents"), recursive = FALSE,
  use.names = FALSE))
expect_identical(table$size, lengths(table$parents))
brief <- summary(cache)
expect_identical(brief$child, names(cache))
expect_identical(brief$best_score, vapply(cache, function(s) s$score[[1]], 1, USE.NAMES = FALSE))
expect_identical(brief$best_parents[[2]], paste(cache$b$parents[[1]], collapse = ", "))
shown <- capture.output(print(cache))
expect_identical(shown[[1]], sprintf("Parent-set cache of 5 columns, %d kept sets", nrow(table)))
expect_true(any(grepl("^ +a +[0-9]+ ", shown)))

# verbose = TRUE: a progress line that ends with everything searched.
said <- capture.output(parent_sets(small, max_parents = 2, verbose = TRUE), type = "message")
expect_true(grepl("parent_sets: 100% of [0-9]+ sets of columns on [0-9]+ threads?$",
  said[[length(said)]]))
expect_identical(errorOf(parent_sets(small, verbose = NA)), "verbose must be TRUE or FALSE")

# Every other score: the brute force over family_score() with that type, on
# the data above and on few rows over many configurations (where the bounds
# skip), and the jkl file of such a cache.
few <- small[1:12, ]
for (type in c("bds", "bdj", "k2", "loglik", "aic", "bic")) {
  for (data in list(small, few)) {
    cache <- parent_sets(data, max_parents = 3, iss = 2, threads = 2, type = type)
    expect_identical(asKeys(cache), asKeys(bruteForce(data, 3, 2, type)), info = type)
  }
  file <- tempfile(fileext = ".jkl")
  write_jkl(cache, file)
  expect_identical(read_jkl(file), cache, info = type)
  unlink(file)
}
expect_identical(asKeys(parent_sets(small, max_parents = 2, type = "bic", k = 0.25)),
                 asKeys(bruteForce(small, 2, 1, "bic", 0.25)))
expect_identical(errorOf(parent_sets(small, type = "bdeu")),
                 "type must be one of \"bde\", \"bds\", \"bdj\", \"k2\", \"loglik\", \"aic\", \"bic\"")
expect_identical(errorOf(parent_sets(small, type = "bic", k = -1)),
                 "k must be one finite non-negative number, or NULL for the default")
expect_identical(errorOf(parent_sets(small, type = "k2", k = 1)),
                 "k is the penalty of \"aic\" and \"bic\", not of \"k2\"")
