/* The package's .Call entry points: each checks the R objects it is handed
 * (types, lengths, names, codes) so that the library only ever sees arrays as
 * long as the sizes it is given, gathers a family's code columns straight
 * into the library's observation-major buffer, and turns every bad input
 * into an R error that names the argument, the column and, where one is at
 * fault, the row.
 *
 * Three kinds of data are read in place, never copied whole:
 *   - a data frame of factors: R's 1-based codes, NA for a missing value;
 *   - an integer matrix of 1-based codes with a "levels" attribute (one
 *     level count per column, or one vector of level labels per column);
 *   - a prepared object from tarnlow_data(): 0-based codes, -1 for NA, in
 *     one column-major integer vector, with the names, labels and level
 *     counts (NA for a column that is not a factor). */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "gather.h"
#include "tarnlow.h"

enum SourceKind { kFrame, kMatrix, kPrepared };

/* The prepared object's fields, in this order. */
enum { kCodes, kRows, kNames, kLabels, kCounts, kPreparedFields };

typedef struct {
  enum SourceKind kind;
  SEXP data;
  SEXP names; /* STRSXP of the column names, or R_NilValue */
  int numCols;
  R_xlen_t numRows; /* -1 for a data frame until a column is read */
  const int* codes; /* matrix, prepared: numRows x numCols, column-major */
  SEXP levels;      /* matrix: its "levels" attribute; prepared: the counts */
  SEXP labels;      /* prepared: the list of level labels */
} Source;

typedef struct {
  const int32_t* codes;
  int32_t levels;
  int index;
} Column;

#define MAX_CODES ((R_xlen_t)INT32_MAX)

static const char* columnLabel(const Source* s, int index, char* buffer, size_t size) {
  if (s->names != R_NilValue) {
    SEXP name = STRING_ELT(s->names, index);
    if (name != NA_STRING && CHAR(name)[0] != '\0') {
      snprintf(buffer, size, "'%s'", Rf_translateChar(name));
      return buffer;
    }
  }
  snprintf(buffer, size, "%d", index + 1);
  return buffer;
}

#define LABEL(s, index) columnLabel((s), (index), label, sizeof label)

/* ---------------------------------------------------------------------- */
/* The data's kind and shape. */

static int isWholeIn(double x, double lo, double hi) {
  return !ISNAN(x) && x == floor(x) && x >= lo && x <= hi;
}

/* The level count of matrix column `index`, from its "levels" attribute. */
static int32_t matrixLevels(const Source* s, int index) {
  SEXP levels = s->levels;
  if (TYPEOF(levels) == VECSXP) {
    SEXP labels = VECTOR_ELT(levels, index);
    if (TYPEOF(labels) != STRSXP)
      Rf_error("data: levels[[%d]] must be a character vector", index + 1);
    if (Rf_xlength(labels) > INT32_MAX)
      Rf_error("data: levels[[%d]] has too many labels", index + 1);
    return (int32_t)Rf_xlength(labels);
  }
  double count = TYPEOF(levels) == INTSXP
                     ? (INTEGER(levels)[index] == NA_INTEGER ? NA_REAL : INTEGER(levels)[index])
                     : REAL(levels)[index];
  if (!isWholeIn(count, 1, INT32_MAX)) {
    Rf_error("data: levels[%d] must be a whole number in 1...2147483647", index + 1);
  }
  return (int32_t)count;
}

