/* family_score()'s .Call entry point, which init.c registers. */
#ifndef TARNLOW_R_FAMILY_SCORES_H
#define TARNLOW_R_FAMILY_SCORES_H

#include <R.h>
#include <Rinternals.h>

SEXP C_family_score(SEXP data, SEXP child, SEXP parents, SEXP type, SEXP iss, SEXP k);

#endif
