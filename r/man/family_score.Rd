\name{family_score}
\alias{family_score}
\title{A Family's Local Score by Name: BDe, BDs, BDJ, K2, Log-Likelihood, AIC, BIC}
\description{
  The local score of \code{child} given \code{parents} for any of the
  scores of discrete data that \pkg{bnlearn} names, computed by the
  library from the counts of the family's joint table. Every score is a
  natural log.
}
\usage{
family_score(x, child, parents = character(), type = "bde", iss = 1, k = NULL,
             accurate = FALSE)
}
\arguments{
  \item{x}{a data frame of factors, or any data that \code{\link{bdeu}}
    takes (a \code{tarnlow_data} object among them).}
  \item{child}{the column to score: one name or one column number.}
  \item{parents}{its parents: names or column numbers, none by default.}
  \item{type}{the score, by \pkg{bnlearn}'s name: \code{"bde"},
    \code{"bds"}, \code{"bdj"}, \code{"k2"}, \code{"loglik"}, \code{"aic"}
    or \code{"bic"}.}
  \item{iss}{the equivalent sample size of \code{"bde"} and \code{"bds"}:
    one finite positive number (checked for every type).}
  \item{k}{the penalty per parameter of \code{"aic"} and \code{"bic"}:
    one finite non-negative number, or \code{NULL} for \pkg{bnlearn}'s
    default, 1 for \code{"aic"} and \eqn{\log(n)/2}{log(n)/2} for
    \code{"bic"} with \eqn{n} rows (0 without rows).}
  \item{accurate}{for \code{"bde"}: \code{TRUE} for the accurate sum that
    \code{\link{parent_sets}} stores, as in \code{\link{bdeu}}.}
}
\details{
  With \eqn{N_{jk}}{N_jk} the count of child level \eqn{k} under parent
  configuration \eqn{j}, \eqn{N_j} their sum, \eqn{r} child levels and
  \eqn{q} parent configurations (every declared level counts, observed or
  not):
  \itemize{
    \item \code{"bde"}: BDeu (Heckerman, Geiger and Chickering 1995; Buntine
      1991), the prior \code{iss}\eqn{/(qr)} per cell: exactly the value of
      \code{\link{bdeu}}.
    \item \code{"bds"}: BDs (Scutari 2016), the prior
      \code{iss}\eqn{/(\tilde q r)}{/(q~ r)} per cell of each of the
      \eqn{\tilde q}{q~} configurations that are observed; the others add
      nothing.
    \item \code{"bdj"}: the Bayesian Dirichlet score with Jeffreys' prior,
      1/2 per cell, as \pkg{bnlearn} evaluates it: a family without parents
      takes the prior \eqn{r}{r} for its one configuration where Jeffreys'
      prior gives \eqn{r/2}{r/2}. \code{"k2"}: the K2 score (Cooper and
      Herskovits 1992), 1 per cell.
    \item \code{"loglik"}: \eqn{\sum N_{jk} \log(N_{jk}/N_j)}{sum N_jk log(N_jk / N_j)};
      \code{"aic"} and \code{"bic"} take \eqn{k (r - 1) q} off it.
  }
  These are the definitions of \pkg{bnlearn}'s \code{score(..., by.node =
  TRUE)} (version 5.2.1), whose values they match within 1e-12 relative,
  or, where a score is small beside its log-gamma terms, within the
  rounding of those terms (a few units in the last place of
  \eqn{\log\Gamma(n + 1)}{lgamma(n + 1)}); BDeu keeps the evaluation order
  of \code{\link{bdeu}}. The network's
  graph prior of \pkg{bnlearn} (\code{prior = "uniform"} by default) adds
  nothing. The faults are those of \code{\link{bdeu}}.
}
\value{One number, the score of the family.}
\references{
  Buntine W (1991). Theory Refinement on Bayesian Networks. In
  \emph{Proceedings of the 7th Conference on Uncertainty in Artificial
  Intelligence}, 52--60.

  Cooper GF, Herskovits E (1992). A Bayesian Method for the Induction of
  Probabilistic Networks from Data. \emph{Machine Learning}, 9(4), 309--347.

  Heckerman D, Geiger D, Chickering DM (1995). Learning Bayesian Networks:
  The Combination of Knowledge and Statistical Data. \emph{Machine
  Learning}, 20(3), 197--243.

  Scutari M (2016). An Empirical-Bayes Score for Discrete Bayesian
  Networks. In \emph{Proceedings of the 8th International Conference on
  Probabilistic Graphical Models}, PMLR 52, 438--448.
}
\seealso{\code{\link{bnlearn_score}} for \pkg{bnlearn}'s searches,
  \code{\link{bdeu}}.}
\examples{
d <- data.frame(x = factor(c("a", "a", "b", "b")), y = factor(c("u", "v", "v", "v")))
family_score(d, "y", "x", type = "bic")
family_score(d, "y", "x", type = "bde", iss = 1) == bdeu(d, "y", "x", iss = 1)
}
