\name{write_jkl}
\alias{write_jkl}
\alias{read_jkl}
\title{Parent-Set Caches in jkl Files}
\description{
  \code{write_jkl} writes a cache from \code{\link{parent_sets}} in the jkl
  format of exact structure learners; \code{read_jkl} reads one back.
}
\usage{
write_jkl(cache, file)
read_jkl(file)
}
\arguments{
  \item{cache}{a named list as \code{\link{parent_sets}} returns.}
  \item{file}{a file name or a connection.}
}
\details{
  The file holds the number of variables on its first line; then, for each
  variable, a line \code{NAME COUNT} and \code{COUNT} lines
  \code{SCORE K P1 ... PK}. Scores are written with 17 significant digits
  and read by the C library's \code{strtod}, so that they read back to the
  same numbers. Names must have no white space. \code{read_jkl} stops,
  naming the line, at a file that breaks the format.
}
\value{\code{write_jkl}: the cache, invisibly. \code{read_jkl}: the cache
  the file holds, in the structure that \code{\link{parent_sets}} returns.}
\examples{
data <- data.frame(x = factor(c("a", "a", "b", "b")), y = factor(c("u", "v", "v", "v")))
cache <- parent_sets(data, max_parents = 1)
file <- tempfile(fileext = ".jkl")
write_jkl(cache, file)
identical(read_jkl(file), cache)
unlink(file)
}
