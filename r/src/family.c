/* A family named by the caller: the child and its parents (or a table's
 * variables) found in the data and checked, then scored in place by the
 * library's column entry, whose fault report (the column and row at fault)
 * becomes the R error. The wording of the family's faults is the one every
 * host of the library uses. */
#include "family.h"

#include <Rmath.h>
#include <limits.h>
#include <math.h>

#include "byte_codes.h"

#define LABEL(s, index) sourceLabel((s), (index), label, sizeof label)

static void familyInit(Family* f, R_xlen_t numVars) {
  if (numVars > INT_MAX) Rf_error("too many variables");
  f->numVars = (int)numVars;
  f->numObs = 0;
  if (numVars <= kStackVars) {
    f->columns = f->stack;
    f->index = f->stackIndex;
  } else {
    f->columns = (TarnlowColumn*)R_alloc((size_t)numVars, sizeof(TarnlowColumn));
    f->index = (int*)R_alloc((size_t)numVars, sizeof(int));
  }
}

/* The columns of f->index, and the sizes the library takes, checked to fit
 * its 32-bit arguments. */
static void familyColumns(Source* s, Family* f) {
  for (int v = 0; v < f->numVars; ++v) {
    Column c = sourceColumn(s, f->index[v]);
    TarnlowColumn column = {c.codes, 4, 1, c.levels};
    f->columns[v] = column;
  }
  R_xlen_t rows = s->numRows < 0 ? 0 : s->numRows;
  if (rows > INT32_MAX) Rf_error("data has more than 2^31 - 1 rows");
  if (rows * f->numVars > INT32_MAX) {
    Rf_error("the family has more than 2^31 - 1 codes (rows times variables)");
  }
  f->numObs = (int32_t)rows;
}

/* The 1-byte copies of the family's columns, where every one of them has
 * one: the same codes, so the same score and the same faults. Each column
 * is looked up, so that all of them are copied by the next call. */
static void familyBytes(const Source* s, Family* f) {
  if (s->columns == R_NilValue || f->numObs < 1 || f->numVars > kStackVars) return;
  SEXP cache = byteCodesOf(s->columns);
  if (cache == R_NilValue) return;
  const Rbyte* bytes[kStackVars];
  int every = 1;
  for (int v = 0; v < f->numVars; ++v) {
    bytes[v] = byteCodesColumn(cache, f->index[v], VECTOR_ELT(s->columns, f->index[v]), f->numObs);
    every = every && bytes[v] != NULL;
  }
  if (!every) return;
  for (int v = 0; v < f->numVars; ++v) {
    f->columns[v].codes = bytes[v];
    f->columns[v].width = 1;
  }
}

/* Rejects a column named twice among the first `count` of the family. */
static void checkDistinct(const Source* s, const Family* f, int count, const char* what,
                          const char* role) {
  char label[256];
  for (int v = 1; v < count; ++v) {
    for (int u = 0; u < v; ++u) {
      if (f->index[u] == f->index[v]) {
        Rf_error("%s: %s %s is named twice", what, role, LABEL(s, f->index[v]));
      }
    }
  }
}

void familyOf(Source* s, SEXP child, const char* childName, SEXP parents, Family* f) {
  char label[256];
  checkColumnNames(child, childName, "one column name or number");
  if (Rf_xlength(child) != 1) Rf_error("%s must be one column name or number", childName);
  checkColumnNames(parents, "parents", "column names or numbers");
  R_xlen_t numParents = Rf_xlength(parents);
  familyInit(f, numParents + 1);
  int childAt = sourceColumnIndex(s, child, 0, childName);
  for (R_xlen_t k = 0; k < numParents; ++k) {
    int j = sourceColumnIndex(s, parents, k, "parents");
    if (j == childAt) Rf_error("parents: the child %s is among its parents", LABEL(s, j));
    f->index[k] = j;
  }
  checkDistinct(s, f, (int)numParents, "parents", "parent");
  /* The library scores its last variable. */
  f->index[numParents] = childAt;
  familyColumns(s, f);
  familyBytes(s, f);
}

void variablesOf(Source* s, SEXP variables, Family* f) {
  const char* expected = "one or more column names or numbers";
  checkColumnNames(variables, "variables", expected);
  if (Rf_xlength(variables) < 1) Rf_error("variables must be %s", expected);
  familyInit(f, Rf_xlength(variables));
  for (int v = 0; v < f->numVars; ++v) {
    f->index[v] = sourceColumnIndex(s, variables, v, "variables");
  }
  checkDistinct(s, f, f->numVars, "variables", "column");
  familyColumns(s, f);
}