static void sourceOf(SEXP data, Source* s) {
  memset(s, 0, sizeof *s);
  s->data = data;
  s->names = R_NilValue;
  s->levels = R_NilValue;
  s->labels = R_NilValue;
  if (TYPEOF(data) == VECSXP && Rf_inherits(data, "tarnlow_data")) {
    s->kind = kPrepared;
    if (Rf_xlength(data) != kPreparedFields) Rf_error("data: not a valid tarnlow_data object");
    SEXP codes = VECTOR_ELT(data, kCodes), rows = VECTOR_ELT(data, kRows);
    SEXP names = VECTOR_ELT(data, kNames), labels = VECTOR_ELT(data, kLabels);
    SEXP counts = VECTOR_ELT(data, kCounts);
    if (TYPEOF(codes) != INTSXP || TYPEOF(rows) != INTSXP || Rf_xlength(rows) != 1 ||
        INTEGER(rows)[0] < 0 || TYPEOF(counts) != INTSXP || TYPEOF(labels) != VECSXP ||
        Rf_xlength(labels) != Rf_xlength(counts) || Rf_xlength(counts) > INT_MAX ||
        (names != R_NilValue &&
         (TYPEOF(names) != STRSXP || Rf_xlength(names) != Rf_xlength(counts)))) {
      Rf_error("data: not a valid tarnlow_data object");
    }
    s->numCols = (int)Rf_xlength(counts);
    s->numRows = INTEGER(rows)[0];
    if (Rf_xlength(codes) / (s->numCols > 0 ? s->numCols : 1) != s->numRows ||
        Rf_xlength(codes) != s->numRows * (R_xlen_t)s->numCols) {
      Rf_error("data: not a valid tarnlow_data object");
    }
    s->codes = INTEGER(codes);
    s->names = names;
    s->levels = counts;
    s->labels = labels;
  } else if (TYPEOF(data) == VECSXP && Rf_inherits(data, "data.frame")) {
    s->kind = kFrame;
    if (Rf_xlength(data) > INT_MAX) Rf_error("data: too many columns");
    s->numCols = (int)Rf_xlength(data);
    s->numRows = -1;
    SEXP names = Rf_getAttrib(data, R_NamesSymbol);
    if (TYPEOF(names) == STRSXP && Rf_xlength(names) == s->numCols) s->names = names;
  } else if (Rf_isMatrix(data)) {
    s->kind = kMatrix;
    if (TYPEOF(data) != INTSXP) {
      Rf_error("data: a code matrix must have integer storage (storage.mode(data) <- \"integer\")");
    }
    s->numRows = Rf_nrows(data);
    s->numCols = Rf_ncols(data);
    s->codes = INTEGER(data);
    SEXP levels = Rf_getAttrib(data, R_LevelsSymbol);
    if (!((TYPEOF(levels) == VECSXP || TYPEOF(levels) == INTSXP || TYPEOF(levels) == REALSXP) &&
          Rf_xlength(levels) == s->numCols)) {
      Rf_error(
          "data: a code matrix needs a \"levels\" attribute with one level count (or one vector of "
          "level labels) per column");
    }
    s->levels = levels;
    SEXP dimnames = Rf_getAttrib(data, R_DimNamesSymbol);
    if (dimnames != R_NilValue && TYPEOF(VECTOR_ELT(dimnames, 1)) == STRSXP) {
      s->names = VECTOR_ELT(dimnames, 1);
    }
  } else {
    Rf_error(
        "data must be a data frame of factors, an integer matrix of codes with a \"levels\" "
        "attribute, or a tarnlow_data object");
  }
}

/* Column `index` of the data, checked to be a usable categorical column. */
static Column columnOf(Source* s, int index) {
  char label[256];
  Column c;
  c.index = index;
  if (s->kind == kFrame) {
    SEXP x = VECTOR_ELT(s->data, index);
    if (TYPEOF(x) != INTSXP || !Rf_inherits(x, "factor")) {
      Rf_error("column %s is not a factor", LABEL(s, index));
    }
    if (s->numRows < 0) s->numRows = Rf_xlength(x);
    if (Rf_xlength(x) != s->numRows) {
      Rf_error("column %s has %lld values, not %lld", LABEL(s, index), (long long)Rf_xlength(x),
               (long long)s->numRows);
    }
    R_xlen_t levels = Rf_xlength(Rf_getAttrib(x, R_LevelsSymbol));
    if (levels > INT32_MAX) Rf_error("column %s has too many levels", LABEL(s, index));
    c.levels = (int32_t)levels;
    c.codes = INTEGER(x);
  } else if (s->kind == kMatrix) {
    c.levels = matrixLevels(s, index);
    c.codes = s->codes + (R_xlen_t)index * s->numRows;
  } else {
    c.levels = INTEGER(s->levels)[index];
    if (c.levels == NA_INTEGER) Rf_error("column %s is not a factor", LABEL(s, index));
    c.codes = s->codes + (R_xlen_t)index * s->numRows;
  }
  if (c.levels < 1) Rf_error("column %s has no levels", LABEL(s, index));
  return c;
}

