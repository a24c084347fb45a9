/* The parent-set search for the C glue: the columns handed to the
 * library's search, its levels spread over threads, the kept sets of every
 * child held until released. parent_cache.cpp forwards it to the library;
 * parent_sets.c turns it into R objects. */
#ifndef TARNLOW_R_PARENT_CACHE_H
#define TARNLOW_R_PARENT_CACHE_H

#include <stdint.h>

#include "columns.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kCacheOk = 0,
  kCacheFault,      /* a column breaks the column entry's contract: see `fault` */
  kCacheMaxParents, /* maxParents outside 0 ... numVars - 1 */
  kCacheTableSize,  /* the largest family's table passes 2^31 - 1 cells */
  kCacheAlpha,      /* alpha / cells underflows, or a score overflows */
  kCacheTooLarge,   /* more memory than is available: see `bytes`, `limit` */
  kCacheMemory,     /* the heap failed */
  kCacheStopped     /* `interrupted` answered true */
};

/* One child's kept sets, best first: set i has sizes[i] parents (0-based
 * columns), parents[offsets[i] ...]. */
typedef struct {
  int32_t count;
  const double* scores;
  const int32_t* sizes;
  const int64_t* offsets;
  const int32_t* parents;
} TarnlowChildSets;

typedef struct TarnlowParentCache TarnlowParentCache;

typedef struct {
  int32_t status;
  TarnlowColumnScore fault; /* kCacheFault */
  int64_t bytes, limit;     /* kCacheTooLarge */
  TarnlowParentCache* cache;
} TarnlowCacheResult;

/* The cache of `numVars` columns on `threads` threads (0: the cores the
 * process may run on); `interrupted`, called on the caller's thread about
 * every tenth of a second and after each level with the sets of columns
 * searched and their total, may stop it. `type` -1 scores by the accurate
 * BDeu, else by a local score (local_scores.h; alpha its iss, k its
 * penalty, NaN for the default); kCacheAlpha when k is refused. */
TarnlowCacheResult tarnlowParentCache(const TarnlowColumn* columns, int32_t numVars, int32_t numObs,
                                      int32_t maxParents, double alpha, int32_t type, double k,
                                      int32_t threads,
                                      int (*interrupted)(int64_t done, int64_t total));
/* The cores the process may run on (its CPU affinity): the default thread
 * count. */
int32_t tarnlowUsableCores(void);
TarnlowChildSets tarnlowChildSets(const TarnlowParentCache* cache, int32_t child);
void tarnlowReleaseParentCache(TarnlowParentCache* cache);

#ifdef __cplusplus
}
#endif

#endif
