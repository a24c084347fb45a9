\name{write_jkl}
\alias{write_jkl}
\alias{read_jkl}
\title{Parent-Set Caches in jkl Files}
\description{
  \code{write_jkl} writes a cache from \code{\link{parent_sets}} in the jkl
  format of exact structure learners; \code{read_jkl} reads one back.
}
\usage{
write_jkl(cache, file, names = TRUE)
read_jkl(file)
}
\arguments{
  \item{cache}{a named list as \code{\link{parent_sets}} returns.}
  \item{file}{a file name or a connection. \code{read_jkl} reads a
    connection that is not open in binary; one already open as text (a
    \code{textConnection}) by its lines, as R has read them.}
  \item{names}{\code{TRUE} to write each variable by its name;
    \code{FALSE} to write it by its position in the cache, from 0, for
    solvers that read ids.}
}
\details{
  The file holds the number of variables on its first line; then, for each
  variable, a line \code{NAME COUNT} and \code{COUNT} lines
  \code{SCORE K P1 ... PK}. Scores are written with 17 significant digits
  and read by the C library's \code{strtod}, so that they read back to the
  same numbers. The file is UTF-8, its lines end in \code{\\n}.

  \code{read_jkl} reads the file as untrusted input, by the same grammar as
  the Python package's \code{read_jkl}, and stops with the file's name and
  the line at the first fault: the text is UTF-8 (a byte-order mark is
  skipped), lines end in \code{\\n} or \code{\\r\\n}, fields are separated
  by spaces and tabs, blank lines are skipped, and no other white space or
  control character appears; counts are ASCII digits up to 2^31 - 1;
  scores are finite decimal numbers; every K matches its parents; every
  parent is a variable of the file other than the child, named once; no
  name reads as a number other than a count. Memory grows with what is
  read, never with a count that the file claims.

  \code{write_jkl} checks the cache against the same rules before it writes
  anything, and a failed write (a full disk) is an error.
}
\value{\code{write_jkl}: the cache, invisibly. \code{read_jkl}: the cache
  the file holds, in the structure that \code{\link{parent_sets}} returns.}
\examples{
data <- data.frame(x = factor(c("a", "a", "b", "b")), y = factor(c("u", "v", "v", "v")))
cache <- parent_sets(data, max_parents = 1)
file <- tempfile(fileext = ".jkl")
write_jkl(cache, file)
identical(read_jkl(file), cache)
write_jkl(cache, file, names = FALSE)
readLines(file)
unlink(file)
}
