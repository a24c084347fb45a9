/* The optimal network for the C glue: a cache given as each variable's
 * kept sets, handed to the library's exact solver. optimal_cache.cpp
 * forwards it; optimal_network.c builds it from R objects. */
#ifndef TARNLOW_R_OPTIMAL_CACHE_H
#define TARNLOW_R_OPTIMAL_CACHE_H

#include <stdint.h>

#include "parent_cache.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The solver's statuses, as tarnlow::exact::Status numbers them. */
enum {
  kOptimalOk = 0,
  kOptimalEmpty,
  kOptimalTooMany,
  kOptimalNoSets,
  kOptimalUnknownParent,
  kOptimalOwnParent,
  kOptimalRepeatedParent,
  kOptimalScore,
  kOptimalNoEmptySet,
  kOptimalTooLarge,
  kOptimalMemory,
  kOptimalStopped
};

typedef struct {
  int32_t status;
  int32_t variable; /* the faults of a set: 0-based variable and set */
  int64_t set;
  int64_t bytes, limit; /* kOptimalTooLarge */
  double score;
} TarnlowOptimal;

/* chosen[v] (room for numVars): the index in sets[v] of v's parent set.
 * On `threads` threads (0: every core); `interrupted`, called on the
 * caller's thread about every tenth of a second, may stop it. */
TarnlowOptimal tarnlowOptimalNetwork(const TarnlowChildSets* sets, int32_t numVars, int32_t threads,
                                     int (*interrupted)(void), int64_t* chosen);

#ifdef __cplusplus
}
#endif

#endif
