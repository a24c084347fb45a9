\name{tarnlow_data}
\alias{tarnlow_data}
\alias{print.tarnlow_data}
\title{Prepared Data for Many Scores}
\description{
  Checks a data set once and converts it to 0-based codes, one column after
  another in one integer vector, from which each score gathers its family's
  columns.
}
\usage{
tarnlow_data(data)
\method{print}{tarnlow_data}(x, \dots)
}
\arguments{
  \item{data}{a data frame of factors or an integer matrix of 1-based codes
    with a \code{"levels"} attribute, as for \code{\link{bdeu}}; a
    \code{tarnlow_data} object is returned as it is.}
  \item{x}{a \code{tarnlow_data} object.}
  \item{\dots}{ignored.}
}
\details{
  The object is accepted wherever \code{data} is: by \code{\link{bdeu}},
  \code{\link{bdeu_table}} and \code{\link{bnlearn_bdeu}}, with the same
  results. Columns that are not factors, and missing values, are kept: they
  are errors only when a family uses them. A code outside its levels in a
  code matrix is an error here already.
}
\value{An object of class \code{"tarnlow_data"}.}
\examples{
d <- data.frame(x = factor(c("a", "a", "b", "b")), y = factor(c("u", "v", "v", "v")))
prepared <- tarnlow_data(d)
prepared
bdeu(prepared, "y", "x")
}