/* The offset between the data's codes and the library's. */
static int32_t codeOffset(const Source* s) { return s->kind == kPrepared ? 0 : 1; }

/* ---------------------------------------------------------------------- */
/* Columns named by the caller. */

static int columnByName(const Source* s, SEXP name) {
  if (s->names == R_NilValue || name == NA_STRING) return -1;
  const SEXP* names = STRING_PTR_RO(s->names);
  for (int j = 0; j < s->numCols; ++j) {
    if (names[j] == name) return j;
  }
  /* The same text in another encoding is another CHARSXP. */
  const char* wanted = Rf_translateCharUTF8(name);
  for (int j = 0; j < s->numCols; ++j) {
    if (names[j] != NA_STRING && strcmp(Rf_translateCharUTF8(names[j]), wanted) == 0) return j;
  }
  return -1;
}

/* The position of element k of `which` (names or 1-based positions). */
static int columnIndex(const Source* s, SEXP which, R_xlen_t k, const char* what) {
  if (TYPEOF(which) == STRSXP) {
    SEXP name = STRING_ELT(which, k);
    int j = columnByName(s, name);
    if (j < 0) {
      Rf_error("%s: no column named '%s'", what, name == NA_STRING ? "NA" : Rf_translateChar(name));
    }
    return j;
  }
  double at = TYPEOF(which) == INTSXP
                  ? (INTEGER(which)[k] == NA_INTEGER ? NA_REAL : INTEGER(which)[k])
                  : REAL(which)[k];
  if (!isWholeIn(at, 1, s->numCols)) {
    Rf_error("%s: column position %g is outside 1...%d", what, at, s->numCols);
  }
  return (int)at - 1;
}

static int isNames(SEXP x) {
  return x == R_NilValue || TYPEOF(x) == STRSXP || TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP;
}

static double issOf(SEXP iss, const char* what) {
  double value = NA_REAL;
  if (Rf_xlength(iss) == 1 && TYPEOF(iss) == REALSXP) value = REAL(iss)[0];
  if (Rf_xlength(iss) == 1 && TYPEOF(iss) == INTSXP && INTEGER(iss)[0] != NA_INTEGER) {
    value = INTEGER(iss)[0];
  }
  if (!(R_FINITE(value) && value > 0)) Rf_error("%s must be one finite positive number", what);
  return value;
}

/* Scratch for a family of numVars columns: on the stack when it is small. */
typedef struct {
  Column stack[16];
  Column* columns;
  int numVars;
} Family;

static void familyInit(Family* f, R_xlen_t numVars) {
  if (numVars > INT_MAX) Rf_error("too many variables");
  f->numVars = (int)numVars;
  f->columns = numVars <= 16 ? f->stack : (Column*)R_alloc((size_t)numVars, sizeof(Column));
}

/* Rejects a column named twice among columns[0 ... count - 1]. */
static void checkDistinct(const Source* s, const Column* columns, int count, const char* what) {
  char label[256];
  for (int v = 1; v < count; ++v) {
    for (int u = 0; u < v; ++u) {
      if (columns[u].index == columns[v].index) {
        Rf_error("%s: column %s is repeated", what, LABEL(s, columns[v].index));
      }
    }
  }
}

/* Parents first, the child last: the library scores its last variable. */
static void familyOf(Source* s, SEXP child, SEXP parents, Family* f) {
  char label[256];
  if (!(isNames(child) && Rf_xlength(child) == 1)) {
    Rf_error("child must be one column name or position");
  }
  if (!isNames(parents)) Rf_error("parents must be column names or positions");
  R_xlen_t numParents = Rf_xlength(parents);
  familyInit(f, numParents + 1);
  int childAt = columnIndex(s, child, 0, "child");
  for (R_xlen_t k = 0; k < numParents; ++k) {
    int j = columnIndex(s, parents, k, "parents");
    if (j == childAt) Rf_error("child %s is also among the parents", LABEL(s, j));
    f->columns[k].index = j;
  }
  f->columns[numParents].index = childAt;
  checkDistinct(s, f->columns, (int)numParents, "parents");
  for (int v = 0; v < f->numVars; ++v) f->columns[v] = columnOf(s, f->columns[v].index);
}

