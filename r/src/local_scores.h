/* The library's local scores besides BDeu for the C glue: a family scored
 * from the host's code columns by a score type and its parameters, with the
 * faults of the column entry (kFaultPenalty for a bad k). */
#ifndef TARNLOW_R_LOCAL_SCORES_H
#define TARNLOW_R_LOCAL_SCORES_H

#include <stdint.h>

#include "columns.h"

#ifdef __cplusplus
extern "C" {
#endif

/* bnlearn's score names, as the library numbers them. */
enum {
  kScoreBde = 0,
  kScoreBds = 1,
  kScoreBdj = 9, /* bnlearn's BDJ: a root's block prior r, not r / 2 */
  kScoreK2 = 3,
  kScoreLogLik = 4,
  kScoreAic = 5,
  kScoreBic = 6,
  kScoreBdeAccurate = 10 /* bde summed accurately: the parent-set cache's bits */
};

/* The score of the last column given the ones before it; iss is read by
 * bde and bds, k (NaN: the default, 1 for aic, log(n) / 2 for bic) by aic
 * and bic. bde stores the bits of tarnlowScoreColumns. */
TarnlowColumnScore tarnlowLocalScoreColumns(const TarnlowColumn* columns, int32_t numVars,
                                            int32_t numObs, int32_t type, double iss, double k);

#ifdef __cplusplus
}
#endif

#endif
