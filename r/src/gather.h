/* Gathering a family's code columns into the observation-major layout that
 * the library takes. */
#ifndef TARNLOW_R_GATHER_H
#define TARNLOW_R_GATHER_H

#include <stddef.h>
#include <stdint.h>

/* Extra codes that `out` of gatherCodes must hold beyond numObs * numVars:
 * the vector stores of a row may run up to seven codes past its end. */
#define TARNLOW_GATHER_SLACK 7

/* out[i * numVars + v] = columns[v][i] - offset, for i < numObs and
 * v < numVars, in 32-bit wrap-around arithmetic: a code outside 1 ... levels
 * (offset 1) stays outside 0 ... levels - 1, NA included. `out` holds
 * numObs * numVars + TARNLOW_GATHER_SLACK codes. */
void gatherCodes(const int32_t* const* columns, int numVars, int32_t numObs, int32_t offset,
                 int32_t* out);

#endif
