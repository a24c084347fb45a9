/* greedy_search(): a network learned from every column of the data by hill
 * climbing or tabu search, as a list of its arcs (a two-column matrix of
 * column names), its score and its step count. The search runs on threads
 * without touching R; only the caller's thread looks for an interrupt,
 * through R_ToplevelExec so that no error jumps over the search's storage. */
#include <R.h>
#include <Rinternals.h>
#include <stdint.h>
#include <time.h>

#include "data_columns.h"
#include "greedy_glue.h"
#include "source.h"

static void checkInterrupt(void* unused) {
  (void)unused;
  R_CheckUserInterrupt();
}

static int interrupted(void) { return R_ToplevelExec(checkInterrupt, NULL) == FALSE; }

static double lastShown = 0;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* verbose: the step and score, at most twice a second. */
static void showProgress(double iteration, double score) {
  double t = now();
  if (t - lastShown < 0.5) return;
  lastShown = t;
  REprintf("\rtarnlow: step %.0f, score %.6f", iteration, score);
}

/* An integer vector of 2 k 0-based columns: pairs (from, to). */
static const int32_t* pairsOf(SEXP x, int32_t* count) {
  if (x == R_NilValue) {
    *count = 0;
    return NULL;
  }
  if (TYPEOF(x) != INTSXP || Rf_xlength(x) % 2 != 0) Rf_error("arcs must be integer pairs");
  *count = (int32_t)(Rf_xlength(x) / 2);
  return (const int32_t*)INTEGER(x);
}

static const char* statusText(int32_t status) {
  switch (status) {
    case 2:
      return "an argument is out of range";
    case 3:
      return "an arc names an unknown node or joins a node to itself";
    case 4:
      return "an arc is both whitelisted and blacklisted";
    case 5:
      return "the whitelist holds both directions of an arc";
    case 6:
      return "the start network with the whitelist has a cycle";
    case 7:
      return "a node of the start network with the whitelist has more than 'maxp' parents";
    case 8:
      return "a family of the start network has more than 2^31 - 1 cells";
    default:
      return "out of memory";
  }
}

/* args: c(iss, maxp, max.iter, tabu, max.tabu, restart, perturb, threads,
 * seed, score type, k (NaN: the default)); start, white, black: pairs of 0-based columns or NULL.
 */
SEXP C_greedy_search(SEXP data, SEXP lists, SEXP args, SEXP verbose) {
  Source s;
  sourceOf(data, &s);
  if (s.numCols < 1) Rf_error("data has no columns");
  if (TYPEOF(args) != REALSXP || Rf_xlength(args) != 11) Rf_error("bad search arguments");
  if (TYPEOF(lists) != VECSXP || Rf_xlength(lists) != 3) Rf_error("bad arc lists");
  const double* a = REAL(args);
  TarnlowSearchArgs g;
  g.alpha = a[0];
  g.start = pairsOf(VECTOR_ELT(lists, 0), &g.startArcs);
  g.white = pairsOf(VECTOR_ELT(lists, 1), &g.whiteArcs);
  g.black = pairsOf(VECTOR_ELT(lists, 2), &g.blackArcs);
  g.maxParents = (int32_t)a[1];
  g.maxIter = a[2];
  g.tabu = (int32_t)a[3];
  g.maxTabu = (int32_t)a[4];
  g.restart = (int32_t)a[5];
  g.perturb = (int32_t)a[6];
  g.threads = (int32_t)a[7];
  g.seed = a[8];
  g.score = (int32_t)a[9];
  g.k = a[10];
  int32_t rows;
  TarnlowColumn* columns = dataColumns(&s, &rows);
  int shown = Rf_asLogical(verbose) == TRUE;
  lastShown = now();
  TarnlowSearchResult r =
      tarnlowGreedySearch(columns, s.numCols, rows, &g, interrupted, shown ? showProgress : NULL);
  if (shown) REprintf("\n");
  switch (r.status) {
    case 0:
      break;
    case 1:
      columnFault(&s, columns, r.fault);
    case 9:
      Rf_error("the search would need %.0f bytes, more than the %.0f bytes of memory available",
               r.bytes, r.limit);
    case 11:
      R_CheckUserInterrupt();
      Rf_error("interrupted");
    default:
      Rf_error("%s", statusText(r.status));
  }
  /* Nothing below raises an error before the arcs are copied and freed. */
  SEXP arcs = PROTECT(Rf_allocVector(INTSXP, 2 * (R_xlen_t)r.numArcs));
  for (int32_t k = 0; k < r.numArcs; ++k) {
    INTEGER(arcs)[k] = r.arcs[2 * k] + 1;
    INTEGER(arcs)[r.numArcs + k] = r.arcs[2 * k + 1] + 1;
  }
  double score = r.score, iterations = r.iterations;
  tarnlowReleaseSearch(&r);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(out, 0, arcs);
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(score));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(iterations));
  UNPROTECT(2);
  return out;
}
