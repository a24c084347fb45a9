/* The "did you mean" part of an unknown column's error. */
#ifndef TARNLOW_R_SUGGEST_H
#define TARNLOW_R_SUGGEST_H

#include <R.h>
#include <Rinternals.h>
#include <stddef.h>

/* Writes "; did you mean 'X'?" for the column of `names` (a character
 * vector, or R_NilValue) nearest to `name`, by the rule tarnlow-score uses:
 * the same but for case and spaces around it, or a few edits away (fewer
 * than half its length); "" when none is near. */
void columnSuggestion(char* out, size_t size, SEXP names, const char* name);

#endif