/* The sizes the library takes, checked to fit its 32-bit arguments. */
static int32_t familyRows(const Source* s, const Family* f) {
  R_xlen_t rows = s->numRows < 0 ? 0 : s->numRows;
  if (rows > MAX_CODES) Rf_error("data has more than 2^31 - 1 rows");
  if (rows * f->numVars > MAX_CODES) {
    Rf_error("the family has more than 2^31 - 1 codes (rows times variables)");
  }
  int64_t cells = 1;
  for (int v = 0; v < f->numVars; ++v) {
    cells *= f->columns[v].levels;
    if (cells > INT32_MAX) Rf_error("the family's table would have more than 2^31 - 1 cells");
  }
  return (int32_t)rows;
}

/* Raises the error of the first bad code of the family's columns, the
 * child's first; returns when every code is in range. */
static void reportBadCode(const Source* s, const Family* f, int32_t numObs) {
  char label[256];
  const int32_t offset = codeOffset(s);
  const int32_t na = offset == 1 ? NA_INTEGER : -1;
  for (int n = 0; n < f->numVars; ++n) {
    const Column* c = &f->columns[(n + f->numVars - 1) % f->numVars];
    for (int32_t i = 0; i < numObs; ++i) {
      int32_t x = c->codes[i];
      if (x == na) Rf_error("column %s has NA at row %lld", LABEL(s, c->index), (long long)i + 1);
      if ((uint32_t)x - (uint32_t)offset >= (uint32_t)c->levels) {
        Rf_error("column %s has code %lld at row %lld, outside 1...%d", LABEL(s, c->index),
                 (long long)x + 1 - offset, (long long)i + 1, c->levels);
      }
    }
  }
}

/* The gathered codes of the last family, kept between calls up to 16 MiB: a
 * buffer of a few hundred kilobytes taken from the heap and given back on
 * every call would cost the page faults of mapping it afresh each time.
 * R calls the entry points from one thread. */
static int32_t* gathered = NULL;
static size_t gatheredCapacity = 0;
#define KEPT_CODES ((size_t)4 << 20)

static void releaseGathered(int always) {
  if (always || gatheredCapacity > KEPT_CODES) {
    free(gathered);
    gathered = NULL;
    gatheredCapacity = 0;
  }
}

static int32_t* gatherFamily(const Source* s, const Family* f, int32_t numObs, int reversed) {
  const int32_t* stackColumns[16];
  const int32_t** columns = f->numVars <= 16
                                ? stackColumns
                                : (const int32_t**)R_alloc((size_t)f->numVars, sizeof(int32_t*));
  for (int v = 0; v < f->numVars; ++v) {
    columns[v] = f->columns[reversed ? f->numVars - 1 - v : v].codes;
  }
  size_t count = (size_t)numObs * (size_t)f->numVars + TARNLOW_GATHER_SLACK;
  if (count > gatheredCapacity) {
    free(gathered);
    gathered = (int32_t*)malloc(count * sizeof(int32_t));
    gatheredCapacity = gathered == NULL ? 0 : count;
    if (gathered == NULL) Rf_error("no memory for the family's %lld codes", (long long)count);
  }
  gatherCodes(columns, f->numVars, numObs, codeOffset(s), gathered);
  return gathered;
}

/* ---------------------------------------------------------------------- */
/* bdeu(data, child, parents, iss) and bnlearn_bdeu. */

