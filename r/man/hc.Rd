\name{hc}
\alias{hc}
\alias{tabu}
\title{Hill Climbing and Tabu Search}
\description{
  A Bayesian network learned from every column of the data by greedy
  search over directed acyclic graphs (arc additions, deletions and
  reversals), taking the same steps as the functions of the same names in
  \pkg{bnlearn} with the same \code{score}, with the families of each step
  scored on threads.
}
\usage{
hc(x, start = NULL, whitelist = NULL, blacklist = NULL, score = "bde", ...,
   debug = FALSE, restart = 0, perturb = 1, max.iter = Inf, maxp = Inf,
   threads = NULL, seed = NULL)
tabu(x, start = NULL, whitelist = NULL, blacklist = NULL, score = "bde", ...,
   debug = FALSE, tabu = 10, max.tabu = tabu, max.iter = Inf, maxp = Inf,
   threads = NULL)
}
\arguments{
  \item{x}{a data frame of factors, an integer matrix of 1-based codes with
    a \code{"levels"} attribute, or a \code{tarnlow_data} object, as for
    \code{\link{bdeu}}.}
  \item{start}{the network to start from: a \pkg{bnlearn} \code{bn} object
    or a two-column matrix of arcs by node name; \code{NULL} for none.}
  \item{whitelist, blacklist}{two-column matrices (or data frames) of arcs
    by node name that the network must, or must not, hold.}
  \item{score}{the score, by \pkg{bnlearn}'s names and as
    \code{\link{family_score}} evaluates it: \code{"bde"} (BDeu, the
    default), \code{"bds"}, \code{"bdj"}, \code{"k2"}, \code{"loglik"},
    \code{"aic"} or \code{"bic"}.}
  \item{\dots}{\code{iss}, the imaginary sample size of \code{"bde"} and
    \code{"bds"} (default 1); \code{k}, the penalty per parameter of
    \code{"aic"} and \code{"bic"} (default 1 and log(rows) / 2).}
  \item{debug}{\code{TRUE} shows the step and the score on the console
    while the search runs.}
  \item{restart, perturb}{random restarts of hill climbing, and the arcs
    each one changes.}
  \item{seed}{the seed of the restarts' random changes; \code{NULL} draws
    one from R's generator, so that \code{set.seed()} fixes it.}
  \item{tabu, max.tabu}{the length of the tabu list, and the steps the
    search may take without improving the best network.}
  \item{max.iter}{the most steps.}
  \item{maxp}{the most parents of a node.}
  \item{threads}{threads that score families: one whole number from 1, or
    \code{NULL} for every core of the machine. The result is the same for
    every number.}
}
\details{
  Arcs and the network's score are those of \pkg{bnlearn}'s search (with
  \code{restart = 0}) whenever its choices do not rest on score differences
  equal to the last bit. As in \pkg{bnlearn}, the score difference of an
  arc between two nodes without parents is reused for its reverse only for
  the score-equivalent \code{"bde"}, \code{"loglik"}, \code{"aic"} and
  \code{"bic"}. An arc that is both whitelisted and blacklisted,
  a whitelist that holds both directions of an arc or makes a cycle, and an
  unknown node name are errors. The search looks for an interrupt about ten
  times a second.
}
\value{A \pkg{bnlearn} \code{bn} object when \pkg{bnlearn} is installed,
  else a two-column character matrix of arcs (\code{from}, \code{to}).}
\examples{
x <- data.frame(a = factor(rep(c("u", "v"), 20)), b = factor(rep(c("s", "t"), 20)))
hc(x, threads = 1)
hc(x, score = "bic", k = 1, threads = 1)
}
