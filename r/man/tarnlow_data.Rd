\name{tarnlow_data}
\alias{tarnlow_data}
\alias{print.tarnlow_data}
\title{Prepared Data for Many Scores}
\description{
  Checks the shape of a data set once (its columns, their names, lengths
  and level counts), for many scores. The data are not converted or copied:
  the object refers to the data frame's factors (or the code matrix)
  themselves, and each score reads its family's columns from there (or
  from the 1-byte copies that \code{\link{bdeu}} describes).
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
  code matrix, and a column name that two columns share, are errors here
  already.

  Since R copies a vector when it is changed, changing the data frame
  afterwards leaves the object as it was.
}
\value{An object of class \code{"tarnlow_data"}: a list with the fields
  \describe{
    \item{\code{codes}}{the columns: a list of the data frame's columns
      (\code{NULL} for one that is not a factor), or the code matrix;}
    \item{\code{rows}}{the number of rows;}
    \item{\code{names}}{the column names, or \code{NULL};}
    \item{\code{levels}}{the level count of each column, \code{NA} for one
      that is not a factor;}
    \item{\code{labels}}{a list of the level labels of each column
      (\code{NULL} where there are none).}
  }
}
\examples{
d <- data.frame(x = factor(c("a", "a", "b", "b")), y = factor(c("u", "v", "v", "v")))
prepared <- tarnlow_data(d)
prepared
bdeu(prepared, "y", "x")
}