static SEXP scoreFamily(SEXP data, SEXP child, SEXP parents, SEXP iss, const char* issName,
                        int repeats, double* libraryTime) {
  Source s;
  Family f;
  sourceOf(data, &s);
  double alpha = issOf(iss, issName);
  familyOf(&s, child, parents, &f);
  int32_t numObs = familyRows(&s, &f);
  int32_t levelStack[16];
  int32_t* levels =
      f.numVars <= 16 ? levelStack : (int32_t*)R_alloc((size_t)f.numVars, sizeof(int32_t));
  for (int v = 0; v < f.numVars; ++v) levels[v] = f.columns[v].levels;

  int32_t* codes = gatherFamily(&s, &f, numObs, 0);
  int32_t numVars = f.numVars;
  double score = NA_REAL;
  struct timespec start, end;
  if (libraryTime != NULL) clock_gettime(CLOCK_MONOTONIC, &start);
  for (int r = 0; r < repeats; ++r)
    findLogMargLik(codes, &numObs, &numVars, levels, &alpha, &score);
  if (libraryTime != NULL) {
    clock_gettime(CLOCK_MONOTONIC, &end);
    *libraryTime =
        ((double)(end.tv_sec - start.tv_sec) + 1e-9 * (double)(end.tv_nsec - start.tv_nsec)) /
        repeats;
  }
  releaseGathered(0);
  if (ISNAN(score)) {
    reportBadCode(&s, &f, numObs);
    Rf_error(
        "the score is not a number: iss is too small for a table of this size, or memory ran out");
  }
  return Rf_ScalarReal(score);
}

static SEXP C_bdeu(SEXP data, SEXP child, SEXP parents, SEXP iss) {
  return scoreFamily(data, child, parents, iss, "iss", 1, NULL);
}

/* The library's own time per call on the gathered family, for the
 * benchmark: the same call `repeats` times in a row. */
static SEXP C_library_time(SEXP data, SEXP child, SEXP parents, SEXP iss, SEXP repeats) {
  int n = Rf_asInteger(repeats);
  if (n == NA_INTEGER || n < 1) Rf_error("repeats must be a positive whole number");
  double seconds = NA_REAL;
  scoreFamily(data, child, parents, iss, "iss", n, &seconds);
  return Rf_ScalarReal(seconds);
}

/* ---------------------------------------------------------------------- */
/* tarnlow_data(data). */

static SEXP C_prepare(SEXP data) {
  char label[256];
  Source s;
  sourceOf(data, &s);
  if (s.kind == kPrepared) return data;
  R_xlen_t rows = 0;
  if (s.kind == kMatrix) rows = s.numRows;
  if (s.kind == kFrame && s.numCols > 0) rows = Rf_xlength(VECTOR_ELT(data, 0));
  if (rows > MAX_CODES) Rf_error("data has more than 2^31 - 1 rows");

  SEXP out = PROTECT(Rf_allocVector(VECSXP, kPreparedFields));
  SEXP codes = Rf_allocVector(INTSXP, rows * s.numCols);
  SET_VECTOR_ELT(out, kCodes, codes);
  SET_VECTOR_ELT(out, kRows, Rf_ScalarInteger((int)rows));
  SET_VECTOR_ELT(out, kNames, s.names);
  SEXP labels = Rf_allocVector(VECSXP, s.numCols);
  SET_VECTOR_ELT(out, kLabels, labels);
  SEXP counts = Rf_allocVector(INTSXP, s.numCols);
  SET_VECTOR_ELT(out, kCounts, counts);
  int* to = INTEGER(codes);
  for (int j = 0; j < s.numCols; ++j, to += rows) {
    const int* from;
    int32_t levels;
    if (s.kind == kFrame) {
      SEXP x = VECTOR_ELT(data, j);
      if (Rf_xlength(x) != rows) {
        Rf_error("column %s has %lld values, not %lld", LABEL(&s, j), (long long)Rf_xlength(x),
                 (long long)rows);
      }
      if (TYPEOF(x) != INTSXP || !Rf_inherits(x, "factor")) {
        /* Kept, so that positions still match; scoring it is an error. */
        INTEGER(counts)[j] = NA_INTEGER;
        for (R_xlen_t i = 0; i < rows; ++i) to[i] = -1;
        continue;
      }
      SEXP names = Rf_getAttrib(x, R_LevelsSymbol);
      if (Rf_xlength(names) > INT32_MAX) Rf_error("column %s has too many levels", LABEL(&s, j));
      levels = (int32_t)Rf_xlength(names);
      SET_VECTOR_ELT(labels, j, names);
      from = INTEGER(x);
    } else {
      levels = matrixLevels(&s, j);
      if (TYPEOF(s.levels) == VECSXP) SET_VECTOR_ELT(labels, j, VECTOR_ELT(s.levels, j));
      from = s.codes + (R_xlen_t)j * rows;
    }
    INTEGER(counts)[j] = levels;
    for (R_xlen_t i = 0; i < rows; ++i) {
      int x = from[i];
      if (x == NA_INTEGER) {
        to[i] = -1;
      } else if (x < 1 || x > levels) {
        Rf_error("column %s has code %d at row %lld, outside 1...%d", LABEL(&s, j), x,
                 (long long)i + 1, levels);
      } else {
        to[i] = x - 1;
      }
    }
  }
  Rf_setAttrib(out, R_ClassSymbol, Rf_mkString("tarnlow_data"));
  UNPROTECT(1);
  return out;
}

