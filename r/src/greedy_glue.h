/* The greedy structure search for the C glue: greedy_glue.cpp forwards it
 * to the library's search; greedy.c turns R's arguments and results into
 * it and back. */
#ifndef TARNLOW_R_GREEDY_GLUE_H
#define TARNLOW_R_GREEDY_GLUE_H

#include <stdint.h>

#include "columns.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int32_t score; /* the library's score type */
  double alpha;
  double k;             /* the penalty of aic and bic; NaN: the default */
  const int32_t* start; /* pairs (from, to) of 0-based columns */
  int32_t startArcs;
  const int32_t* white;
  int32_t whiteArcs;
  const int32_t* black;
  int32_t blackArcs;
  int32_t maxParents, tabu, maxTabu, restart, perturb, threads; /* threads 0: every core */
  double maxIter;                                               /* Inf: no limit */
  double seed;
} TarnlowSearchArgs;

typedef struct {
  int32_t status; /* the library's search status; 0 for a network */
  TarnlowColumnScore fault;
  int32_t badFrom, badTo; /* the arc or node at fault */
  int32_t numArcs;
  int32_t* arcs; /* pairs (from, to); release with tarnlowReleaseSearch */
  double score;
  double iterations;
  double bytes, limit; /* a search too large */
} TarnlowSearchResult;

/* `interrupted`, called on the caller's thread about every tenth of a second,
 * may stop the search; `progress`, if not null, is called after each step. */
TarnlowSearchResult tarnlowGreedySearch(const TarnlowColumn* columns, int32_t numVars,
                                        int32_t numObs, const TarnlowSearchArgs* args,
                                        int (*interrupted)(void),
                                        void (*progress)(double iteration, double score));
void tarnlowReleaseSearch(TarnlowSearchResult* result);

#ifdef __cplusplus
}
#endif

#endif
