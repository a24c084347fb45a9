# Known scores to the last digit from every kind of data, the scores read in
# place against the library's exported entry, the tables against R's own
# table(), the score as a structure search calls it, and every bad input as
# an error with its message.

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

# Columns read in place against the library's exported entry on R's own
# transpose: one to nine variables and row counts around the vector widths
# of the column entry, and a family of more variables than the glue keeps on
# the stack, whose table is above 2^20 cells.
set.seed(13)
shapes <- c(lapply(c(0L, 1L, 3L, 4L, 7L, 8L, 9L, 15L, 17L, 31L, 33L, 101L), function(rows) {
  lapply(1:9, function(numVars) list(rows = rows, levels = sample(2:5, numVars, replace = TRUE)))
}), list(list(list(rows = 50L, levels = rep(2L, 21)))))
for (shape in unlist(shapes, recursive = FALSE)) {
  rows <- shape$rows
  numVars <- length(shape$levels)
  frame <- as.data.frame(lapply(shape$levels, function(l) {
    factor(sample.int(l, rows, replace = TRUE), levels = seq_len(l))
  }))
  names(frame) <- paste0("v", seq_len(numVars))
  family <- sample(numVars)
  codes <- vapply(frame[family], as.integer, integer(rows))
  expected <- find_log_marg_lik(as.vector(t(codes)) - 1L, rows, numVars, shape$levels[family],
    alpha = 2.5)
  for (data in list(frame, tarnlow_data(frame))) {
    expect_identical(bdeu(data, family[numVars], family[-numVars], iss = 2.5), expected,
      info = sprintf("%d rows, family %s", rows, paste(family, collapse = ",")))
  }
}

# Data scored again and again (as by a structure search) is read from 1-byte
# copies of its columns from the third call on: the same bits on every call,
# a column changed between calls scored as it is now, and its faults in the
# same words. Codes above 127 do not fit a byte.
repeated <- function(data, child, parents) replicate(4, bdeu(data, child, parents, iss = 10))
gathered <- function(frame, family) {
  codes <- vapply(frame[family], as.integer, integer(nrow(frame)))
  find_log_marg_lik(as.vector(t(codes)) - 1L, nrow(frame), length(family),
    vapply(frame[family], nlevels, 1L), alpha = 10)
}
for (round in 1:10) {
  rows <- sample(c(1L, 63L, 200L), 1)
  frame <- data.frame(a = factor(sample.int(3, rows, TRUE), levels = 1:3),
    b = factor(sample.int(2, rows, TRUE), levels = 1:2),
    wide = factor(sample(c(1L, 128L, 200L), rows, TRUE), levels = 1:200))
  for (family in list(c("a", "b"), c("wide", "a", "b"))) {
    expected <- gathered(frame, family)
    n <- length(family)
    for (data in list(frame, tarnlow_data(frame))) {
      expect_identical(repeated(data, family[n], family[-n]), rep(expected, 4),
        info = sprintf("round %d: %s", round, paste(family, collapse = ",")))
    }
  }
  frame$a[1] <- if (frame$a[1] == "1") "2" else "1"
  expect_identical(repeated(frame, "b", "a"), rep(gathered(frame, c("a", "b")), 4),
    info = sprintf("round %d: a changed", round))
  # A copy shares the columns it has not changed: the original and the
  # copy, each scored again and again in turn, keep their own scores.
  copy <- frame
  copy$b[1] <- if (copy$b[1] == "1") "2" else "1"
  for (data in list(frame, copy, frame, copy)) {
    expect_identical(repeated(data, "b", "a"), rep(gathered(data, c("a", "b")), 4),
      info = sprintf("round %d: a copy beside its original", round))
  }
}
# Frames made one after another, each once the last one is collected: the
# new one mostly at the address of the last.
for (round in 1:30) {
  frame <- NULL
  invisible(gc())
  frame <- data.frame(a = factor(sample.int(3, 50, TRUE), levels = 1:3),
    b = factor(sample.int(2, 50, TRUE), levels = 1:2))
  expect_identical(repeated(frame, "b", "a"), rep(gathered(frame, c("a", "b")), 4),
    info = sprintf("frame %d", round))
}
faulty <- data.frame(a = factor(c(1, 2, 1, 2)), b = factor(c(1, NA, 2, 1)),
  c = structure(c(1L, 1L, 3L, 2L), levels = c("1", "2"), class = "factor"))
