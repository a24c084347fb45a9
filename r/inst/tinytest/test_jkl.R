# read_jkl() and write_jkl(): the table of jkl files that both hosts refuse
# (or read) with the same words, truncations of a real file at every line,
# writers that refuse what the reader would, names by position, and a
# failed write as an error.

errorOf <- function(expr) tryCatch({ expr; "no error" }, error = conditionMessage)

# The bytes of a case of jkl_cases.txt: \n, \r, \t, \\ and \xHH escapes.
decode <- function(s) {
  tokens <- regmatches(s, gregexpr("\\\\x[0-9a-fA-F]{2}|\\\\[nrt\\\\]|.", s, perl = TRUE))[[1]]
  as.raw(vapply(tokens, function(t) {
    if (nchar(t) == 4) return(strtoi(substr(t, 3, 4), 16L))
    switch(t, "\\n" = 10L, "\\r" = 13L, "\\t" = 9L, "\\\\" = 92L, utf8ToInt(t))
  }, integer(1), USE.NAMES = FALSE))
}
asText <- function(bytes) `Encoding<-`(rawToChar(bytes), "UTF-8")

table <- readLines(system.file("extdata", "jkl_cases.txt", package = "tarnlow"))
table <- strsplit(table[nzchar(table) & !startsWith(table, "#")], "\t", fixed = TRUE)
file <- tempfile(fileext = ".jkl")
for (case in table) {
  writeBin(decode(case[[2]]), file)
  message <- asText(decode(case[[3]]))
  if (message != "ok") {
    expect_identical(enc2utf8(errorOf(read_jkl(file))), paste0(file, ", ", message), info = case[[1]])
    next
  }
  cache <- read_jkl(file)
  for (sets in cache) expect_true(all(is.finite(sets$score)), info = case[[1]])
  con <- rawConnection(decode(case[[2]]))
  expect_identical(read_jkl(con), cache, info = case[[1]])
  close(con)
  write_jkl(cache, file)
  expect_identical(read_jkl(file), cache, info = case[[1]])
}

# A real cache cut after any of its lines: refused, naming the line after.
set.seed(5)
data <- as.data.frame(lapply(setNames(nm = c("a", "b", "c", "d")),
                             function(n) factor(sample(c("x", "y", "z"), 40, TRUE))))
write_jkl(parent_sets(data, max_parents = 2), file)
lines <- readLines(file)
expect_true(length(lines) > 6)
for (kept in seq_along(lines) - 1L) {
  writeLines(lines[seq_len(kept)], file)
  expect_true(startsWith(errorOf(read_jkl(file)),
                         sprintf("%s, line %d: the file ends where", file, kept + 1L)),
              info = kept)
}

# The writer refuses, before it writes a byte, what the reader would.
one <- function(names, parents = list(character()), score = -1) {
  cache <- lapply(names, function(n) list(score = score, parents = parents))
  names(cache) <- names
  cache
}
latin1 <- `Encoding<-`("caf\xe9", "latin1")
badCaches <- list(
  list(one("a b"), "a jkl file cannot hold the name 'a b': it has white space or a control character"),
  list(one("a\u0085"), "it has white space or a control character"),
  list(one("-2"), "a jkl file cannot hold the name '-2': it reads as a score"),
  list(one(""), "it is empty"),
  list(one("caf\xe9"), "it is not UTF-8"),
  list(one("a", score = NaN), "cache$a must hold finite scores"),
  list(one("a", score = -Inf), "cache$a must hold finite scores"),
  list(one("a", list("z")), "parent 'z' of 'a' is not a variable of the cache"),
  list(one("a", list("a")), "the child 'a' is among its parents"),
  list(one(c("a", "b"), list(c("b", "b"))), "parent 'b' of 'a' is named twice"),
  list(one(c("a", "a")), "variable 'a' is listed twice")
)
for (case in badCaches) {
  unlink(file)
  message <- errorOf(write_jkl(case[[1]], file))
  expect_true(grepl(case[[2]], message, fixed = TRUE, useBytes = TRUE), info = case[[2]])
  expect_false(file.exists(file), info = case[[2]])
}

# Connections: opened here in binary, or already open as text.
writeLines(c("1", "a 1", "-1 0"), file)
expect_identical(read_jkl(file(file)), read_jkl(file))
expect_identical(read_jkl(textConnection(c("1", "a 1", "-1 0"))), read_jkl(file))
expect_true(grepl("line 3: 'x' is not a finite score",
                  errorOf(read_jkl(textConnection(c("1", "a 1", "x 0")))), fixed = TRUE))

# A Latin-1 name is written in UTF-8 and reads back as the same name.
write_jkl(one(latin1), file)
expect_identical(readBin(file, "raw", 100), charToRaw("1\ncaf\xc3\xa9 1\n-1 0\n"))
expect_identical(names(read_jkl(file)), enc2utf8(latin1))

# By position: ids from 0, names need no check.
cache <- list(`a b` = list(score = c(-1.5, -2), parents = list("c", character())),
              c = list(score = -0.25, parents = list(character())))
write_jkl(cache, file, names = FALSE)
expect_identical(readLines(file), c("2", "0 2", "-1.5 1 1", "-2 0", "1 1", "-0.25 0"))
expect_identical(errorOf(write_jkl(cache, file, names = NA)), "names must be TRUE or FALSE")

# A full disk is an error, however small the file.
expect_identical(errorOf(write_jkl(one("a"), "/dev/full")),
                 "cannot write '/dev/full': No space left on device")
unlink(file)
