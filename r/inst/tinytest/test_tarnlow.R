# Known scores to the last digit from every kind of data, the tables against
# R's own table(), the score as a structure search calls it, and every bad
# input as an error with its message.

bits <- function(x) sprintf("%.17g", x)
errorOf <- function(expr) tryCatch({ expr; "no error" }, error = conditionMessage)

# The worked example: (0,0) (0,1) (1,1) (1,1), two levels each, iss 1.
worked <- data.frame(x = factor(c("a", "a", "b", "b")), y = factor(c("u", "v", "v", "v")))
workedCodes <- matrix(c(1L, 1L, 2L, 2L, 1L, 2L, 2L, 2L), ncol = 2,
  dimnames = list(NULL, c("x", "y")))
attr(workedCodes, "levels") <- c(2L, 2L)
workedScore <- "-3.3603753871419002"
expect_identical(bits(bdeu(worked, "y", "x")), workedScore)
expect_identical(bits(bdeu(tarnlow_data(worked), "y", "x")), workedScore)
expect_identical(bits(bdeu(workedCodes, 2, 1)), workedScore)
expect_identical(bits(bdeu(tarnlow_data(workedCodes), "y", "x")), workedScore)
expect_identical(bits(find_log_marg_lik(c(0, 0, 0, 1, 1, 1, 1, 1), 4, 2, c(2, 2))), workedScore)

# Every declared level counts, observed or not, without a warning.
wider <- worked
wider$y <- factor(wider$y, levels = c("u", "v", "w"))
widerCodes <- workedCodes
attr(widerCodes, "levels") <- c(2L, 3L)
expect_silent(widerScore <- bdeu(wider, "y", "x"))
expect_identical(widerScore, bdeu(widerCodes, "y", "x"))
expect_true(widerScore != bdeu(worked, "y", "x"))

# The Titanic families; categories coded in byte-wise sorted order, as the
# other hosts code them. Digits of x86-64 glibc's log-gamma.
titanic <- read.csv(system.file("extdata", "titanic.csv", package = "tarnlow"),
  stringsAsFactors = FALSE)
titanic[] <- lapply(titanic, function(x) factor(x, levels = sort(unique(x), method = "radix")))
titanicPrepared <- tarnlow_data(titanic)
titanicCodes <- sapply(titanic, as.integer)
attr(titanicCodes, "levels") <- lapply(titanic, levels)
families <- list(
  list(parents = c("Class", "Sex", "Age"), score = "-1098.7522090574912"),
  list(parents = "Sex", score = "-1175.6135808695799"),
  list(parents = character(0), score = "-1388.8026137518646"))
for (family in families) {
  for (data in list(titanic, titanicPrepared, titanicCodes)) {
    expect_identical(bits(bdeu(data, "Survived", family$parents)), family$score,
      info = paste("Survived |", paste(family$parents, collapse = ",")))
  }
}
# Positions name the same columns as names.
expect_identical(bdeu(titanic, 4, c(1, 2, 3)), bdeu(titanic, "Survived", c("Class", "Sex", "Age")))
# A larger iss spreads the prior thinner: another score, the same from every path.
expect_identical(bdeu(titanic, "Survived", "Sex", iss = 10),
  bdeu(titanicPrepared, "Survived", "Sex", iss = 10L))

# The gathered codes against R's own transpose, for every width of the
# vector transposes (1 to 9 variables) and row counts around their blocks.
set.seed(13)
for (rows in c(0L, 1L, 3L, 4L, 7L, 8L, 9L, 15L, 17L, 101L)) {
  for (numVars in 1:9) {
    levels <- sample(2:5, numVars, replace = TRUE)
    frame <- as.data.frame(lapply(levels, function(l) {
      factor(sample.int(l, rows, replace = TRUE), levels = seq_len(l))
    }))
    names(frame) <- paste0("v", seq_len(numVars))
    family <- sample(numVars)
    codes <- vapply(frame[family], as.integer, integer(rows))
    expect_identical(
      bdeu(frame, family[numVars], family[-numVars], iss = 2.5),
      find_log_marg_lik(as.vector(t(codes)) - 1L, rows, numVars, levels[family], alpha = 2.5),
      info = sprintf("%d rows, family %s", rows, paste(family, collapse = ",")))
  }
}

# Tables: the library's counts against table(), dimension by dimension in
# the order asked, and their sum over the last variable.
withUnused <- titanic
withUnused$Age <- factor(withUnused$Age, levels = c(levels(titanic$Age), "Unknown"))
for (variables in list("Class", c("Class", "Sex"), c("Survived", "Class", "Sex", "Age"),
                       c("Age", "Class"))) {
  for (data in list(withUnused, tarnlow_data(withUnused))) {
    joint <- bdeu_table(data, variables)
    expect_identical(joint, table(withUnused[variables]), info = paste(variables, collapse = ","))
    if (length(variables) > 1) {
      expect_identical(collapse_table(joint), table(withUnused[variables[-length(variables)]]))
    } else {
      expect_identical(collapse_table(joint), nrow(withUnused))
    }
  }
}
# A code matrix with level counts only: labels are the codes.
expect_identical(dimnames(bdeu_table(workedCodes, c("y", "x"))),
  list(y = c("1", "2"), x = c("1", "2")))