for (data in list(faulty, tarnlow_data(faulty))) {
  expect_identical(replicate(4, errorOf(bdeu(data, "b", "a"))),
    rep("column 'b' has NA at row 2", 4))
  expect_identical(replicate(4, errorOf(bdeu(data, "c", "a"))),
    rep("column 'c' has code 3 at row 3, outside 1...2", 4))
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

# A prepared object shares the data frame's columns: changing the data frame
# afterwards leaves the object as it was.
original <- titanic
prepared <- tarnlow_data(original)
original$Survived[] <- "Yes"
expect_identical(bits(bdeu(prepared, "Survived", c("Class", "Sex", "Age"))), families[[1]]$score)
expect_true(bdeu(original, "Survived", c("Class", "Sex", "Age")) != bdeu(prepared, "Survived",
  c("Class", "Sex", "Age")))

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
tampered$codes[[2]] <- c(1L, 8L, 2L, 2L)
huge <- workedCodes
attr(huge, "levels") <- c(65536L, 65536L)
ragged <- structure(list(x = factor(1:2), y = factor(1:3)), class = "data.frame")
notFactor <- data.frame(x = 1:4, y = worked$y)
empty <- data.frame(x = factor(character(0), levels = character(0)))
# Two columns named x; y is named once.
twice <- data.frame(x = worked$x, y = worked$y, x = worked$y, check.names = FALSE)
twiceCodes <- workedCodes[, c(1, 2, 1)]
attr(twiceCodes, "levels") <- c(2L, 2L, 2L)
# One name in two encodings is one name.
cafe <- "caf\u00e9"
cafeLatin1 <- iconv(cafe, "UTF-8", "latin1")
encodings <- structure(list(worked$x, worked$y, worked$y), class = "data.frame",
  names = c("x", cafe, cafeLatin1), row.names = 1:4)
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
  list(quote(find_log_marg_lik(c(0, 0, 0, 1), 2, 2, c(2, 2), alpha = 5e-324)), paste(
    "alpha = 4.94066e-324 is too small for the family's 4 cells: alpha / cells is 0 in double",
    "precision")),
  list(quote(bdeu(withNA, "y", "x")), "column 'y' has NA at row 3"),
  list(quote(bdeu(tarnlow_data(withNA), "y", "x")), "column 'y' has NA at row 3"),
  list(quote(bdeu(withNA, "x", "y")), "column 'y' has NA at row 3"),
  list(quote(bdeu(worked, "z")), "child: no column named 'z'"),
  list(quote(bdeu(worked, 3)), "child: column number 3 is outside 1...2"),
  list(quote(bdeu(worked, 1.5)), "child: column number 1.5 is not a whole number"),
  list(quote(bdeu(worked, NA_integer_)), "child: the column number is NA"),
  list(quote(bdeu(worked, NA_real_)), "child: the column number is NA"),
  list(quote(bdeu(worked, NaN)), "child: the column number is NaN"),
  list(quote(bdeu(worked, -Inf)), "child: the column number is -Inf"),
  list(quote(bdeu(worked, 2, c(1, 2.5))), "parents: column number 2.5 is not a whole number"),
  list(quote(bdeu(worked, c("x", "y"))), "child must be one column name or number"),
  list(quote(bdeu(worked, "y", list("x"))), "parents must be column names or numbers"),
  list(quote(bdeu(worked, TRUE)), "child must be one column name or number"),
  # A factor's codes are not the columns its labels name.
  list(quote(bdeu(worked, factor(c("x", "y"))[2], "x")),
    "child is a factor: name columns by character strings (as.character(child)) or numbers"),
  list(quote(bdeu(worked, "y", factor("x"))),
    "parents is a factor: name columns by character strings (as.character(parents)) or numbers"),
  list(quote(bnlearn_bdeu(factor("y"), "x", worked, list())),
    "node is a factor: name columns by character strings (as.character(node)) or numbers"),
  list(quote(bnlearn_bdeu("z", "x", worked, list())), "node: no column named 'z'"),
  list(quote(bdeu_table(worked, factor("y"))), paste("variables is a factor: name columns by",
    "character strings (as.character(variables)) or numbers")),
  # A name that two columns have is refused, not resolved to the first.
  list(quote(bdeu(twice, "x", "y")), "child: column name 'x' is not unique (columns 1 and 3)"),
  list(quote(bdeu(twice, "y", "x")), "parents: column name 'x' is not unique (columns 1 and 3)"),
  list(quote(bdeu(twiceCodes, "y", "x")),
    "parents: column name 'x' is not unique (columns 1 and 3)"),
  list(quote(bnlearn_bdeu("x", character(0), twice, list())),
    "node: column name 'x' is not unique (columns 1 and 3)"),
  list(quote(bdeu_table(twice, "x")), "variables: column name 'x' is not unique (columns 1 and 3)"),
  list(quote(tarnlow_data(twice)), "data: column name 'x' is not unique (columns 1 and 3)"),
  list(quote(tarnlow_data(twiceCodes)), "data: column name 'x' is not unique (columns 1 and 3)"),
  list(quote(bdeu(worked, "y", "x", iss = 0)), "iss must be one finite positive number"),
  list(quote(bdeu(worked, "y", "x", iss = -1)), "iss must be one finite positive number"),
  list(quote(bdeu(worked, "y", "x", iss = Inf)), "iss must be one finite positive number"),
  list(quote(bdeu(worked, "y", "x", iss = NA)), "iss must be one finite positive number"),
  list(quote(bdeu(worked, "y", "x", iss = c(1, 2))), "iss must be one finite positive number"),
  list(quote(bdeu(worked, "y", "x", iss = "1")), "iss must be one finite positive number"),
  list(quote(bdeu(worked, "y", "x", iss = NULL)), "iss must be one finite positive number"),
  list(quote(bdeu(worked, "y", "x", iss = 5e-324)), paste("iss = 4.94066e-324 is too small for",
    "the family's 4 cells: iss / cells is 0 in double precision")),
  list(quote(bdeu(tarnlow_data(worked), "y", "x", iss = 1e-323)), paste("iss = 9.88131e-324 is",
    "too small for the family's 4 cells: iss / cells is 0 in double precision")),
  # bnlearn's args, by exact name only.
  list(quote(bnlearn_bdeu("y", "x", worked, list(iss = 0))), "iss must be one finite positive number"),
  list(quote(bnlearn_bdeu("y", "x", worked, list(issx = 5))),
    "args: unknown name 'issx'; the known names are 'iss'"),
  list(quote(bnlearn_bdeu("y", "x", worked, list(is = 5))),
    "args: unknown name 'is'; the known names are 'iss'"),
  list(quote(bnlearn_bdeu("y", "x", worked, list(alpha = 10))),
    "args: unknown name 'alpha'; the known names are 'iss'"),
  list(quote(bnlearn_bdeu("y", "x", worked, list(iss = 1, 10))),
    "args: element 2 has no name; the known names are 'iss'"),
  list(quote(bnlearn_bdeu("y", "x", worked, list(iss = 1, iss = 2))),
    "args: 'iss' is given twice; the known names are 'iss'"),
  list(quote(bnlearn_bdeu("y", "x", worked, 5)), "args must be a list, such as list(iss = 1)"),
  list(quote(bdeu(notFactor, "y", "x")), "column 'x' is not a factor"),
  list(quote(bdeu(tarnlow_data(notFactor), "y", "x")), "column 'x' is not a factor"),
  list(quote(bdeu(empty, "x")), "column 'x' has no levels"),
  list(quote(bdeu_table(empty, "x")), "column 'x' has no levels"),
  list(quote(bdeu(ragged, "y", "x")), "column 'y' has 3 values, not 2"),
  list(quote(bdeu(outside, "y", "x")), "column 'y' has code 3 at row 2, outside 1...2"),
  list(quote(bdeu(zero, "y", "x")), "column 'x' has code 0 at row 4, outside 1...2"),
  list(quote(tarnlow_data(outside)), "column 'y' has code 3 at row 2, outside 1...2"),
  list(quote(bdeu_table(outside, c("x", "y"))), "column 'y' has code 3 at row 2, outside 1...2"),
  list(quote(bdeu_table(withNA, "y")), "column 'y' has NA at row 3"),
  list(quote(bdeu(tampered, "y", "x")), "column 'y' has code 8 at row 2, outside 1...2"),
  list(quote(bdeu(huge, "y", "x")), "the family's table would have more than 2^31 - 1 cells"),
  list(quote(bdeu_table(huge, c("y", "x"))), "the table would have more than 2^31 - 1 cells"),
  list(quote(bdeu(noLevels, "y", "x")), paste("data: a code matrix needs a \"levels\" attribute",
    "with one level count (or one vector of level labels) per column")),
  list(quote(bdeu(workedCodes + 0, "y", "x")),
    "data: a code matrix must have integer storage (storage.mode(data) <- \"integer\")"),
  list(quote(bdeu(list(x = 1), "x")), paste("data must be a data frame of factors, an integer",
    "matrix of codes with a \"levels\" attribute, or a tarnlow_data object")),
  list(quote(bdeu(structure(list(1), class = "tarnlow_data"), "x")),
    "data: not a valid tarnlow_data object"),
  list(quote(bdeu(unclass(tampered)[c(2, 1, 3, 4, 5)], "x")), paste("data must be a data frame",
    "of factors, an integer matrix of codes with a \"levels\" attribute, or a tarnlow_data object")),
  list(quote(bdeu(structure(unclass(tampered)[c(2, 1, 3, 4, 5)], class = "tarnlow_data"), "x")),
    "data: not a valid tarnlow_data object"),
  list(quote(bdeu_table(worked, c("x", "x"))), "variables: column 'x' is named twice"),
  list(quote(bdeu_table(worked, character(0))),
    "variables must be one or more column names or numbers"),
  list(quote(collapse_table(1:4)), "table must be an integer array (with a dim attribute)"),
  list(quote(collapse_table(array(c(1L, -1L), 2))), "table has a negative count in cell 2"),
  list(quote(collapse_table(array(c(1L, NA), 2))), "table has NA in cell 2"),
  list(quote(collapse_table(array(.Machine$integer.max, c(1, 2)))),
    "the counts of table add up to more than 2^31 - 1"))
