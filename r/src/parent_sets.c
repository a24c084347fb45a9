/* parent_sets(): the parent-set cache of every column of the data, as a
 * named list (one element per column: its kept sets' scores and parent
 * names, best first), and the scores of a jkl file read back exactly. The
 * search runs on threads without touching R; only the caller's thread
 * looks for an interrupt, through R_ToplevelExec so that no error jumps
 * over the search's storage. */
#include <R.h>
#include <Rinternals.h>
#include <errno.h>
#include <stdlib.h>
#include <time.h>

#include "data_columns.h"
#include "family.h"
#include "parent_cache.h"
#include "source.h"

static void checkInterrupt(void* unused) {
  (void)unused;
  R_CheckUserInterrupt();
}

/* parent_sets(verbose = TRUE): a progress line on R's error stream (a
 * message would need R's condition handlers, which R_ToplevelExec sets
 * aside), renewed at most once a second and ended when all is done. One
 * search at a time runs on R's thread. */
static int showProgress, shownThreads;
static time_t lastShown;

/* True when an interrupt is pending: R_ToplevelExec catches its jump. */
static int interrupted(int64_t done, int64_t total) {
  if (showProgress && (done >= total || time(NULL) != lastShown)) {
    lastShown = time(NULL);
    REprintf("\rparent_sets: %3d%% of %lld sets of columns on %d %s",
             total > 0 ? (int)(done * 100 / total) : 100, (long long)total, shownThreads,
             shownThreads == 1 ? "thread" : "threads");
    if (done >= total) {
      REprintf("\n");
      showProgress = 0;
    }
  }
  return R_ToplevelExec(checkInterrupt, NULL) == FALSE;
}

static void releaseHeld(SEXP holder) {
  tarnlowReleaseParentCache((TarnlowParentCache*)R_ExternalPtrAddr(holder));
  R_ClearExternalPtr(holder);
}

static int wholeArgument(SEXP x, const char* what, int lo, int hi) {
  if (!Rf_isNumeric(x) || Rf_isFactor(x) || Rf_xlength(x) != 1 ||
      !isWholeIn(Rf_asReal(x), lo, hi)) {
    Rf_error("%s must be one whole number from %d to %d", what, lo, hi);
  }
  return (int)Rf_asReal(x);
}

static SEXP columnNames(const Source* s) {
  SEXP names = PROTECT(Rf_allocVector(STRSXP, s->numCols));
  char label[32];
  for (int v = 0; v < s->numCols; ++v) {
    if (s->names != R_NilValue) {
      SET_STRING_ELT(names, v, STRING_ELT(s->names, v));
    } else {
      snprintf(label, sizeof label, "%d", v + 1);
      SET_STRING_ELT(names, v, Rf_mkChar(label));
    }
  }
  UNPROTECT(1);
  return names;
}

/* type: -1 for the accurate BDeu, else a local score's type (local_scores.h);
 * k: its penalty, NaN for the default. Both checked in R. */
SEXP C_parent_sets(SEXP data, SEXP maxParents, SEXP iss, SEXP threads, SEXP verbose, SEXP typeArg,
                   SEXP k) {
  Source s;
  sourceOf(data, &s);
  double alpha = priorOf(iss, "iss");
  if (s.numCols < 1) Rf_error("data has no columns");
  int most = wholeArgument(maxParents, "max_parents", 0, s.numCols - 1);
  int workers =
      threads == R_NilValue ? tarnlowUsableCores() : wholeArgument(threads, "threads", 1, 4096);
  int32_t rows;
  TarnlowColumn* columns = dataColumns(&s, &rows);
  if (!Rf_isLogical(verbose) || Rf_xlength(verbose) != 1 || LOGICAL(verbose)[0] == NA_LOGICAL)
    Rf_error("verbose must be TRUE or FALSE");
  showProgress = LOGICAL(verbose)[0];
  shownThreads = workers;
  lastShown = 0;

  const int type = Rf_asInteger(typeArg);
  TarnlowCacheResult r = tarnlowParentCache(columns, s.numCols, (int32_t)rows, most, alpha, type,
                                            Rf_asReal(k), workers, interrupted);
  switch (r.status) {
    case kCacheOk:
      break;
    case kCacheFault:
      columnFault(&s, columns, r.fault);
    case kCacheTableSize:
      Rf_error("the largest family of %d columns has more than 2^31 - 1 cells: lower max_parents",
               most + 1);
    case kCacheAlpha:
      Rf_error("iss %g makes a family's prior per cell underflow to 0 or its score overflow",
               alpha);
    case kCacheTooLarge:
      Rf_error(
          "the parent-set cache would need %.0f bytes before its kept sets, more than the"
          " %.0f bytes of memory available",
          (double)r.bytes, (double)r.limit);
    case kCacheStopped:
      /* R_ToplevelExec took the interrupt: parent_sets() signals it again
       * as R's own interrupt condition. */
      return R_NilValue;
    default:
      Rf_error("out of memory");
  }

  /* A failed R allocation would jump over the cache: an external pointer's
   * finalizer releases it then. */
  SEXP holder = PROTECT(R_MakeExternalPtr(r.cache, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(holder, releaseHeld, TRUE);
  SEXP names = PROTECT(columnNames(&s));
  SEXP out = PROTECT(Rf_allocVector(VECSXP, s.numCols));
  SEXP fields = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(fields, 0, Rf_mkChar("score"));
  SET_STRING_ELT(fields, 1, Rf_mkChar("parents"));
  for (int v = 0; v < s.numCols; ++v) {
    TarnlowChildSets sets = tarnlowChildSets(r.cache, v);
    SEXP child = PROTECT(Rf_allocVector(VECSXP, 2));
    SEXP scores = Rf_allocVector(REALSXP, sets.count);
    SET_VECTOR_ELT(child, 0, scores);
    SEXP parents = Rf_allocVector(VECSXP, sets.count);
    SET_VECTOR_ELT(child, 1, parents);
    for (int32_t i = 0; i < sets.count; ++i) {
      REAL(scores)[i] = sets.scores[i];
      SEXP set = Rf_allocVector(STRSXP, sets.sizes[i]);
      SET_VECTOR_ELT(parents, i, set);
      for (int32_t p = 0; p < sets.sizes[i]; ++p) {
        SET_STRING_ELT(set, p, STRING_ELT(names, sets.parents[sets.offsets[i] + p]));
      }
    }
    Rf_setAttrib(child, R_NamesSymbol, fields);
    SET_VECTOR_ELT(out, v, child);
    UNPROTECT(1);
  }
  releaseHeld(holder);
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(4);
  return out;
}

/* The scores of a jkl file's lines, read by the C library's strtod, which
 * rounds correctly: 17 significant digits give back the written double.
 * NA where a field is not a number. */
SEXP C_jkl_scores(SEXP text) {
  if (TYPEOF(text) != STRSXP) Rf_error("scores must be character");
  R_xlen_t n = Rf_xlength(text);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP field = STRING_ELT(text, i);
    const char* from = field == NA_STRING ? "" : CHAR(field);
    char* end = NULL;
    errno = 0;
    double value = strtod(from, &end);
    REAL(out)[i] = (*from == '\0' || *end != '\0') ? NA_REAL : value;
  }
  UNPROTECT(1);
  return out;
}
