\name{bnlearn_bdeu}
\alias{bnlearn_bdeu}
\title{BDeu as a Custom Score of a Structure Search}
\description{
  The BDeu score with the signature of a custom decomposable score,
  \code{function(node, parents, data, args)}, as the structure searches of
  the \pkg{bnlearn} package call it.
}
\usage{
bnlearn_bdeu(node, parents, data, args)
}
\arguments{
  \item{node}{the column to score: one name (a character string).}
  \item{parents}{the names of its parents (\code{character(0)} for none).}
  \item{data}{the whole data set, a data frame of factors (or any data that
    \code{\link{bdeu}} takes).}
  \item{args}{a named list (or \code{NULL}); its element named exactly
    \code{iss} is the equivalent sample size, 1 when it is absent.}
}
\details{
  The search hands over the whole data frame on every call. Only the
  family's columns are read: in place on their first calls, and then from
  the 1-byte copies described in \code{\link{bdeu}}, which a column that
  changes between calls never shares, so that a data frame is always
  scored as it is.

  \code{args} is read by exact names, never by partial matching: an element
  with another name (such as \code{issx} or \code{alpha}), or without one,
  is an error that lists the known names. The other errors are those of
  \code{\link{bdeu}}.

  \pkg{bnlearn} 5.x names the custom score \code{"custom-score"};
  \pkg{bnlearn} 4.x names it \code{"custom"}. Each refuses the other's
  name; the function is the same for both (tested with 4.9 and 5.2.1):
  \preformatted{
# bnlearn 5.x
bnlearn::hc(df, score = "custom-score", fun = tarnlow::bnlearn_bdeu,
  args = list(iss = 1))
# bnlearn 4.x
bnlearn::hc(df, score = "custom", fun = tarnlow::bnlearn_bdeu,
  args = list(iss = 1))}
}
\value{One number, the score of the family.}
\examples{
d <- data.frame(x = factor(c("a", "a", "b", "b")), y = factor(c("u", "v", "v", "v")))
bnlearn_bdeu("y", "x", d, list(iss = 1))
}
