\name{parent_sets}
\alias{parent_sets}
\alias{as.data.frame.tarnlow_parent_sets}
\alias{summary.tarnlow_parent_sets}
\alias{print.tarnlow_parent_sets}
\alias{print.summary.tarnlow_parent_sets}
\title{The Parent-Set Cache of Every Column}
\description{
  For every column of the data, its candidate parent sets of at most
  \code{max_parents} other columns, each scored by BDeu (or another local
  score, \code{type}) and kept only when
  its score is strictly better than the score of every proper subset: the
  cache that exact structure learners read (see \code{\link{write_jkl}}).
}
\usage{
parent_sets(data, max_parents = 3, iss = 1, threads = NULL, verbose = FALSE,
            type = "bde", k = NULL)
\method{as.data.frame}{tarnlow_parent_sets}(x, row.names = NULL, optional = FALSE, ...)
\method{summary}{tarnlow_parent_sets}(object, ...)
\method{print}{tarnlow_parent_sets}(x, ...)
}
\arguments{
  \item{data}{a data frame of factors, an integer matrix of 1-based codes
    with a \code{"levels"} attribute, or a \code{tarnlow_data} object, as
    for \code{\link{bdeu}}. Every column is a candidate.}
  \item{max_parents}{the most parents of a set: one whole number from 0 to
    the number of columns less one.}
  \item{iss}{the equivalent sample size: one finite positive number.}
  \item{threads}{the threads of the search: one whole number from 1, or
    \code{NULL} for the cores the R process may run on (its CPU affinity,
    as \code{taskset} sets it, on Linux).}
  \item{verbose}{\code{TRUE} to show how far the search is: a line on the
    console's error stream, renewed about once a second, with the share of
    the sets of columns searched and the threads.}
  \item{type}{the score, by bnlearn's name as \code{\link{family_score}}
    takes it: \code{"bde"}, \code{"bds"}, \code{"bdj"}, \code{"k2"},
    \code{"loglik"}, \code{"aic"} or \code{"bic"}.}
  \item{k}{the penalty per parameter of \code{"aic"} and \code{"bic"}:
    one finite non-negative number, or \code{NULL} for bnlearn's default
    (1 and \eqn{\log(n)/2}{log(n)/2}).}
  \item{x, object}{a cache, as \code{parent_sets()} or \code{read_jkl()}
    returns it.}
  \item{row.names, optional, ...}{as for \code{\link{as.data.frame}};
    \code{optional} is not used.}
}
\details{
  Each score is the bits that \code{\link{bdeu}(..., accurate = TRUE)}
  gives for that child and its parents in column order, whatever the
  number of threads: BDeu summed accurately, within about 1e-13 relative
  of the exact value, so that exact learners do not turn near-ties on the
  drift of the default order. With another \code{type}, each score is the
  bits of \code{\link{family_score}(data, child, parents, type, iss, k)}.
  Sets that a bound shows cannot be kept are not scored: for the Dirichlet
  scores BDeu's bound, for \code{"loglik"}, \code{"aic"} and \code{"bic"}
  the penalty of a superset alone against the best score below it. The search looks for an
  interrupt about ten times a second.

  It is an error, before any work, when a column is not a factor, has no
  levels, or holds a missing value or a code outside its levels; when
  \code{max_parents} or \code{iss} is out of range; when the largest
  family's table would have more than \eqn{2^{31} - 1}{2^31 - 1} cells; and
  when the cache would need more memory than the machine has available.
}
\value{A list of class \code{"tarnlow_parent_sets"}, named by the columns;
  each element a list of \code{score}, the kept sets' scores, best first
  (equal scores: fewer parents first), and \code{parents}, a list of one
  character vector of parent names per score, in column order.

  \code{as.data.frame()} gives one row per kept set: \code{child},
  \code{score}, \code{parents} (a list column) and \code{size}, the number
  of parents. \code{summary()} gives one row per child: its number of kept
  \code{sets}, its \code{best_score} and \code{best_parents}, and the
  \code{largest} set kept; \code{print()} shows that summary.}
\seealso{\code{\link{write_jkl}} and \code{\link{read_jkl}} for the file.}
\examples{
data <- data.frame(x = factor(c("a", "a", "b", "b")), y = factor(c("u", "v", "v", "v")))
cache <- parent_sets(data, max_parents = 1)
cache
as.data.frame(cache)
cache$y
identical(cache$y$score[[1]], bdeu(data, "y", accurate = TRUE))
bic <- parent_sets(data, max_parents = 1, type = "bic")
identical(bic$y$score[[1]], family_score(data, "y", character(), type = "bic"))
}
