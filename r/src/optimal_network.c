/* optimal_network()'s entry: a cache given by column positions (each
 * variable's scores and its sets' 0-based parents) copied into the C
 * layout, solved without touching R, the caller's thread looking for an
 * interrupt through R_ToplevelExec, and the chosen sets returned. */
#include <R.h>
#include <Rinternals.h>

#include "optimal_cache.h"
#include "optimal_network.h"

static void checkInterrupt(void* unused) {
  (void)unused;
  R_CheckUserInterrupt();
}

static int interrupted(void) { return R_ToplevelExec(checkInterrupt, NULL) == FALSE; }

/* scores: a list of numeric vectors; parents: a list, per variable, of
 * integer vectors; threads: 0 for every core. list(chosen = 1-based
 * indices, score = the network's score), or an error naming the variable
 * and set (1-based) at fault. */
SEXP C_optimal_network(SEXP scores, SEXP parents, SEXP threads) {
  if (TYPEOF(scores) != VECSXP || TYPEOF(parents) != VECSXP ||
      Rf_xlength(scores) != Rf_xlength(parents) || Rf_xlength(scores) > 4096)
    Rf_error("the cache must be two lists of one length");
  const int n = (int)Rf_xlength(scores);
  TarnlowChildSets* sets =
      (TarnlowChildSets*)R_alloc((size_t)(n > 0 ? n : 1), sizeof(TarnlowChildSets));
  for (int v = 0; v < n; ++v) {
    SEXP score = VECTOR_ELT(scores, v), sets_v = VECTOR_ELT(parents, v);
    if (TYPEOF(score) != REALSXP || TYPEOF(sets_v) != VECSXP ||
        Rf_xlength(score) != Rf_xlength(sets_v) || Rf_xlength(score) > INT32_MAX)
      Rf_error("variable %d: one score for each parent set", v + 1);
    const int count = (int)Rf_xlength(score);
    R_xlen_t total = 0;
    for (int i = 0; i < count; ++i) {
      if (TYPEOF(VECTOR_ELT(sets_v, i)) != INTSXP) Rf_error("parent sets must be integer");
      total += Rf_xlength(VECTOR_ELT(sets_v, i));
    }
    int32_t* sizes = (int32_t*)R_alloc((size_t)count + 1, sizeof(int32_t));
    int64_t* offsets = (int64_t*)R_alloc((size_t)count + 1, sizeof(int64_t));
    int32_t* all = (int32_t*)R_alloc((size_t)total + 1, sizeof(int32_t));
    int64_t at = 0;
    for (int i = 0; i < count; ++i) {
      SEXP set = VECTOR_ELT(sets_v, i);
      sizes[i] = (int32_t)Rf_xlength(set);
      offsets[i] = at;
      for (R_xlen_t p = 0; p < Rf_xlength(set); ++p)
        all[at++] = INTEGER(set)[p] == NA_INTEGER ? -1 : INTEGER(set)[p];
    }
    TarnlowChildSets s = {count, REAL(score), sizes, offsets, all};
    sets[v] = s;
  }
  const int workers = Rf_asInteger(threads);
  int64_t* chosen = (int64_t*)R_alloc((size_t)n + 1, sizeof(int64_t));
  TarnlowOptimal r = tarnlowOptimalNetwork(sets, n, workers > 0 ? workers : 0, interrupted, chosen);
  switch (r.status) {
    case kOptimalOk:
      break;
    case kOptimalEmpty:
      Rf_error("the cache has no variables");
    case kOptimalTooMany:
      Rf_error("the optimal network takes at most 64 variables");
    case kOptimalTooLarge:
      Rf_error(
          "the optimal network would need %.0f bytes, more than the %.0f bytes of memory"
          " available",
          (double)r.bytes, (double)r.limit);
    case kOptimalStopped:
      R_CheckUserInterrupt();
      Rf_error("interrupted");
    case kOptimalMemory:
      Rf_error("out of memory");
    default: {
      /* The R layer names the variable: status, variable, set, 1-based. */
      SEXP fault = PROTECT(Rf_allocVector(INTSXP, 3));
      INTEGER(fault)[0] = r.status;
      INTEGER(fault)[1] = r.variable + 1;
      INTEGER(fault)[2] = (int)r.set + 1;
      UNPROTECT(1);
      return fault;
    }
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP indices = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(out, 0, indices);
  for (int v = 0; v < n; ++v) INTEGER(indices)[v] = (int)chosen[v] + 1;
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(r.score));
  SEXP fields = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(fields, 0, Rf_mkChar("chosen"));
  SET_STRING_ELT(fields, 1, Rf_mkChar("score"));
  Rf_setAttrib(out, R_NamesSymbol, fields);
  UNPROTECT(2);
  return out;
}
