/* family_score(x, child, parents, type, iss, k): a family's score by any of
 * the library's local scores, every fault an R error naming the argument,
 * the column and the row, as bdeu() raises them. */
#include "family_scores.h"

#include "family.h"
#include "local_scores.h"
#include "source.h"

/* k: NULL for the score's default (NaN to the library), else one number. */
static double penaltyOf(SEXP k) {
  if (k == R_NilValue) return R_NaN;
  if (Rf_xlength(k) == 1 && TYPEOF(k) == REALSXP && !ISNAN(REAL(k)[0])) return REAL(k)[0];
  if (Rf_xlength(k) == 1 && TYPEOF(k) == INTSXP && INTEGER(k)[0] != NA_INTEGER)
    return INTEGER(k)[0];
  Rf_error("k must be one finite non-negative number, or NULL for the default");
  return R_NaN;
}

SEXP C_family_score(SEXP data, SEXP child, SEXP parents, SEXP typeArg, SEXP iss, SEXP k) {
  const int type = TYPEOF(typeArg) == INTSXP && Rf_xlength(typeArg) == 1 ? INTEGER(typeArg)[0] : -1;
  if (!((type >= kScoreBde && type <= kScoreBic) || type == kScoreBdj || type == kScoreBdeAccurate))
    Rf_error("type must be a score type number");
  Source s;
  Family f;
  sourceOf(data, &s);
  const double alpha = priorOf(iss, "iss");
  const double penalty = penaltyOf(k);
  familyOf(&s, child, "child", parents, &f);
  TarnlowColumnScore r =
      tarnlowLocalScoreColumns(f.columns, f.numVars, f.numObs, type, alpha, penalty);
  if (r.fault != kFaultNone || !R_FINITE(r.score))
    familyFault(&s, &f, &r,
                type == kScoreBde || type == kScoreBds || type == kScoreBdeAccurate ? alpha : 1,
                "iss");
  return Rf_ScalarReal(r.score);
}
