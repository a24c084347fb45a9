/* The data that the entry points read, and its columns by name or number.
 *
 * Three kinds, every one read in place:
 *   - a data frame of factors: R's 1-based codes, NA for a missing value;
 *   - an integer matrix of 1-based codes with a "levels" attribute (one
 *     level count per column, or one vector of level labels per column);
 *   - a prepared object from tarnlow_data(): a list with the named fields
 *     codes (the data frame's factors themselves, in a list, or the code
 *     matrix), rows, names, levels (the level counts, NA for a column that
 *     is not a factor) and labels. Nothing of the data is copied. */
#include "source.h"

#include "suggest.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

/* The prepared object's fields, in the order tarnlow_data() makes them. */
static const char* const preparedFields[] = {"codes", "rows", "names", "levels", "labels"};
enum { kCodes, kRows, kNames, kLevels, kLabels, kPreparedFields };

int isWholeIn(double x, double lo, double hi) {
  return !ISNAN(x) && x == floor(x) && x >= lo && x <= hi;
}

const char* sourceLabel(const Source* s, int index, char* buffer, size_t size) {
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

#define LABEL(s, index) sourceLabel((s), (index), label, sizeof label)

/* ---------------------------------------------------------------------- */
/* The data's kind and shape. */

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

static void invalidPrepared(void) { Rf_error("data: not a valid tarnlow_data object"); }

static void preparedOf(SEXP data, Source* s) {
  SEXP fieldNames = Rf_getAttrib(data, R_NamesSymbol);
  if (Rf_xlength(data) != kPreparedFields || TYPEOF(fieldNames) != STRSXP) invalidPrepared();
  /* The symbols' names are R's own copies of these strings, which every
   * string of the same ASCII text is. */
  static SEXP fieldChars[kPreparedFields];
  for (int k = 0; k < kPreparedFields; ++k) {
    if (fieldChars[k] == NULL) fieldChars[k] = PRINTNAME(Rf_install(preparedFields[k]));
    SEXP name = STRING_ELT(fieldNames, k);
    if (name != fieldChars[k] && strcmp(CHAR(name), preparedFields[k]) != 0) invalidPrepared();
  }
  SEXP codes = VECTOR_ELT(data, kCodes), rows = VECTOR_ELT(data, kRows);
  SEXP names = VECTOR_ELT(data, kNames), levels = VECTOR_ELT(data, kLevels);
  SEXP labels = VECTOR_ELT(data, kLabels);
  if (TYPEOF(rows) != INTSXP || Rf_xlength(rows) != 1 || INTEGER(rows)[0] < 0 ||
      TYPEOF(levels) != INTSXP || Rf_xlength(levels) > INT_MAX || TYPEOF(labels) != VECSXP ||
      Rf_xlength(labels) != Rf_xlength(levels) ||
      (names != R_NilValue &&
       (TYPEOF(names) != STRSXP || Rf_xlength(names) != Rf_xlength(levels)))) {
    invalidPrepared();
  }
  s->numCols = (int)Rf_xlength(levels);
  s->numRows = INTEGER(rows)[0];
  if (TYPEOF(codes) == VECSXP && Rf_xlength(codes) == s->numCols) {
    s->columns = codes;
  } else if (TYPEOF(codes) == INTSXP &&
             (double)Rf_xlength(codes) == (double)s->numRows * (double)s->numCols) {
    s->codes = INTEGER(codes);
  } else {
    invalidPrepared();
  }
  s->names = names;
  s->levels = levels;
  s->labels = labels;
}

void sourceOf(SEXP data, Source* s) {
  memset(s, 0, sizeof *s);
  s->data = data;
  s->names = R_NilValue;
  s->columns = R_NilValue;
  s->levels = R_NilValue;
  s->labels = R_NilValue;
  if (TYPEOF(data) == VECSXP && Rf_inherits(data, "tarnlow_data")) {
    s->kind = kPrepared;
    preparedOf(data, s);
  } else if (TYPEOF(data) == VECSXP && Rf_inherits(data, "data.frame")) {
    s->kind = kFrame;
    if (Rf_xlength(data) > INT_MAX) Rf_error("data: too many columns");
    s->numCols = (int)Rf_xlength(data);
    s->numRows = -1;
    s->columns = data;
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

Column sourceColumn(Source* s, int index) {
  char label[256];
  Column c;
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
    if (s->columns != R_NilValue) {
      SEXP x = VECTOR_ELT(s->columns, index);
      if (TYPEOF(x) != INTSXP || Rf_xlength(x) != s->numRows) invalidPrepared();
      c.codes = INTEGER(x);
    } else {
      c.codes = s->codes + (R_xlen_t)index * s->numRows;
    }
  }
  return c;
}

/* ---------------------------------------------------------------------- */
/* Columns named by the caller. */

void checkColumnNames(SEXP which, const char* what, const char* expected) {
  if (Rf_inherits(which, "factor")) {
    Rf_error("%s is a factor: name columns by character strings (as.character(%s)) or numbers",
             what, what);
  }
  if (!(which == R_NilValue || TYPEOF(which) == STRSXP || TYPEOF(which) == INTSXP ||
        TYPEOF(which) == REALSXP)) {
    Rf_error("%s must be %s", what, expected);
  }
}

static int isAscii(const char* text) {
  for (; *text != '\0'; ++text) {
    if ((unsigned char)*text >= 0x80) return 0;
  }
  return 1;
}

/* Whether two column names are the same text. R keeps one copy of each
 * string of one encoding, and ASCII has only one, so different copies can
 * be the same text only when both are beyond ASCII. */
static int sameName(SEXP a, SEXP b) {
  if (a == b) return 1;
  if (a == NA_STRING || b == NA_STRING || isAscii(CHAR(a)) || isAscii(CHAR(b))) return 0;
  return strcmp(Rf_translateCharUTF8(a), Rf_translateCharUTF8(b)) == 0;
}

static void notUnique(const Source* s, int first, int second, const char* what) {
  Rf_error("%s: column name '%s' is not unique (columns %d and %d)", what,
           Rf_translateChar(STRING_ELT(s->names, first)), first + 1, second + 1);
}

static int columnByName(const Source* s, SEXP name, const char* what) {
  if (s->names == R_NilValue || name == NA_STRING) return -1;
  const SEXP* names = STRING_PTR_RO(s->names);
  int found = -1;
  /* Every column is compared, so that a name used twice is never resolved
   * to the first silently. Copies of one ASCII text are one string. */
  for (int j = 0; j < s->numCols; ++j) {
    if (names[j] == name) {
      if (found >= 0) notUnique(s, found, j, what);
      found = j;
    }
  }
  if (isAscii(CHAR(name))) return found;
  for (int j = 0; j < s->numCols; ++j) {
    if (names[j] != name && sameName(names[j], name)) {
      if (found >= 0) notUnique(s, found < j ? found : j, found < j ? j : found, what);
      found = j;
    }
  }
  return found;
}

int sourceColumnIndex(const Source* s, SEXP which, R_xlen_t k, const char* what) {
  if (TYPEOF(which) == STRSXP) {
    SEXP name = STRING_ELT(which, k);
    int j = columnByName(s, name, what);
    if (j < 0) {
      const char* text = name == NA_STRING ? "NA" : Rf_translateChar(name);
      char hint[512];
      columnSuggestion(hint, sizeof hint, name == NA_STRING ? R_NilValue : s->names, text);
      Rf_error("%s: no column named '%s'%s", what, text, hint);
    }
    return j;
  }
  double at = TYPEOF(which) == INTSXP
                  ? (INTEGER(which)[k] == NA_INTEGER ? NA_REAL : INTEGER(which)[k])
                  : REAL(which)[k];
  if (ISNA(at)) Rf_error("%s: the column number is NA", what);
  if (ISNAN(at)) Rf_error("%s: the column number is NaN", what);
  if (!R_FINITE(at)) Rf_error("%s: the column number is %s", what, at > 0 ? "Inf" : "-Inf");
  if (at != floor(at)) Rf_error("%s: column number %.15g is not a whole number", what, at);
  if (!isWholeIn(at, 1, s->numCols)) {
    Rf_error("%s: column number %.15g is outside 1...%d", what, at, s->numCols);
  }
  return (int)at - 1;
}

/* ---------------------------------------------------------------------- */
/* Labels and the prepared object. */

SEXP sourceLevelLabels(const Source* s, int index, int32_t levels) {
  SEXP labels = R_NilValue;
  if (s->kind == kFrame) labels = Rf_getAttrib(VECTOR_ELT(s->data, index), R_LevelsSymbol);
  if (s->kind == kMatrix && TYPEOF(s->levels) == VECSXP) labels = VECTOR_ELT(s->levels, index);
  if (s->kind == kPrepared) labels = VECTOR_ELT(s->labels, index);
  if (TYPEOF(labels) == STRSXP && Rf_xlength(labels) == levels) return labels;
  labels = PROTECT(Rf_allocVector(STRSXP, levels));
  char text[16];
  for (int32_t l = 0; l < levels; ++l) {
    snprintf(text, sizeof text, "%d", l + 1);
    SET_STRING_ELT(labels, l, Rf_mkChar(text));
  }
  UNPROTECT(1);
  return labels;
}

/* Refuses data in which two columns have one name. */
static void checkUniqueNames(const Source* s) {
  if (s->names == R_NilValue) return;
  const SEXP* names = STRING_PTR_RO(s->names);
  for (int j = 1; j < s->numCols; ++j) {
    if (names[j] == NA_STRING || CHAR(names[j])[0] == '\0') continue;
    for (int i = 0; i < j; ++i) {
      if (sameName(names[i], names[j])) notUnique(s, i, j, "data");
    }
  }
}

SEXP sourcePrepare(Source* s) {
  char label[256];
  if (s->kind == kPrepared) return s->data;
  checkUniqueNames(s);
  R_xlen_t rows = 0;
  if (s->kind == kMatrix) rows = s->numRows;
  if (s->kind == kFrame && s->numCols > 0) rows = Rf_xlength(VECTOR_ELT(s->data, 0));
  if (rows > INT32_MAX) Rf_error("data has more than 2^31 - 1 rows");

  SEXP out = PROTECT(Rf_allocVector(VECSXP, kPreparedFields));
  SEXP fieldNames = Rf_allocVector(STRSXP, kPreparedFields);
  Rf_setAttrib(out, R_NamesSymbol, fieldNames);
  for (int k = 0; k < kPreparedFields; ++k)
    SET_STRING_ELT(fieldNames, k, Rf_mkChar(preparedFields[k]));
  SET_VECTOR_ELT(out, kRows, Rf_ScalarInteger((int)rows));
  SET_VECTOR_ELT(out, kNames, s->names);
  SEXP labels = Rf_allocVector(VECSXP, s->numCols);
  SET_VECTOR_ELT(out, kLabels, labels);
  SEXP counts = Rf_allocVector(INTSXP, s->numCols);
  SET_VECTOR_ELT(out, kLevels, counts);
  if (s->kind == kFrame) {
    SEXP columns = Rf_allocVector(VECSXP, s->numCols);
    SET_VECTOR_ELT(out, kCodes, columns);
    s->numRows = rows;
    for (int j = 0; j < s->numCols; ++j) {
      SEXP x = VECTOR_ELT(s->data, j);
      if (Rf_xlength(x) != rows) {
        Rf_error("column %s has %lld values, not %lld", LABEL(s, j), (long long)Rf_xlength(x),
                 (long long)rows);
      }
      if (TYPEOF(x) != INTSXP || !Rf_inherits(x, "factor")) {
        /* Kept, so that numbers still name the same columns; scoring it is
         * an error. */
        INTEGER(counts)[j] = NA_INTEGER;
        continue;
      }
      Column c = sourceColumn(s, j);
      INTEGER(counts)[j] = c.levels;
      SET_VECTOR_ELT(labels, j, Rf_getAttrib(x, R_LevelsSymbol));
      SET_VECTOR_ELT(columns, j, x);
    }
  } else {
    /* The matrix's codes are checked once here, as a factor's are when it
     * is made. */
    SET_VECTOR_ELT(out, kCodes, s->data);
    for (int j = 0; j < s->numCols; ++j) {
      Column c = sourceColumn(s, j);
      INTEGER(counts)[j] = c.levels;
      if (TYPEOF(s->levels) == VECSXP) SET_VECTOR_ELT(labels, j, VECTOR_ELT(s->levels, j));
      for (R_xlen_t i = 0; i < rows; ++i) {
        int x = c.codes[i];
        if (x != NA_INTEGER && (x < 1 || x > c.levels)) {
          Rf_error("column %s has code %d at row %lld, outside 1...%d", LABEL(s, j), x,
                   (long long)i + 1, c.levels);
        }
      }
    }
  }
  Rf_setAttrib(out, R_ClassSymbol, Rf_mkString("tarnlow_data"));
  UNPROTECT(1);
  return out;
}
