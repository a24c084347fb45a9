\name{bdeu_table}
\alias{bdeu_table}
\alias{collapse_table}
\title{The Count Tables Behind a Score}
\description{
  \code{bdeu_table} counts the observations of some variables into their
  joint table with the library's \code{tabulate}; \code{collapse_table} sums
  a table over its last dimension with the library's \code{collapse}. With
  the child last, they are the two tables of the score.
}
\usage{
bdeu_table(data, variables)
collapse_table(table)
}
\arguments{
  \item{data}{a data frame of factors, an integer matrix of 1-based codes
    with a \code{"levels"} attribute, or a \code{tarnlow_data} object.}
  \item{variables}{one or more distinct column names (character strings)
    or column numbers.}
  \item{table}{an integer array of non-negative counts, such as the result
    of \code{bdeu_table} or of \code{\link[base]{table}}.}
}
\details{
  The table has one dimension per variable, in the order given, with every
  declared level (unused ones included), and the dimnames of the levels:
  for factor columns it is what \code{table(data[variables])} gives. The
  levels of a code matrix with level counts only are named by their codes.
  The errors are those of \code{\link{bdeu}}.

  \code{collapse_table} keeps the dimnames and the class of the other
  dimensions; a one-dimensional table collapses to the number of its
  observations. Its counts must add up to at most \eqn{2^{31} - 1}{2^31 - 1}.
}
\value{An integer array of class \code{"table"} for \code{bdeu_table}; an
  integer array (or one integer) for \code{collapse_table}.}
\examples{
d <- data.frame(x = factor(c("a", "a", "b", "b")), y = factor(c("u", "v", "v", "v")))
joint <- bdeu_table(d, c("x", "y"))
joint
collapse_table(joint)      # the table of x
}
