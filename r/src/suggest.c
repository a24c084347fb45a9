/* The "did you mean" part of an unknown column's error: the column whose
 * name is nearest to the one given, by the rule tarnlow-score uses. */
#include "suggest.h"

#include <stdio.h>
#include <string.h>

/* Names longer than this are suggested only when they differ in case or in
 * spaces around them, so that a long name costs no quadratic comparison. */
enum { kComparedLimit = 256 };

static char folded(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

/* `name` without the spaces around it: its first byte and its length. */
static const char* trimmed(const char* name, size_t* length) {
  size_t n = strlen(name);
  while (n > 0 && name[n - 1] == ' ') --n;
  while (n > 0 && *name == ' ') ++name, --n;
  *length = n;
  return name;
}

/* Whether two trimmed names are the same text but for ASCII case. */
static int sameFolded(const char* a, size_t na, const char* b, size_t nb) {
  if (na != nb) return 0;
  for (size_t i = 0; i < na; ++i) {
    if (folded(a[i]) != folded(b[i])) return 0;
  }
  return 1;
}

/* Edits (insertions, deletions, substitutions) from `a` to `b`. */
static size_t editDistance(const char* a, size_t na, const char* b, size_t nb) {
  size_t row[kComparedLimit + 1];
  for (size_t j = 0; j <= nb; ++j) row[j] = j;
  for (size_t i = 1; i <= na; ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= nb; ++j) {
      const size_t above = row[j];
      size_t best = diagonal + (a[i - 1] != b[j - 1]);
      if (row[j] + 1 < best) best = row[j] + 1;
      if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
      row[j] = best;
      diagonal = above;
    }
  }
  return row[nb];
}

void columnSuggestion(char* out, size_t size, SEXP names, const char* name) {
  out[0] = '\0';
  if (TYPEOF(names) != STRSXP) return;
  size_t nw = 0;
  const char* wanted = trimmed(name, &nw);
  char a[kComparedLimit], b[kComparedLimit];
  R_xlen_t best = -1;
  size_t bestDistance = 0;
  for (R_xlen_t column = 0; column < XLENGTH(names); ++column) {
    SEXP cell = STRING_ELT(names, column);
    if (cell == NA_STRING) continue;
    size_t nc = 0;
    const char* candidate = trimmed(Rf_translateChar(cell), &nc);
    size_t distance = 0;
    if (!sameFolded(wanted, nw, candidate, nc)) {
      const size_t longer = nc > nw ? nc : nw, shorter = nc > nw ? nw : nc;
      if (longer > kComparedLimit || 2 * (longer - shorter) >= longer) continue;
      for (size_t i = 0; i < nw; ++i) a[i] = folded(wanted[i]);
      for (size_t i = 0; i < nc; ++i) b[i] = folded(candidate[i]);
      distance = editDistance(a, nw, b, nc);
      if (2 * distance >= longer) continue;
    }
    if (best < 0 || distance < bestDistance) {
      best = column;
      bestDistance = distance;
    }
  }
  if (best < 0) return;
  const char* cell = Rf_translateChar(STRING_ELT(names, best));
  const size_t length = strlen(cell);
  const int leading = length > 0 && cell[0] == ' ',
            trailing = length > 0 && cell[length - 1] == ' ';
  char spaces[96] = "";
  if (leading || trailing) {
    snprintf(spaces, sizeof spaces, " (column %lld, with %s)", (long long)best + 1,
             leading && trailing ? "leading and trailing spaces"
             : leading           ? "a leading space"
                                 : "a trailing space");
  }
  snprintf(out, size, "; did you mean '%s'%s?", cell, spaces);
}
