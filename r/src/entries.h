/* The package's .Call entry points, which init.c registers. */
#ifndef TARNLOW_R_ENTRIES_H
#define TARNLOW_R_ENTRIES_H

#include <R.h>
#include <Rinternals.h>

SEXP C_bdeu(SEXP data, SEXP child, SEXP parents, SEXP iss, SEXP accurate);
SEXP C_bnlearn_bdeu(SEXP node, SEXP parents, SEXP data, SEXP args);
SEXP C_prepare(SEXP data);
SEXP C_table(SEXP data, SEXP variables);
SEXP C_collapse(SEXP table);
SEXP C_parent_sets(SEXP data, SEXP maxParents, SEXP iss, SEXP threads, SEXP verbose, SEXP type,
                   SEXP k);
SEXP C_jkl_scores(SEXP text);
SEXP C_jkl_write(SEXP path, SEXP bytes);
SEXP C_greedy_search(SEXP data, SEXP lists, SEXP args, SEXP verbose);
SEXP C_find_log_marg_lik(SEXP codes, SEXP numObs, SEXP numVars, SEXP numLevels, SEXP alpha);

#endif
