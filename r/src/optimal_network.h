/* The .Call entry of optimal_network(), registered in init.c. */
#ifndef TARNLOW_R_OPTIMAL_NETWORK_H
#define TARNLOW_R_OPTIMAL_NETWORK_H

#include <Rinternals.h>

SEXP C_optimal_network(SEXP scores, SEXP parents, SEXP threads);

#endif
