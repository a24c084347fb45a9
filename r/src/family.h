/* A family named by the caller: its columns found in the data, checked, and
 * scored in place by the library's column entry, every fault an R error that
 * names the argument, the column and the row. */
#ifndef TARNLOW_R_FAMILY_H
#define TARNLOW_R_FAMILY_H

#include "columns.h"
#include "source.h"

enum { kStackVars = 16 };

typedef struct {
  TarnlowColumn stack[kStackVars];
  int stackIndex[kStackVars];
  TarnlowColumn* columns; /* the parents in the order given, the child last */
  int* index;             /* each one's column in the data, 0-based */
  int numVars;
  int32_t numObs;
} Family;

/* The family of `child` given `parents`, names or column numbers; the child
 * is the argument `childName` in messages. */
void familyOf(Source* s, SEXP child, const char* childName, SEXP parents, Family* f);

/* The columns `variables` in the order given, each once (for tables). */
void variablesOf(Source* s, SEXP variables, Family* f);

/* The score with equivalent sample size alpha, named `issName` in messages. */
double familyScore(const Source* s, const Family* f, double alpha, const char* issName);

/* Raises the error that the fault of a score r means (or a score that is
 * not finite: then of the prior alpha, named issName, or of the heap). */
void familyFault(const Source* s, const Family* f, const TarnlowColumnScore* r, double alpha,
                 const char* issName);

/* Raises the error of the family's first missing or out-of-range code, or
 * of a column without levels; returns when there is none. */
void familyCheckCodes(const Source* s, const Family* f);

/* Raises the error of a score that is not a number although its codes are
 * valid: a prior `name` = alpha too small or too large for a table of
 * jointCells cells (parentCells without the child), or else the heap. */
void priorError(const char* name, double alpha, double jointCells, double parentCells);

/* One finite positive number, or an error naming `what`. */
double priorOf(SEXP iss, const char* what);

#endif