/* ---------------------------------------------------------------------- */
/* bdeu_table(data, variables) and collapse_table(table). */

static SEXP labelsOf(const Source* s, const Column* c) {
  SEXP labels = R_NilValue;
  if (s->kind == kFrame) labels = Rf_getAttrib(VECTOR_ELT(s->data, c->index), R_LevelsSymbol);
  if (s->kind == kMatrix && TYPEOF(s->levels) == VECSXP) labels = VECTOR_ELT(s->levels, c->index);
  if (s->kind == kPrepared) labels = VECTOR_ELT(s->labels, c->index);
  if (TYPEOF(labels) == STRSXP && Rf_xlength(labels) == c->levels) return labels;
  labels = PROTECT(Rf_allocVector(STRSXP, c->levels));
  char text[16];
  for (int32_t l = 0; l < c->levels; ++l) {
    snprintf(text, sizeof text, "%d", l + 1);
    SET_STRING_ELT(labels, l, Rf_mkChar(text));
  }
  UNPROTECT(1);
  return labels;
}

static SEXP C_table(SEXP data, SEXP variables) {
  Source s;
  Family f;
  sourceOf(data, &s);
  if (!isNames(variables) || Rf_xlength(variables) < 1) {
    Rf_error("variables must be one or more column names or positions");
  }
  familyInit(&f, Rf_xlength(variables));
  for (int v = 0; v < f.numVars; ++v)
    f.columns[v].index = columnIndex(&s, variables, v, "variables");
  checkDistinct(&s, f.columns, f.numVars, "variables");
  for (int v = 0; v < f.numVars; ++v) f.columns[v] = columnOf(&s, f.columns[v].index);
  int32_t numObs = familyRows(&s, &f);
  /* tabulate does not check the first variable's upper bound: every code is
   * checked here first. */
  reportBadCode(&s, &f, numObs);

  int32_t cells = 1;
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, f.numVars));
  SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, f.numVars));
  SEXP dimnamesNames = PROTECT(Rf_allocVector(STRSXP, f.numVars));
  int32_t* reversedLevels = (int32_t*)R_alloc((size_t)f.numVars, sizeof(int32_t));
  for (int v = 0; v < f.numVars; ++v) {
    cells *= f.columns[v].levels;
    INTEGER(dim)[v] = f.columns[v].levels;
    reversedLevels[f.numVars - 1 - v] = f.columns[v].levels;
    SET_VECTOR_ELT(dimnames, v, labelsOf(&s, &f.columns[v]));
    SEXP name = s.names == R_NilValue ? NA_STRING : STRING_ELT(s.names, f.columns[v].index);
    SET_STRING_ELT(dimnamesNames, v, name == NA_STRING ? R_BlankString : name);
  }
  SEXP counts = PROTECT(Rf_allocVector(INTSXP, cells));
  memset(INTEGER(counts), 0, (size_t)cells * sizeof(int));
  /* The library's last variable varies fastest, R's first dimension does:
   * the family is gathered in reverse. */
  int32_t* codes = gatherFamily(&s, &f, numObs, 1);
  tabulate(codes, numObs, f.numVars, reversedLevels, INTEGER(counts));
  releaseGathered(0);
  int64_t total = 0;
  for (int32_t k = 0; k < cells; ++k) total += INTEGER(counts)[k];
  if (total != numObs) Rf_error("the table could not be counted: memory ran out");

  Rf_setAttrib(dimnames, R_NamesSymbol, dimnamesNames);
  Rf_setAttrib(counts, R_DimSymbol, dim);
  Rf_setAttrib(counts, R_DimNamesSymbol, dimnames);
  Rf_setAttrib(counts, R_ClassSymbol, Rf_mkString("table"));
  UNPROTECT(4);
  return counts;
}

