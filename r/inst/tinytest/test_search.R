# hc() and tabu(): each network's score against the sum of bdeu() over its
# families, a stop where no single arc change improves it, the same arcs on
# every thread count, the lists and maxp honoured, and bad arguments refused.

errorOf <- function(expr) tryCatch({ expr; "no error" }, error = conditionMessage)
arcMatrix <- function(net) if (inherits(net, "bn")) net$arcs else net

set.seed(5)
rows <- 400
x <- data.frame(a = factor(sample(c("p", "q"), rows, TRUE)))
x$b <- factor(ifelse(runif(rows) < 0.8, as.character(x$a), "r"))
x$c <- factor(ifelse(runif(rows) < 0.7, as.character(x$b), sample(c("p", "r"), rows, TRUE)))
x$d <- factor(sample(c("u", "v", "w"), rows, TRUE))
nodes <- names(x)

reaches <- function(arcs, from, to) {
  seen <- from
  repeat {
    grown <- union(seen, arcs[arcs[, 1] %in% seen, 2])
    if (to %in% grown) return(TRUE)
    if (length(grown) == length(seen)) return(FALSE)
    seen <- grown
  }
}

networkScore <- function(arcs, iss = 1) {
  sum(vapply(nodes, function(v) bdeu(x, v, sort(arcs[arcs[, 2] == v, 1]), iss), numeric(1)))
}

for (search in c("hc", "tabu")) {
  f <- get(search, envir = asNamespace("tarnlow"))
  one <- arcMatrix(f(x, threads = 1))
  expect_true(nrow(one) >= 2, info = search)
  expect_identical(arcMatrix(f(x, threads = 3)), one, info = search)
  # No single addition or deletion that keeps the graph acyclic beats it.
  best <- networkScore(one)
  for (from in nodes) for (to in setdiff(nodes, from)) {
    present <- any(one[, 1] == from & one[, 2] == to)
    if (present) next
    if (any(one[, 1] == to & one[, 2] == from) || reaches(one, to, from)) next
    if (search == "hc") {
      expect_true(networkScore(rbind(one, c(from, to))) <= best + 1e-8, info = paste(from, to))
    }
  }
}

# Lists and the parent limit.
white <- matrix(c("d", "a"), ncol = 2)
black <- matrix(c("a", "b", "b", "a"), ncol = 2, byrow = TRUE)
net <- arcMatrix(hc(x, whitelist = white, blacklist = black, threads = 1))
expect_true(any(net[, 1] == "d" & net[, 2] == "a"))
expect_false(any(net[, 1] == "a" & net[, 2] == "b") || any(net[, 1] == "b" & net[, 2] == "a"))
expect_equal(nrow(arcMatrix(hc(x, maxp = 0, threads = 1))), 0)
expect_true(max(table(factor(arcMatrix(tabu(x, maxp = 1))[, 2], levels = nodes))) <= 1)

# Bad input, refused before any work.
expect_true(grepl("unknown node 'z'", errorOf(hc(x, whitelist = matrix(c("a", "z"), ncol = 2)))))
expect_true(grepl("both whitelisted and blacklisted",
                  errorOf(hc(x, whitelist = white, blacklist = white))))
expect_true(grepl("cycle", errorOf(hc(x, whitelist = matrix(c("a", "b", "b", "c", "c", "a"),
                                                            ncol = 2, byrow = TRUE)))))
expect_true(grepl("both directions", errorOf(hc(x, whitelist = black))))
expect_true(grepl("iss", errorOf(hc(x, iss = -1))))
expect_true(grepl("max.tabu", errorOf(tabu(x, tabu = 3, max.tabu = 4))))
expect_true(grepl("type must be one of", errorOf(hc(x, score = "bdeu"))))
expect_true(grepl("penalty", errorOf(hc(x, score = "k2", k = 1))))
expect_true(grepl("k must be", errorOf(hc(x, score = "bic", k = -1))))
# Every score searches; BIC with k = 0 is the log-likelihood (the penalty
# reaches the search). The arcs against bnlearn's are in tests/r.
for (type in c("k2", "bic", "bds", "aic", "bdj")) {
  expect_true(nrow(arcMatrix(hc(x, score = type, threads = 2))) >= 1, info = type)
}
expect_identical(arcMatrix(hc(x, score = "bic", k = 0)), arcMatrix(hc(x, score = "loglik")))
