/* The package's .Call entry points: the scores (bdeu, bnlearn_bdeu), the
 * prepared object, the count tables and the library's exported entry over
 * observation-major codes. Each checks the R objects it is handed, so that
 * the library only ever sees arrays as long as the sizes it is given, and
 * turns every bad input into an R error naming the argument, the column
 * and, where one is at fault, the row. */
#include "entries.h"

#include <limits.h>
#include <string.h>

#include "family.h"
#include "family_scores.h"
#include "local_scores.h"
#include "source.h"
#include "tarnlow.h"

/* ---------------------------------------------------------------------- */
/* bdeu(data, child, parents, iss, accurate), bnlearn_bdeu(node, parents,
 * data, args) and tarnlow_data(data). */

/* `accurate` is checked here, not in R: on a small family a call of an R
 * function for the check took a third of bdeu's time. */
SEXP C_bdeu(SEXP data, SEXP child, SEXP parents, SEXP iss, SEXP accurate) {
  if (TYPEOF(accurate) != LGLSXP || Rf_xlength(accurate) != 1 || LOGICAL(accurate)[0] == NA_LOGICAL)
    Rf_error("accurate must be TRUE or FALSE");
  if (LOGICAL(accurate)[0]) {
    SEXP type = PROTECT(Rf_ScalarInteger(kScoreBdeAccurate));
    SEXP score = C_family_score(data, child, parents, type, iss, R_NilValue);
    UNPROTECT(1);
    return score;
  }
  Source s;
  Family f;
  sourceOf(data, &s);
  double alpha = priorOf(iss, "iss");
  familyOf(&s, child, "child", parents, &f);
  return Rf_ScalarReal(familyScore(&s, &f, alpha, "iss"));
}

/* The names that bnlearn_bdeu reads from its `args`, each by exact name. */
static const char* const knownArgs[] = {"iss"};
/* The count follows the array, so a name added there shows up in the error text; issOfArgs,
   however, compares with knownArgs[0] alone. */
enum { kKnownArgs = sizeof knownArgs / sizeof knownArgs[0] };

static void argsError(const char* fault) {
  char known[256] = "";
  for (int k = 0; k < kKnownArgs; ++k) {
    /* Each pass appends at the current end; snprintf truncates at the space left and terminates,
       so the subtraction cannot wrap. */
    size_t used = strlen(known);
    snprintf(known + used, sizeof known - used, "%s'%s'", k > 0 ? ", " : "", knownArgs[k]);
  }
  Rf_error("args: %s; the known names are %s", fault, known);
}

/* The equivalent sample size in bnlearn's `args`: 1 unless named. */
static double issOfArgs(SEXP args) {
  if (args == R_NilValue) return 1;
  if (TYPEOF(args) != VECSXP) Rf_error("args must be a list, such as list(iss = 1)");
  SEXP names = Rf_getAttrib(args, R_NamesSymbol);
  /* A C NULL means not seen yet, which differs from R's NULL: list(iss = NULL) sets iss to
     R_NilValue, and priorOf rejects its zero length instead of falling back to 1. */
  SEXP iss = NULL;
  char fault[320];
  for (R_xlen_t k = 0; k < Rf_xlength(args); ++k) {
    /* A list without a names attribute is read as one of blank names, so its first element is an
       error, while an empty list skips the loop and gives 1. */
    SEXP name = names == R_NilValue ? R_BlankString : STRING_ELT(names, k);
    /* NA_STRING is tested by address first, because its characters are an ordinary "NA". */
    if (name != NA_STRING && strcmp(CHAR(name), knownArgs[0]) == 0) {
      if (iss != NULL) argsError("'iss' is given twice");
      iss = VECTOR_ELT(args, k);
    } else if (name == NA_STRING || CHAR(name)[0] == '\0') {
      snprintf(fault, sizeof fault, "element %lld has no name", (long long)k + 1);
      argsError(fault);
    } else {
      /* The precision caps the name at 256 bytes, which leaves room for the words around it in the
         320 of fault. */
      snprintf(fault, sizeof fault, "unknown name '%.256s'", Rf_translateChar(name));
      argsError(fault);
    }
  }
  return iss == NULL ? 1 : priorOf(iss, "iss");
}