for (e in errors) {
  expect_identical(errorOf(eval(e[[1]])), e[[2]], info = deparse(e[[1]]))
}
# Columns that no two share keep working in data where others do.
expect_identical(bdeu(twice, "y"), bdeu(worked, "y"))
expect_identical(bdeu(twice, 2, 1), bdeu(worked, "y", "x"))
expect_identical(bdeu(encodings[1:2], cafeLatin1, "x"), bdeu(worked, "y", "x"))
# (The name in the message is in the session's encoding.)
expect_true(grepl("^child: column name '.+' is not unique \\(columns 2 and 3\\)$",
  errorOf(bdeu(encodings, cafeLatin1, "x"))))
expect_true(grepl("^data: column name '.+' is not unique \\(columns 2 and 3\\)$",
  errorOf(tarnlow_data(encodings))))
# bnlearn's args: iss by its exact name, 1 without it.
expect_identical(bnlearn_bdeu("y", "x", worked, list(iss = 5)), bdeu(worked, "y", "x", iss = 5))
expect_identical(bnlearn_bdeu("y", "x", worked, list()), bdeu(worked, "y", "x", iss = 1))

# A prior too large for the family: a score that is a log-probability (never
# above 0), or an error saying so; never a number of the wrong sign.
for (iss in c(1e15, 1e20, 1e50, 1e300, 1e308)) {
  for (data in list(worked, titanic)) {
    child <- names(data)[2]
    result <- tryCatch(bdeu(data, child, names(data)[1], iss = iss), error = conditionMessage)
    expect_true((is.numeric(result) && is.finite(result) && result <= 0) ||
      startsWith(result, sprintf("iss = %g is too large for the family's", iss)),
      info = sprintf("iss = %g: %s", iss, format(result)))
  }
}

