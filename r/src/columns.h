/* The library's column entry for the C glue: a family scored straight from
 * the host's code columns, read in place. columns.cpp forwards it to the
 * library; the C glue and the benchmark's timing entry call it. */
#ifndef TARNLOW_R_COLUMNS_H
#define TARNLOW_R_COLUMNS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One variable: numObs signed codes of `width` bytes (1, 2 or 4) at `codes`,
 * 1 ... levels with `base` 1 (R's factors, NA_integer_ missing), 0 ...
 * levels - 1 with `base` 0. */
typedef struct {
  const void* codes;
  int32_t width;
  int32_t base;
  int32_t levels;
} TarnlowColumn;

/* Why no score was stored, in the order the entry checks. */
enum {
  kFaultNone = 0,
  kFaultArgument,   /* a size, a NULL array, a width or a base */
  kFaultLevels,     /* column `column` has no levels */
  kFaultTableSize,  /* the level counts multiply to more than 2^31 - 1 */
  kFaultAlpha,      /* alpha is not positive and finite, or alpha / cells is 0 */
  kFaultMissing,    /* column `column`, row `row` is missing */
  kFaultOutOfRange, /* column `column`, row `row` is outside its levels */
  kFaultMemory,     /* the heap could not supply scratch */
  kFaultPenalty     /* a penalty k that is not finite and non-negative */
};

typedef struct {
  double score;   /* NaN unless fault is kFaultNone; then what findLogMargLik
                     stores, a NaN or an infinity only where it overflows */
  int32_t fault;  /* one of the kFault values */
  int32_t column; /* 0-based, in the order of `columns`; -1 if none */
  int32_t row;    /* 0-based; -1 if none */
} TarnlowColumnScore;

/* The score of the last column given the ones before it: the bits that
 * findLogMargLik stores for the same codes gathered observation-major.
 * A bad code is reported at its first row, and within it its first column. */
TarnlowColumnScore tarnlowScoreColumns(const TarnlowColumn* columns, int32_t numVars,
                                       int32_t numObs, double alpha);

#ifdef __cplusplus
}
#endif

#endif
