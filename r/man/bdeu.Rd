\name{bdeu}
\alias{bdeu}
\title{The BDeu Score of a Family}
\description{
  The natural log of the marginal likelihood of \code{child} given
  \code{parents} under symmetric Dirichlet priors with equivalent sample size
  \code{iss}: the BDeu local score of the family.
}
\usage{
bdeu(data, child, parents = character(), iss = 1, accurate = FALSE)
}
\arguments{
  \item{data}{a data frame of factors, an integer matrix of 1-based codes
    with a \code{"levels"} attribute (one level count per column, or a list
    of one vector of level labels per column), or a \code{tarnlow_data}
    object from \code{\link{tarnlow_data}}.}
  \item{child}{the column to score: one name (a character string) or one
    column number, counted from 1.}
  \item{parents}{its parents: names or column numbers, none by default.}
  \item{iss}{the equivalent sample size: one finite positive number.}
  \item{accurate}{\code{TRUE} to sum the score over the occupied cells
    alone, compensated, in a fixed order: within about 1e-13 relative of
    the exact value where the default order drifts on sparse tables (up to
    1e-9 where many parent configurations hold few rows), and exactly the
    bits that \code{\link{parent_sets}} and \code{\link{write_jkl}} store.}
}
\details{
  With K cells in the joint table of the family and J in the table of the
  parents, each cell of the joint table gets the prior weight \code{iss}/K
  and each cell of the parents' table \code{iss}/J. Every declared level of
  a factor is a level of the table, observed or not, so unused levels change
  the score.

  Only the family's columns are read, in place, by the library: nothing of
  the data is converted. A \code{tarnlow_data} object saves the checks of
  the data's shape on every call.

  Data scored again and again (as by a structure search) is read faster
  from its third call on: for the data set last scored twice in a row, the
  package keeps a reference to each factor column it scores and a 1-byte
  copy of its codes, up to \eqn{2^{22}}{2^22} codes in all, until another
  data set takes its place (a column with \code{NA} or a code above 127 is
  read in place). The scores and errors are the same. R copies a vector
  before it changes one that is shared, so a changed column is a new one,
  scored as it is now. Code that changes a vector in place although it is
  shared breaks that rule: a column changed that way between scores is
  scored from its old copy.

  Columns are named by character strings or numbered by plain numbers; a
  factor is neither (its codes are not the columns its labels name) and is
  an error. A name that two columns of the data share is an error, not the
  first of them.

  Each of these is an error whose message names the argument or column and,
  where one is at fault, the row: a name that is not a column, or is the
  name of two; a column number outside the columns; a child among its
  parents; a parent named twice; a column that is not a factor (or has no
  levels); a missing value or a code outside \code{1} to its level count in
  a column of the family; an \code{iss} that is not one finite positive
  number, or so small that \code{iss} divided by the number of cells is 0,
  or so large that the score overflows; and a family whose table would have
  more than \eqn{2^{31} - 1}{2^31 - 1} cells.
}
\value{One number, the score (never above 0).}
\references{
  Heckerman, D., Geiger, D. and Chickering, D. M. (1995). Learning Bayesian
  networks: the combination of knowledge and statistical data.
  \emph{Machine Learning} 20(3), 197--243.

  Buntine, W. (1991). Theory refinement on Bayesian networks. In
  \emph{Proceedings of the Seventh Conference on Uncertainty in Artificial
  Intelligence}, 52--60.
}
\seealso{\code{\link{bnlearn_bdeu}} for a structure search,
  \code{\link{bdeu_table}} for the counts behind the score.}
\examples{
d <- data.frame(x = factor(c("a", "a", "b", "b")), y = factor(c("u", "v", "v", "v")))
bdeu(d, "y", "x")          # -3.36037538714
bdeu(d, "y")               # y alone
bdeu(d, "y", "x", iss = 10)
}