expect_identical(as.vector(bdeu_table(workedCodes, c("y", "x"))), c(1L, 1L, 0L, 2L))
# Collapsing adds into nothing else: a plain array works, dimnames or not.
expect_identical(collapse_table(array(1:24, c(2, 3, 4))), apply(array(1:24, c(2, 3, 4)), 1:2, sum))

# The structure search's custom score: node, parents, the whole data frame
# and args each time, on two data frames in turn with the same columns.
bnlearnSearch <- function(data) {
  shuffled <- data
  shuffled$Survived <- data$Survived[c(seq(2, nrow(data), 2), seq(1, nrow(data), 2))]
  list(data, shuffled)
}
frames <- bnlearnSearch(titanic)
expected <- lapply(frames, function(d) {
  prepared <- tarnlow_data(d)
  c(bdeu(prepared, "Survived", c("Class", "Sex")), bdeu(prepared, "Age", character(0), iss = 5))
})
expect_identical(bits(expected[[1]][1]), bits(bdeu(titanic, "Survived", c("Class", "Sex"))))
expect_true(expected[[1]][1] != expected[[2]][1])
for (round in 1:3) {
  for (k in c(1, 2, 1, 1, 2, 2)) {
    expect_identical(bnlearn_bdeu("Survived", c("Class", "Sex"), frames[[k]], list()),
      expected[[k]][1])
    expect_identical(bnlearn_bdeu("Age", character(0), frames[[k]], list(iss = 5)),
      expected[[k]][2])
  }
}
# No parents may come as NULL too.
expect_identical(bnlearn_bdeu("Age", NULL, titanic, NULL), bdeu(titanic, "Age"))
# A column replaced in place of the same data frame is read afresh.
changed <- titanic
changed$Survived[1:100] <- "No"
expect_identical(bnlearn_bdeu("Survived", c("Class", "Sex"), changed, list()),
  bdeu(tarnlow_data(changed), "Survived", c("Class", "Sex")))

