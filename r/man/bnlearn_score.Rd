\name{bnlearn_score}
\alias{bnlearn_score}
\title{Any Local Score as a Custom Score of bnlearn's Searches}
\description{
  \code{\link{family_score}} with the signature of a custom decomposable
  score, \code{function(node, parents, data, args)}, as the structure
  searches of the \pkg{bnlearn} package call it; \code{args$type} names the
  score.
}
\usage{
bnlearn_score(node, parents, data, args = list())
}
\arguments{
  \item{node}{the column to score: one name (a character string).}
  \item{parents}{the names of its parents (\code{character(0)} for none).}
  \item{data}{the whole data set, a data frame of factors.}
  \item{args}{a named list (or \code{NULL}) of \code{type} (\pkg{bnlearn}'s
    name of the score, \code{"bde"} when absent), \code{iss} (1 when
    absent) and \code{k} (the default of the score when absent), as for
    \code{\link{family_score}}.}
}
\details{
  \code{args} is read by exact names: an element with another name, or
  without one, or a name given twice, is an error that lists the known
  names. In \pkg{bnlearn} 4.x the search's score is named
  \code{"custom"}; from 5.0 on \code{"custom-score"}:
  \preformatted{
bnlearn::hc(df, score = "custom-score", fun = tarnlow::bnlearn_score,
  args = list(type = "bic"))}
  Scored this way, a search finds the network that \pkg{bnlearn}'s own
  score of the same name finds, up to ties broken by the last bits.
}
\value{One number, the score of the family.}
\references{
  Heckerman D, Geiger D, Chickering DM (1995). Learning Bayesian Networks:
  The Combination of Knowledge and Statistical Data. \emph{Machine
  Learning}, 20(3), 197--243.

  Scutari M (2016). An Empirical-Bayes Score for Discrete Bayesian
  Networks. In \emph{Proceedings of the 8th International Conference on
  Probabilistic Graphical Models}, PMLR 52, 438--448.
}
\seealso{\code{\link{family_score}}, \code{\link{bnlearn_bdeu}}.}
\examples{
d <- data.frame(x = factor(c("a", "a", "b", "b")), y = factor(c("u", "v", "v", "v")))
bnlearn_score("y", "x", d, list(type = "k2"))
}