SEXP C_bnlearn_bdeu(SEXP node, SEXP parents, SEXP data, SEXP args) {
  Source s;
  Family f;
  double alpha = issOfArgs(args);
  sourceOf(data, &s);
  familyOf(&s, node, "node", parents, &f);
  return Rf_ScalarReal(familyScore(&s, &f, alpha, "iss"));
}

SEXP C_prepare(SEXP data) {
  Source s;
  sourceOf(data, &s);
  return sourcePrepare(&s);
}

/* ---------------------------------------------------------------------- */
/* bdeu_table(data, variables) and collapse_table(table). */

SEXP C_table(SEXP data, SEXP variables) {
  Source s;
  Family f;
  sourceOf(data, &s);
  variablesOf(&s, variables, &f);
  int64_t cells = 1;
  for (int v = 0; v < f.numVars; ++v) {
    /* The limit is tested after every factor: the product before it is below 2^31 and so is the
       factor, so 64 bits cannot overflow. A column without levels makes cells 0 and passes;
       familyCheckCodes then rejects it. */
    cells *= f.columns[v].levels;
    if (cells > INT32_MAX) Rf_error("the table would have more than 2^31 - 1 cells");
  }
  /* tabulate does not check the first variable's upper bound. */
  familyCheckCodes(&s, &f);

  const int32_t numObs = f.numObs;
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, f.numVars));
  SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, f.numVars));
  SEXP dimnamesNames = PROTECT(Rf_allocVector(STRSXP, f.numVars));
  /* The library's last variable varies fastest, R's first dimension does:
   * the family goes to the library in reverse, gathered observation-major
   * and 0-based. */
  int32_t* reversedLevels = (int32_t*)R_alloc((size_t)f.numVars, sizeof(int32_t));
  /* The extra element keeps the request above zero when there are no rows. */
  int32_t* codes = (int32_t*)R_alloc((size_t)numObs * (size_t)f.numVars + 1, sizeof(int32_t));
  for (int v = 0; v < f.numVars; ++v) {
    /* With A of 2 levels and B of 3, a row A = 2, B = 3 is gathered as (2, 1). The library counts
       it in cell 2 * 2 + 1 = 5, which is R's cell (2 - 1) + 2 * (3 - 1) = 5. */
    const int r = f.numVars - 1 - v;
    /* Reading ints is right because variablesOf leaves the 4-byte codes in place; familyOf may
       switch a family to 1-byte copies. */
    const int* column = (const int*)f.columns[v].codes;
    INTEGER(dim)[v] = f.columns[v].levels;
    reversedLevels[r] = f.columns[v].levels;
    for (int32_t i = 0; i < numObs; ++i)
      codes[(size_t)i * (size_t)f.numVars + (size_t)r] = column[i] - 1;
    SET_VECTOR_ELT(dimnames, v, sourceLevelLabels(&s, f.index[v], f.columns[v].levels));
    SEXP name = s.names == R_NilValue ? NA_STRING : STRING_ELT(s.names, f.index[v]);
    SET_STRING_ELT(dimnamesNames, v, name == NA_STRING ? R_BlankString : name);
  }
  SEXP counts = PROTECT(Rf_allocVector(INTSXP, (R_xlen_t)cells));
  /* Rf_allocVector does not clear an integer vector. */
  memset(INTEGER(counts), 0, (size_t)cells * sizeof(int));
  tabulate(codes, numObs, f.numVars, reversedLevels, INTEGER(counts));
  /* tabulate returns no status that is read here, so the sum is the test: each row must have been
     counted once. Zero rows give 0 and pass. */
  int64_t total = 0;
  for (int64_t k = 0; k < cells; ++k) total += INTEGER(counts)[k];
  if (total != numObs) Rf_error("the table could not be counted: memory ran out");

  Rf_setAttrib(dimnames, R_NamesSymbol, dimnamesNames);
  /* The dim must be set before the dimnames, which R checks against it. */
  Rf_setAttrib(counts, R_DimSymbol, dim);
  Rf_setAttrib(counts, R_DimNamesSymbol, dimnames);
  Rf_setAttrib(counts, R_ClassSymbol, Rf_mkString("table"));
  UNPROTECT(4);
  return counts;
}

