/* The registration of the package's entry points, and nothing else: the
 * .Call entries, and the column entry as a C callable for code in other
 * packages and for the benchmark's own timing of it. */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "columns.h"
#include "entries.h"
#include "family_scores.h"
#include "optimal_network.h"

/* Through void (*)(void), which converts to and from any function type. */
#define CALL(f) ((DL_FUNC)(void (*)(void))(f))

static const R_CallMethodDef callMethods[] = {{"bdeu", CALL(C_bdeu), 5},
                                              {"bnlearn_bdeu", CALL(C_bnlearn_bdeu), 4},
                                              {"prepare", CALL(C_prepare), 1},
                                              {"table", CALL(C_table), 2},
                                              {"collapse", CALL(C_collapse), 1},
                                              {"find_log_marg_lik", CALL(C_find_log_marg_lik), 5},
                                              {"parent_sets", CALL(C_parent_sets), 7},
                                              {"jkl_scores", CALL(C_jkl_scores), 1},
                                              {"family_score", CALL(C_family_score), 6},
                                              {"jkl_write", CALL(C_jkl_write), 2},
                                              {"greedy_search", CALL(C_greedy_search), 4},
                                              {"optimal_network", CALL(C_optimal_network), 3},
                                              {NULL, NULL, 0}};

void R_init_tarnlow(DllInfo* dll) {
  R_registerRoutines(dll, NULL, callMethods, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
  R_RegisterCCallable("tarnlow", "tarnlowScoreColumns", CALL(tarnlowScoreColumns));
}