# The faults of a family, in the wording that every host gives them.
familyErrors <- read.delim(system.file("extdata", "family_errors.txt", package = "tarnlow"),
  header = FALSE, comment.char = "#", colClasses = "character",
  col.names = c("case", "child", "parents", "message"))
abc <- data.frame(a = factor(c(1, 2, 1)), b = factor(c(1, 1, 2)), c = factor(c(2, 1, 1)))
expect_true(nrow(familyErrors) > 0)
for (k in seq_len(nrow(familyErrors))) {
  fault <- familyErrors[k, ]
  parents <- if (fault$parents == "-") character(0) else strsplit(fault$parents, ",")[[1]]
  for (data in list(abc, tarnlow_data(abc))) {
    message <- errorOf(bdeu(data, fault$child, parents))
    expect_true(grepl(fault$message, message, fixed = TRUE),
      info = sprintf("%s: '%s' does not hold '%s'", fault$case, message, fault$message))
  }
  message <- errorOf(bnlearn_bdeu(fault$child, parents, abc, list()))
  expect_true(grepl(fault$message, message, fixed = TRUE), info = fault$case)
}

# An unknown column's name: the nearest column suggested, as tarnlow-score
# and the Python package suggest it.
suggestions <- read.delim(system.file("extdata", "column_suggestions.txt", package = "tarnlow"),
  header = FALSE, sep = "|", comment.char = "#", colClasses = "character", quote = "",
  col.names = c("asked", "suggested"), strip.white = FALSE)