SEXP C_collapse(SEXP table) {
  /* A plain vector has no dim and yields R_NilValue, which the type test below turns away. */
  SEXP dim = Rf_getAttrib(table, R_DimSymbol);
  if (TYPEOF(table) != INTSXP || TYPEOF(dim) != INTSXP || Rf_xlength(dim) < 1) {
    Rf_error("table must be an integer array (with a dim attribute)");
  }
  if (Rf_xlength(table) > INT32_MAX) Rf_error("table has more than 2^31 - 1 cells");
  const int32_t cells = (int32_t)Rf_xlength(table);
  const int* counts = INTEGER(table);
  int64_t total = 0;
  for (int32_t k = 0; k < cells; ++k) {
    /* NA_INTEGER is the smallest int, so it must be tested before the sign to get its own message. */
    if (counts[k] == NA_INTEGER) Rf_error("table has NA in cell %lld", (long long)k + 1);
    if (counts[k] < 0) Rf_error("table has a negative count in cell %lld", (long long)k + 1);
    total += counts[k];
  }
  /* No sum of a subset of the cells can then leave 32 bits. */
  if (total > INT32_MAX) Rf_error("the counts of table add up to more than 2^31 - 1");

  const int numDims = (int)Rf_xlength(dim);
  const int32_t last = INTEGER(dim)[numDims - 1];
  int64_t outerCells = 1;
  /* The product leaves out the last dimension, so the length check above does not bound it: dims
     100000, 100000, 0 have no cells but 10^10 outer ones. A one-dimensional table keeps the empty
     product 1. */
  for (int d = 0; d < numDims - 1; ++d) {
    outerCells *= INTEGER(dim)[d];
    if (outerCells > INT32_MAX) Rf_error("table has more than 2^31 - 1 cells");
  }
  const int32_t outer = (int32_t)outerCells;
  SEXP marginal = PROTECT(Rf_allocVector(INTSXP, outer));
  memset(INTEGER(marginal), 0, (size_t)outer * sizeof(int));
  /* R's last dimension varies slowest: its levels are `last` slabs of
   * `outer` cells, each added cell by cell (blocks of one). */
  if (cells > 0) {
    /* For dim (2, 3) and counts 1 ... 6 the slabs (1, 2), (3, 4) and (5, 6) add up to (9, 12). */
    for (int32_t l = 0; l < last; ++l)
      collapse(counts + (size_t)l * (size_t)outer, outer, INTEGER(marginal), 1);
  }
  /* A one-dimensional table returns its total as a bare integer, without dim or class. */
  if (numDims > 1) {
    SEXP newDim = PROTECT(Rf_allocVector(INTSXP, numDims - 1));
    memcpy(INTEGER(newDim), INTEGER(dim), (size_t)(numDims - 1) * sizeof(int));
    SEXP dimnames = Rf_getAttrib(table, R_DimNamesSymbol);
    Rf_setAttrib(marginal, R_DimSymbol, newDim);
    if (dimnames != R_NilValue) {
      SEXP names = Rf_getAttrib(dimnames, R_NamesSymbol);
      SEXP newDimnames = PROTECT(Rf_allocVector(VECSXP, numDims - 1));
      for (int d = 0; d < numDims - 1; ++d) SET_VECTOR_ELT(newDimnames, d, VECTOR_ELT(dimnames, d));
      if (names != R_NilValue) {
        SEXP newNames = PROTECT(Rf_allocVector(STRSXP, numDims - 1));
        for (int d = 0; d < numDims - 1; ++d) SET_STRING_ELT(newNames, d, STRING_ELT(names, d));
        Rf_setAttrib(newDimnames, R_NamesSymbol, newNames);
        UNPROTECT(1);
      }
      Rf_setAttrib(marginal, R_DimNamesSymbol, newDimnames);
      UNPROTECT(1);
    }
    if (Rf_inherits(table, "table")) Rf_setAttrib(marginal, R_ClassSymbol, Rf_mkString("table"));
    UNPROTECT(1);
  }
  UNPROTECT(1);
  return marginal;
}

/* ---------------------------------------------------------------------- */
/* find_log_marg_lik(codes, num_obs, num_vars, num_levels, alpha): the
 * library's exported entry over 0-based, observation-major codes. */