static SEXP C_collapse(SEXP table) {
  SEXP dim = Rf_getAttrib(table, R_DimSymbol);
  if (TYPEOF(table) != INTSXP || TYPEOF(dim) != INTSXP || Rf_xlength(dim) < 1) {
    Rf_error("table must be an integer array (with a dim attribute)");
  }
  if (Rf_xlength(table) > MAX_CODES) Rf_error("table has more than 2^31 - 1 cells");
  const int32_t cells = (int32_t)Rf_xlength(table);
  const int* counts = INTEGER(table);
  int64_t total = 0;
  for (int32_t k = 0; k < cells; ++k) {
    if (counts[k] == NA_INTEGER) Rf_error("table has NA in cell %lld", (long long)k + 1);
    if (counts[k] < 0) Rf_error("table has a negative count in cell %lld", (long long)k + 1);
    total += counts[k];
  }
  /* No sum of a subset of the cells can then leave 32 bits. */
  if (total > INT32_MAX) Rf_error("the counts of table add up to more than 2^31 - 1");

  const int numDims = (int)Rf_xlength(dim);
  const int32_t last = INTEGER(dim)[numDims - 1];
  int64_t outerCells = 1;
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
    for (int32_t l = 0; l < last; ++l)
      collapse(counts + (size_t)l * (size_t)outer, outer, INTEGER(marginal), 1);
  }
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
 * library's entry over 0-based, observation-major codes. */

static double numberAt(SEXP x, R_xlen_t k) {
  if (TYPEOF(x) == INTSXP) return INTEGER(x)[k] == NA_INTEGER ? NA_REAL : INTEGER(x)[k];
  return REAL(x)[k];
}

static int32_t wholeArgument(SEXP x, const char* what, double lo) {
  if (!((TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP) && Rf_xlength(x) == 1 &&
        isWholeIn(numberAt(x, 0), lo, INT32_MAX))) {
    Rf_error("%s must be one whole number in %g...2147483647", what, lo);
  }
  return (int32_t)numberAt(x, 0);
}

static SEXP C_find_log_marg_lik(SEXP codes, SEXP numObsArg, SEXP numVarsArg, SEXP numLevelsArg,
                                SEXP alphaArg) {
  int32_t numObs = wholeArgument(numObsArg, "num_obs", 0);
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
  double alpha = issOf(alphaArg, "alpha");
  const R_xlen_t count = Rf_xlength(codes);
  int32_t* data = (int32_t*)R_alloc((size_t)count + 1, sizeof(int32_t));
  for (R_xlen_t k = 0; k < count; ++k) {
    double x = numberAt(codes, k);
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
  double score = NA_REAL;
  findLogMargLik(data, &numObs, &numVars, levels, &alpha, &score);
  if (ISNAN(score)) {
    Rf_error(
        "the score is not a number: alpha is too small for a table of this size, or memory ran "
        "out");
  }
  return Rf_ScalarReal(score);
}

/* ---------------------------------------------------------------------- */

/* Through void (*)(void), which converts to and from any function type. */
#define CALL(f) ((DL_FUNC)(void (*)(void))(f))

static const R_CallMethodDef callMethods[] = {{"bdeu", CALL(C_bdeu), 4},
                                              {"prepare", CALL(C_prepare), 1},
                                              {"table", CALL(C_table), 2},
                                              {"collapse", CALL(C_collapse), 1},
                                              {"find_log_marg_lik", CALL(C_find_log_marg_lik), 5},
                                              {"library_time", CALL(C_library_time), 5},
                                              {NULL, NULL, 0}};

void R_unload_tarnlow(DllInfo* dll) {
  (void)dll;
  releaseGathered(1);
}

void R_init_tarnlow(DllInfo* dll) {
  R_registerRoutines(dll, NULL, callMethods, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
