// --score: the scores besides BDeu, from the family's joint table as the
// loaded library counts it, by the library's own local-score code compiled
// in (as --parent-sets compiles the search in).
#pragma once

#include <optional>
#include <string>

#include "family.hpp"
#include "library.hpp"
#include "score/local_scores.hpp"

namespace tarnlow::cli {

// True for "bde" (and "bdeu", the same score), which findLogMargLik of the
// loaded library scores; a Failure for a name that is not a score.
bool isBdeu(const std::string& name);

// The score named `name` (any of --score's names, bde and bdeu too) with
// iss `alpha` and the penalty `k`: the ScoreSpec the searches take. A Failure as
// localScore's.
score::ScoreSpec scoreSpecOf(const std::string& name, double alpha,
                             const std::optional<std::string>& k);

// The score named `name` (bds, bdj, k2, loglik, aic, bic) of the family,
// with iss `alpha` and the penalty `k` (--k, for aic and bic; none: the
// default). A Failure for a --k without aic or bic, or a bad --k value.
double localScore(const Library& library, const Family& family, const std::string& name,
                  double alpha, const std::optional<std::string>& k, const std::string& dataName);

}  // namespace tarnlow::cli