static double numberAt(SEXP x, R_xlen_t k) {
  /* Mapping the integer NA to NA_REAL lets one ISNAN test serve both types. The caller must have
     checked the type and that k is within the length. */
  if (TYPEOF(x) == INTSXP) return INTEGER(x)[k] == NA_INTEGER ? NA_REAL : INTEGER(x)[k];
  return REAL(x)[k];
}

static int32_t wholeArgument(SEXP x, const char* what, double lo) {
  /* The type and length tests must come first, as numberAt reads without checking. */
  if (!((TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP) && Rf_xlength(x) == 1 &&
        isWholeIn(numberAt(x, 0), lo, INT32_MAX))) {
    Rf_error("%s must be one whole number in %g...2147483647", what, lo);
  }
  return (int32_t)numberAt(x, 0);
}

SEXP C_find_log_marg_lik(SEXP codes, SEXP numObsArg, SEXP numVarsArg, SEXP numLevelsArg,
                         SEXP alphaArg) {
  int32_t numObs = wholeArgument(numObsArg, "num_obs", 0);
  /* At least one variable is required: the code below divides by numVars and reads levels[numVars
     - 1]. */
  int32_t numVars = wholeArgument(numVarsArg, "num_vars", 1);
  if (!(TYPEOF(numLevelsArg) == INTSXP || TYPEOF(numLevelsArg) == REALSXP)) {
    Rf_error("num_levels must be numeric");
  }
  if (Rf_xlength(numLevelsArg) != numVars) {
    Rf_error("num_levels has %lld values, but num_vars is %d", (long long)Rf_xlength(numLevelsArg),
             numVars);
  }
  int32_t* levels = (int32_t*)R_alloc((size_t)numVars, sizeof(int32_t));
  int64_t cells = 1;
  for (int32_t v = 0; v < numVars; ++v) {
    double count = numberAt(numLevelsArg, v);
    if (!isWholeIn(count, 1, INT32_MAX)) {
      Rf_error("num_levels[%d] must be a whole number in 1...2147483647", v + 1);
    }
    levels[v] = (int32_t)count;
    cells *= levels[v];
    if (cells > INT32_MAX) Rf_error("the level counts multiply to more than 2^31 - 1");
  }
  if ((int64_t)numObs * numVars > INT32_MAX) Rf_error("num_obs * num_vars is above 2^31 - 1");
  if (!(TYPEOF(codes) == INTSXP || TYPEOF(codes) == REALSXP)) Rf_error("codes must be numeric");
  if (Rf_xlength(codes) != (R_xlen_t)numObs * numVars) {
    Rf_error("codes has %lld values, but num_obs * num_vars is %lld", (long long)Rf_xlength(codes),
             (long long)numObs * numVars);
  }
  double alpha = priorOf(alphaArg, "alpha");
  const R_xlen_t count = Rf_xlength(codes);
  int32_t* data = (int32_t*)R_alloc((size_t)count + 1, sizeof(int32_t));
  for (R_xlen_t k = 0; k < count; ++k) {
    double x = numberAt(codes, k);
    /* With 3 variables, k = 7 is observation 2, variable 1, reported 1-based as observation 3,
       variable 2. */
    int32_t v = (int32_t)(k % numVars);
    if (ISNAN(x)) {
      Rf_error("codes has NA at observation %lld, variable %d", (long long)(k / numVars) + 1,
               v + 1);
    }
    if (!isWholeIn(x, 0, levels[v] - 1)) {
      Rf_error("codes: observation %lld, variable %d has code %g, outside 0...%d",
               (long long)(k / numVars) + 1, v + 1, x, levels[v] - 1);
    }
    data[k] = (int32_t)x;
  }
  /* Starting from NA means that a call which stores nothing fails the finite test below. */
  double score = NA_REAL;
  findLogMargLik(data, &numObs, &numVars, levels, &alpha, &score);
  if (!R_FINITE(score)) {
    /* Every count is at least 1, so the division is exact: levels 2, 3, 4 give 24 joint and 6
       parent cells. priorError does not return. */
    priorError("alpha", alpha, (double)cells, (double)(cells / levels[numVars - 1]));
  }
  return Rf_ScalarReal(score);
}
