/* The data that the entry points read: a data frame of factors, an integer
 * code matrix with a "levels" attribute, or a prepared tarnlow_data object;
 * its columns found by name or number and read in place. */
#ifndef TARNLOW_R_SOURCE_H
#define TARNLOW_R_SOURCE_H

#include <R.h>
#include <Rinternals.h>
#include <stddef.h>
#include <stdint.h>

typedef enum { kFrame, kMatrix, kPrepared } SourceKind;

typedef struct {
  SourceKind kind;
  SEXP data;
  SEXP names; /* STRSXP of the column names, or R_NilValue */
  int numCols;
  R_xlen_t numRows; /* -1 for a data frame until a column is read */
  SEXP columns;     /* a list of one code vector per column, or R_NilValue */
  const int* codes; /* otherwise numRows x numCols codes, column-major */
  SEXP levels;      /* matrix: its "levels" attribute; prepared: the counts */
  SEXP labels;      /* prepared: the list of level labels */
} Source;

/* A column of the data: numRows 1-based codes, NA_integer_ for missing. */
typedef struct {
  const int* codes;
  int32_t levels;
} Column;

int isWholeIn(double x, double lo, double hi);

/* Reads the kind and shape of `data`, or raises the error that says what
 * it should be. */
void sourceOf(SEXP data, Source* s);

/* Column `index` (0-based), checked to be categorical and as long as the
 * others: a factor's level count may be 0, which the caller checks. */
Column sourceColumn(Source* s, int index);

/* The 0-based column that element k of `which` names: a character string
 * naming exactly one column, or a column number 1 ... numCols. `what` is the
 * argument, for the message. */
int sourceColumnIndex(const Source* s, SEXP which, R_xlen_t k, const char* what);

/* Raises an error unless `which` is a plain character or numeric vector (no
 * factor: its codes are not the columns it names). */
void checkColumnNames(SEXP which, const char* what, const char* expected);

/* The column as messages name it: 'name', or its number if it has none. */
const char* sourceLabel(const Source* s, int index, char* buffer, size_t size);

/* The level labels of a column with `levels` levels: its own, or "1" ... */
SEXP sourceLevelLabels(const Source* s, int index, int32_t levels);

/* The prepared object of the data (the data itself if already prepared). */
SEXP sourcePrepare(Source* s);

#endif