near <- data.frame(factor(0:1), factor(1:0), factor(c(0, 0)))
names(near) <- c("Survived", " Age ", "Class ")
expect_true(nrow(suggestions) > 0)
for (k in seq_len(nrow(suggestions))) {
  asked <- suggestions$asked[k]
  expected <- sprintf("child: no column named '%s'%s", asked, suggestions$suggested[k])
  for (data in list(near, tarnlow_data(near))) {
    expect_identical(errorOf(bdeu(data, asked)), expected)
  }
}

# Odd objects in every argument: an R error or a result, never a crash.
odd <- list(NULL, list(), integer(0), NA, NA_character_, -1L, 2^31, 1e300, "", "x",
  c("x", "y"), factor("x"), matrix(1:4, 2), data.frame(), worked[0, ], worked,
  tarnlow_data(worked[0, ]), tarnlow_data(workedCodes), tampered, unclass(tampered),
  structure(list(codes = 1:2, rows = 1L, names = NULL, levels = 2L, labels = list()),
    class = "tarnlow_data"),
  structure(list(codes = list(1:2), rows = 2L, names = "x", levels = 2L, labels = list(NULL)),
    class = "tarnlow_data"),
  structure(list(codes = list("a"), rows = 1L, names = "x", levels = 2L, labels = list(NULL)),
    class = "tarnlow_data"),
  array(1:8, c(2, 2, 2)), list(iss = 2), list(iss = NULL), quote(x), environment())
calls <- list(
  function(a) bdeu(a, "y", "x"), function(a) bdeu(worked, a, "x"),
  function(a) bdeu(worked, "y", a), function(a) bdeu(worked, "y", "x", iss = a),
  function(a) bnlearn_bdeu("y", "x", worked, a), function(a) bnlearn_bdeu(a, "x", worked, list()),
  function(a) bnlearn_bdeu("x", character(0), a, list()), function(a) tarnlow_data(a),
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
