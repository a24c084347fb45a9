\name{tarnlow-package}
\alias{tarnlow-package}
\alias{tarnlow}
\docType{package}
\title{BDeu Scores of Categorical Data from the tarnlow Library}
\description{
  The BDeu local score of a variable given its parents, and the count tables
  behind it, computed by the \samp{tarnlow} library, which is compiled into
  this package from its own sources with the same floating-point rules as
  the shared library: the same input gives the same bits on the same machine.

  \itemize{
    \item \code{\link{bdeu}}: the score of a family (a child and its parents).
    \item \code{\link{tarnlow_data}}: checks a data set once, for many
      scores.
    \item \code{\link{bdeu_table}} and \code{\link{collapse_table}}: the joint
      table of some variables, and its sum over the last of them.
    \item \code{\link{bnlearn_bdeu}}: the score as a custom decomposable score
      of a structure search.
    \item \code{\link{family_score}} and \code{\link{bnlearn_score}}: the
      other scores of the same counts (BDs, BDJ, K2, log-likelihood, AIC,
      BIC) by \pkg{bnlearn}'s names, alone and for its searches.
    \item \code{\link{find_log_marg_lik}}: the library's entry over 0-based
      codes.
    \item \code{\link{parent_sets}}: the parent-set cache of exact structure
      learners, every column's parent sets that beat all their subsets.
    \item \code{\link{write_jkl}} and \code{\link{read_jkl}}: a cache in
      the jkl files those learners read.
    \item \code{\link{optimal_network}}: the optimal network of a cache
      (or of data), by dynamic programming or a best-first search.
    \item \code{\link{hc}} and \code{\link{tabu}}: \pkg{bnlearn}'s hill
      climbing and tabu search, run natively on threads.
  }
  \code{news(package = "tarnlow")} lists the changes,
  \code{citation("tarnlow")} says how to cite the package and the score.
}
\section{Data}{
  Data come as a data frame of factors, as an integer matrix of 1-based codes
  with a \code{"levels"} attribute, or as a \code{tarnlow_data} object made
  from either. Every declared level of a factor counts, whether or not an
  observation takes it: drop unused levels first (\code{droplevels}) where
  they should not count. Missing values are errors in the columns that a
  score or a table reads. Scores read the columns in place (data scored
  again and again from 1-byte copies of its columns, \code{\link{bdeu}}):
  nothing of the data is converted.
}
\references{
  Heckerman, D., Geiger, D. and Chickering, D. M. (1995). Learning Bayesian
  networks: the combination of knowledge and statistical data.
  \emph{Machine Learning} 20(3), 197--243.

  Buntine, W. (1991). Theory refinement on Bayesian networks. In
  \emph{Proceedings of the Seventh Conference on Uncertainty in Artificial
  Intelligence}, 52--60.
}
\keyword{package}