# Bad input: an R error naming the argument, the column and the row.
withNA <- worked
withNA$y[3] <- NA
outside <- workedCodes
outside[2, "y"] <- 3L
zero <- workedCodes
zero[4, "x"] <- 0L
noLevels <- unclass(workedCodes)
attr(noLevels, "levels") <- NULL
tampered <- tarnlow_data(worked)
tampered[[1]][6] <- 7L
huge <- workedCodes
attr(huge, "levels") <- c(65536L, 65536L)
ragged <- structure(list(x = factor(1:2), y = factor(1:3)), class = "data.frame")
notFactor <- data.frame(x = 1:4, y = worked$y)
errors <- list(
  list(quote(find_log_marg_lik(c(0, 0, 0, 1, 1, 1, 1, 1), 1e8, 2, c(2, 2))),
    "codes has 8 values, but num_obs * num_vars is 200000000"),
  list(quote(find_log_marg_lik(c(0, 0, 2, 1), 2, 2, c(2, 2))),
    "codes: observation 2, variable 1 has code 2, outside 0...1"),
  list(quote(find_log_marg_lik(c(0, NA, 1, 1), 2, 2, c(2, 2))),
    "codes has NA at observation 1, variable 2"),
  list(quote(find_log_marg_lik(c(0, 0.5, 1, 1), 2, 2, c(2, 2))),
    "codes: observation 1, variable 2 has code 0.5, outside 0...1"),
  list(quote(find_log_marg_lik(c(0, 0), 1, 2, 2)), "num_levels has 1 values, but num_vars is 2"),
  list(quote(find_log_marg_lik(c(0, 0), 1, 2, c(2, 0))),
    "num_levels[2] must be a whole number in 1...2147483647"),
  list(quote(find_log_marg_lik(c(0, 0), 1, 2, c(65536, 65536))),
    "the level counts multiply to more than 2^31 - 1"),
  list(quote(find_log_marg_lik(c(0, 0), -1, 2, c(2, 2))),
    "num_obs must be one whole number in 0...2147483647"),
  list(quote(find_log_marg_lik(0, 1, 1, 2, alpha = 0)), "alpha must be one finite positive number"),
  list(quote(bdeu(withNA, "y", "x")), "column 'y' has NA at row 3"),
  list(quote(bdeu(tarnlow_data(withNA), "y", "x")), "column 'y' has NA at row 3"),
  list(quote(bdeu(withNA, "x", "y")), "column 'y' has NA at row 3"),
  list(quote(bdeu(worked, "y", c("x", "y"))), "child 'y' is also among the parents"),
  list(quote(bdeu(titanic, "Survived", c("Sex", "Age", "Sex"))),
    "parents: column 'Sex' is repeated"),
  list(quote(bdeu(worked, "y", "z")), "parents: no column named 'z'"),
  list(quote(bdeu(worked, "z")), "child: no column named 'z'"),
  list(quote(bdeu(worked, 3)), "child: column position 3 is outside 1...2"),
  list(quote(bdeu(worked, c("x", "y"))), "child must be one column name or position"),
  list(quote(bdeu(worked, "y", list("x"))), "parents must be column names or positions"),
  list(quote(bdeu(worked, "y", "x", iss = 0)), "iss must be one finite positive number"),
  list(quote(bdeu(worked, "y", "x", iss = -1)), "iss must be one finite positive number"),
  list(quote(bdeu(worked, "y", "x", iss = Inf)), "iss must be one finite positive number"),
  list(quote(bdeu(worked, "y", "x", iss = NA)), "iss must be one finite positive number"),
  list(quote(bdeu(worked, "y", "x", iss = c(1, 2))), "iss must be one finite positive number"),
  list(quote(bdeu(worked, "y", "x", iss = "1")), "iss must be one finite positive number"),
  list(quote(bdeu(worked, "y", "x", iss = NULL)), "iss must be one finite positive number"),
  list(quote(bnlearn_bdeu("y", "x", worked, list(iss = 0))), "iss must be one finite positive number"),
  list(quote(bdeu(notFactor, "y", "x")), "column 'x' is not a factor"),
  list(quote(bdeu(tarnlow_data(notFactor), "y", "x")), "column 'x' is not a factor"),
  list(quote(bdeu(ragged, "y", "x")), "column 'y' has 3 values, not 2"),
  list(quote(bdeu(outside, "y", "x")), "column 'y' has code 3 at row 2, outside 1...2"),
  list(quote(bdeu(zero, "y", "x")), "column 'x' has code 0 at row 4, outside 1...2"),
  list(quote(tarnlow_data(outside)), "column 'y' has code 3 at row 2, outside 1...2"),
  list(quote(bdeu_table(outside, c("x", "y"))), "column 'y' has code 3 at row 2, outside 1...2"),
  list(quote(bdeu_table(withNA, "y")), "column 'y' has NA at row 3"),
  list(quote(bdeu(tampered, "y", "x")), "column 'y' has code 8 at row 2, outside 1...2"),
  list(quote(bdeu(huge, "y", "x")), "the family's table would have more than 2^31 - 1 cells"),
  list(quote(bdeu(noLevels, "y", "x")), paste("data: a code matrix needs a \"levels\" attribute",
    "with one level count (or one vector of level labels) per column")),
  list(quote(bdeu(workedCodes + 0, "y", "x")),
    "data: a code matrix must have integer storage (storage.mode(data) <- \"integer\")"),
  list(quote(bdeu(list(x = 1), "x")), paste("data must be a data frame of factors, an integer",
    "matrix of codes with a \"levels\" attribute, or a tarnlow_data object")),
  list(quote(bdeu(structure(list(1), class = "tarnlow_data"), "x")),
    "data: not a valid tarnlow_data object"),
  list(quote(bdeu_table(worked, c("x", "x"))), "variables: column 'x' is repeated"),
  list(quote(bdeu_table(worked, character(0))),
    "variables must be one or more column names or positions"),
  list(quote(collapse_table(1:4)), "table must be an integer array (with a dim attribute)"),
  list(quote(collapse_table(array(c(1L, -1L), 2))), "table has a negative count in cell 2"),
  list(quote(collapse_table(array(c(1L, NA), 2))), "table has NA in cell 2"),
  list(quote(collapse_table(array(.Machine$integer.max, c(1, 2)))),
    "the counts of table add up to more than 2^31 - 1"))
for (e in errors) {
  expect_identical(errorOf(eval(e[[1]])), e[[2]], info = deparse(e[[1]]))
}

# Odd objects in every argument: an R error or a result, never a crash.
odd <- list(NULL, list(), integer(0), NA, NA_character_, -1L, 2^31, 1e300, "", "x",
  c("x", "y"), factor("x"), matrix(1:4, 2), data.frame(), worked[0, ], worked,
  tarnlow_data(worked[0, ]), structure(list(1:2, 1L, NULL, list(), 2L), class = "tarnlow_data"),
  structure(list(1:2, 2L, "x", list(NULL), 2L), class = "tarnlow_data"), array(1:8, c(2, 2, 2)),
  quote(x), environment())
calls <- list(
  function(a) bdeu(a, "y", "x"), function(a) bdeu(worked, a, "x"),
  function(a) bdeu(worked, "y", a), function(a) bdeu(worked, "y", "x", iss = a),
  function(a) bnlearn_bdeu("y", "x", worked, a), function(a) tarnlow_data(a),
  function(a) bdeu_table(a, 1), function(a) bdeu_table(worked, a), function(a) collapse_table(a),
  function(a) find_log_marg_lik(a, 2, 2, c(2, 2)), function(a) find_log_marg_lik(c(0, 1), a, 1, 2),
  function(a) find_log_marg_lik(c(0, 1), 2, 1, a))
for (call in calls) {
  for (a in odd) {
    result <- tryCatch(call(a), error = function(e) "error")
    expect_true(is.numeric(result) || identical(result, "error") || inherits(result, "tarnlow_data"),
      info = paste(deparse(body(call)), "with", paste(deparse(a), collapse = " ")))
  }
}
