# family_score and bnlearn_score: hand-computed values of each score on the
# worked example, BDeu's bits kept, and the errors of a bad type, k or args.
errorOf <- function(expr) tryCatch({ expr; "no error" }, error = conditionMessage)

# y given x: x = a holds y = u, v; x = b holds v, v.
worked <- data.frame(x = factor(c("a", "a", "b", "b")), y = factor(c("u", "v", "v", "v")))
loglik <- -2 * log(2)
expected <- list(
  list(type = "loglik", value = loglik),
  list(type = "aic", value = loglik - 2),
  list(type = "aic", k = 0.5, value = loglik - 1),
  list(type = "bic", value = loglik - 2 * log(4) / 2),
  list(type = "k2", value = -log(18)),
  list(type = "bdj", value = log(3 / 64)),
  # bnlearn's BDJ of a root: the prior 1/2 per cell, but r = 2 for the block.
  list(type = "bdj", child = "x", value = 2 * log(0.75) - log(120)),
  # Both configurations are observed: BDs is BDeu here.
  list(type = "bds", iss = 2, value = bdeu(worked, "y", "x", iss = 2)))
for (case in expected) {
  iss <- if (is.null(case$iss)) 1 else case$iss
  child <- if (is.null(case$child)) "y" else case$child
  parents <- if (child == "y") "x" else character()
  got <- family_score(worked, child, parents, type = case$type, iss = iss, k = case$k)
  expect_equal(got, case$value, tolerance = 1e-14, info = case$type)
  args <- list(type = case$type, iss = iss)
  if (!is.null(case$k)) args$k <- case$k
  expect_identical(bnlearn_score(child, parents, worked, args), got, info = case$type)
}
for (iss in c(1, 7.5)) {
  expect_identical(family_score(worked, "y", "x", iss = iss), bdeu(worked, "y", "x", iss = iss))
  expect_identical(family_score(tarnlow_data(worked), "y", "x", type = "bde", iss = iss),
    bdeu(worked, "y", "x", iss = iss))
}
expect_identical(bnlearn_score("y", "x", worked, NULL), bdeu(worked, "y", "x"))

# An unobserved configuration (x = c) adds nothing to BDs, and its prior
# iss / (q+ r) is spread over the observed ones alone.
unobserved <- worked
unobserved$x <- factor(unobserved$x, levels = c("a", "b", "c"))
expect_identical(family_score(unobserved, "y", "x", type = "bds", iss = 2),
  family_score(worked, "y", "x", type = "bds", iss = 2))
expect_true(family_score(unobserved, "y", "x", type = "bde", iss = 2) !=
  family_score(worked, "y", "x", type = "bde", iss = 2))

expect_identical(errorOf(family_score(worked, "y", "x", type = "BIC")),
  "type must be one of \"bde\", \"bds\", \"bdj\", \"k2\", \"loglik\", \"aic\", \"bic\"")
expect_identical(errorOf(family_score(worked, "y", "x", type = c("bic", "aic"))),
  errorOf(family_score(worked, "y", "x", type = "BIC")))
for (k in list(-1, Inf, NA_real_, c(1, 2), "1")) {
  expect_identical(errorOf(family_score(worked, "y", "x", type = "bic", k = k)),
    "k must be one finite non-negative number, or NULL for the default", info = deparse(k))
}
expect_identical(errorOf(family_score(worked, "y", "x", type = "bds", iss = 0)),
  "iss must be one finite positive number")
expect_identical(errorOf(family_score(worked, "z", "x", type = "k2")),
  errorOf(bdeu(worked, "z", "x")))
# The accurate BDeu: one entry's bits through both functions, its own
# argument checked, a bad family failing as with the default order.
expect_identical(bdeu(worked, "y", "x", accurate = TRUE),
  family_score(worked, "y", "x", accurate = TRUE))
expect_identical(errorOf(bdeu(worked, "y", "x", accurate = NA)), "accurate must be TRUE or FALSE")
expect_identical(errorOf(family_score(worked, "y", "x", type = "bic", accurate = TRUE)),
  "accurate = TRUE applies to type = \"bde\" alone")
expect_identical(errorOf(bdeu(worked, "z", "x", accurate = TRUE)), errorOf(bdeu(worked, "z", "x")))
expect_identical(errorOf(bnlearn_score("y", "x", worked, list(type = "bic", alpha = 1))),
  "args: unknown name 'alpha'; the known names are 'type', 'iss', 'k'")
expect_identical(errorOf(bnlearn_score("y", "x", worked, list(type = "bic", type = "k2"))),
  "args: 'type' is given twice")
expect_identical(errorOf(bnlearn_score("y", "x", worked, list("bic"))),
  "args: every element needs a name; the known names are 'type', 'iss', 'k'")
