/* The column entry's own time per call, for the benchmark: the family's
 * columns scored back to back in C through the C callable that the package
 * registers, with no R in between. Built by overhead.R with R CMD SHLIB. */
/* clock_gettime under a strict C standard too. */
#define _POSIX_C_SOURCE 199309L

#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>
#include <time.h>

#include "columns.h"

typedef TarnlowColumnScore (*ScoreColumns)(const TarnlowColumn*, int32_t, int32_t, double);

enum { kMaxVars = 64 };

/* columns: a list of factors (the parents, then the child); levels: their
 * level counts; width: 4 for R's own codes, 1 for 1-byte copies of them (as
 * the package reads data scored again and again); returns c(seconds per
 * call, score). */
SEXP libraryTime(SEXP columns, SEXP levels, SEXP iss, SEXP repeats, SEXP width) {
  const ScoreColumns scoreColumns =
      (ScoreColumns)(void (*)(void))R_GetCCallable("tarnlow", "tarnlowScoreColumns");
  const int numVars = Rf_length(columns), calls = Rf_asInteger(repeats);
  if (numVars < 1 || numVars > kMaxVars || Rf_length(levels) != numVars || calls < 1) {
    Rf_error("libraryTime: 1 to %d columns, as many level counts, and calls >= 1", kMaxVars);
  }
  TarnlowColumn family[kMaxVars];
  const R_xlen_t rows = Rf_xlength(VECTOR_ELT(columns, 0));
  for (int v = 0; v < numVars; ++v) {
    SEXP x = VECTOR_ELT(columns, v);
    if (TYPEOF(x) != INTSXP || Rf_xlength(x) != rows) Rf_error("libraryTime: bad column %d", v);
    TarnlowColumn c = {INTEGER(x), 4, 1, INTEGER(levels)[v]};
    if (Rf_asInteger(width) == 1) {
      Rbyte* bytes = (Rbyte*)R_alloc((size_t)rows + 1, 1);
      for (R_xlen_t i = 0; i < rows; ++i) {
        if (INTEGER(x)[i] < 1 || INTEGER(x)[i] > 127) Rf_error("libraryTime: code %d", v);
        bytes[i] = (Rbyte)INTEGER(x)[i];
      }
      c.codes = bytes;
      c.width = 1;
    }
    family[v] = c;
  }
  const double alpha = Rf_asReal(iss);
  TarnlowColumnScore result = {0, 0, -1, -1};
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int k = 0; k < calls; ++k) result = scoreColumns(family, numVars, (int32_t)rows, alpha);
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (result.fault != kFaultNone)
    Rf_error("libraryTime: the column entry failed (%d)", result.fault);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(out)
  [0] =
      ((double)(end.tv_sec - start.tv_sec) + 1e-9 * (double)(end.tv_nsec - start.tv_nsec)) / calls;
  REAL(out)[1] = result.score;
  UNPROTECT(1);
  return out;
}
