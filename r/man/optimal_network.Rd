\name{optimal_network}
\alias{optimal_network}
\title{The Optimal Network of a Parent-Set Cache}
\description{
  The directed acyclic graph whose families, one kept parent set per
  variable, have the greatest sum of scores: found exactly from the data's
  parent-set cache (see \code{\link{parent_sets}}) or from a cache given,
  such as one that \code{\link{read_jkl}} reads.
}
\usage{
optimal_network(x, max_parents = 3, iss = 1, threads = NULL, type = "bde",
                k = NULL)
}
\arguments{
  \item{x}{data, as for \code{\link{parent_sets}}, or a cache: a list named
    by the variables, each element a list of \code{score} and
    \code{parents}, as \code{parent_sets} returns it.}
  \item{max_parents, iss}{the cache's size limit and equivalent sample
    size, when \code{x} is data.}
  \item{type, k}{the local score of the cache and the penalty per
    parameter of \code{"aic"} and \code{"bic"}, when \code{x} is data, as
    \code{\link{parent_sets}} takes them; an error with a cache, whose
    scores are its own.}
  \item{threads}{threads of the cache and of the solver: one whole number
    from 1, or \code{NULL} for every core.}
}
\details{
  Up to about 30 variables (as memory allows) a dynamic program over every
  subset of the variables runs on threads; beyond, a best-first search
  over orders of the variables proves optimality while its memory lasts.
  The network is the same for every number of threads; ties between
  networks of equal score are broken by a fixed rule. The solver looks for
  an interrupt about ten times a second.

  It is an error, naming the variable, when the cache has no variables, a
  variable has no sets or no empty set, a set names a parent that is not a
  variable of the cache, or a score is not finite; and, before any work,
  when the solver would need more memory than the machine has available.
}
\value{A bnlearn \code{bn} object where bnlearn is installed, else the
  arcs, a two-column character matrix (\code{from}, \code{to}); either with
  the attribute \code{"score"}, the network's score: the sum of its
  families' scores in the cache's order of the variables.}
\seealso{\code{\link{parent_sets}}, \code{\link{read_jkl}}.}
\examples{
x <- factor(rep(c("a", "b", "b", "a"), 8))
data <- data.frame(x = x, y = x, z = factor(rep(c("u", "v"), 16)))
network <- optimal_network(data, max_parents = 1)
attr(network, "score")
}