double priorOf(SEXP iss, const char* what) {
  double value = NA_REAL;
  if (Rf_xlength(iss) == 1 && TYPEOF(iss) == REALSXP) value = REAL(iss)[0];
  if (Rf_xlength(iss) == 1 && TYPEOF(iss) == INTSXP && INTEGER(iss)[0] != NA_INTEGER) {
    value = INTEGER(iss)[0];
  }
  if (!(R_FINITE(value) && value > 0)) Rf_error("%s must be one finite positive number", what);
  return value;
}

/* ---------------------------------------------------------------------- */
/* Faults. */

static double cellsOf(const Family* f, int numVars) {
  double cells = 1;
  for (int v = 0; v < numVars; ++v) cells *= f->columns[v].levels;
  return cells;
}

void priorError(const char* name, double alpha, double jointCells, double parentCells) {
  if (alpha / jointCells == 0) {
    Rf_error(
        "%s = %g is too small for the family's %.0f cells: %s / cells is 0 in double precision",
        name, alpha, jointCells, name);
  }
  /* The score adds the log-gamma terms of alpha / K for each of the K cells
   * and of alpha / J for each of the J parent cells. */
  const double terms = fabs(lgammafn(alpha / jointCells)) * jointCells +
                       fabs(lgammafn(alpha / parentCells)) * parentCells;
  if (!R_FINITE(terms)) {
    Rf_error(
        "%s = %g is too large for the family's %.0f cells: the score overflows double "
        "precision",
        name, alpha, jointCells);
  }
  Rf_error("the family could not be scored: memory ran out");
}

/* Raises the error that a failed score means. */
void familyFault(const Source* s, const Family* f, const TarnlowColumnScore* r, double alpha,
                 const char* issName) {
  char label[256];
  const int at = r->column >= 0 && r->column < f->numVars ? f->index[r->column] : -1;
  switch (r->fault) {
    case kFaultLevels:
      if (at >= 0) Rf_error("column %s has no levels", LABEL(s, at));
      break;
    case kFaultTableSize:
      Rf_error("the family's table would have more than 2^31 - 1 cells");
    case kFaultMissing:
      if (at >= 0) Rf_error("column %s has NA at row %lld", LABEL(s, at), (long long)r->row + 1);
      break;
    case kFaultOutOfRange:
      if (at >= 0 && r->row >= 0 && r->row < f->numObs) {
        const TarnlowColumn* c = &f->columns[r->column];
        const int code =
            c->width == 1 ? ((const Rbyte*)c->codes)[r->row] : ((const int*)c->codes)[r->row];
        Rf_error("column %s has code %d at row %lld, outside 1...%d", LABEL(s, at), code,
                 (long long)r->row + 1, c->levels);
      }
      break;
    /* An evaluation that overflows leaves no score either: the prior is
     * checked before the heap is blamed. */
    case kFaultAlpha:
    case kFaultNone:
    case kFaultMemory:
      priorError(issName, alpha, cellsOf(f, f->numVars), cellsOf(f, f->numVars - 1));
      break;
    case kFaultPenalty:
      Rf_error("k must be one finite non-negative number, or NULL for the default");
    default:
      break;
  }
  Rf_error("the family could not be scored: the library refused its arguments (fault %d)",
           (int)r->fault);
}

double familyScore(const Source* s, const Family* f, double alpha, const char* issName) {
  TarnlowColumnScore r = tarnlowScoreColumns(f->columns, f->numVars, f->numObs, alpha);
  if (r.fault != kFaultNone || !R_FINITE(r.score)) familyFault(s, f, &r, alpha, issName);
  return r.score;
}

void familyCheckCodes(const Source* s, const Family* f) {
  TarnlowColumnScore r = {NA_REAL, kFaultNone, -1, -1};
  for (int v = 0; v < f->numVars && r.fault == kFaultNone; ++v) {
    if (f->columns[v].levels < 1) r.fault = kFaultLevels, r.column = v;
  }
  /* The first bad code of the lowest row, as the column entry reports it. */
  for (int32_t i = 0; i < f->numObs && r.fault == kFaultNone; ++i) {
    for (int v = 0; v < f->numVars; ++v) {
      const int x = ((const int*)f->columns[v].codes)[i];
      if (x == NA_INTEGER || x < 1 || x > f->columns[v].levels) {
        r.fault = x == NA_INTEGER ? kFaultMissing : kFaultOutOfRange;
        r.column = v;
        r.row = i;
        break;
      }
    }
  }
  if (r.fault != kFaultNone) familyFault(s, f, &r, 1, "iss");
}
