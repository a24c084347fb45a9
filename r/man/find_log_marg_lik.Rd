\name{find_log_marg_lik}
\alias{find_log_marg_lik}
\title{The Library's Scoring Entry over Raw Codes}
\description{
  The log marginal likelihood of the last of \code{num_vars} variables given
  the others, from 0-based codes stored observation after observation, as
  the library's \code{findLogMargLik} takes them.
}
\usage{
find_log_marg_lik(codes, num_obs, num_vars, num_levels, alpha = 1)
}
\arguments{
  \item{codes}{\code{num_obs * num_vars} whole numbers: the codes of the
    first observation, then of the second, and so on; the code of variable
    \code{v} lies in \code{0} to \code{num_levels[v] - 1}.}
  \item{num_obs}{the number of observations, a whole number.}
  \item{num_vars}{the number of variables, at least 1.}
  \item{num_levels}{\code{num_vars} level counts, each at least 1.}
  \item{alpha}{the equivalent sample size: one finite positive number.}
}
\details{
  Every argument is checked before the library is called: the length of
  \code{codes} against \code{num_obs * num_vars}, the level counts, their
  product (at most \eqn{2^{31} - 1}{2^31 - 1}), each code against its range
  (a message names the observation and the variable), and \code{alpha}.
  \code{\link{bdeu}} is the interface for data frames.
}
\value{One number, the score.}
\examples{
find_log_marg_lik(c(0, 0, 0, 1, 1, 1, 1, 1), 4, 2, c(2, 2))  # -3.36037538714
}
