/*
 * Gathers a family's codes into the scoring call's layout and makes the
 * call, in one foreign call: ctypes releases the interpreter's lock for all
 * of it, so threads gather and score at once. No Python API is used; the
 * package loads this file with ctypes.
 */
#include <stdint.h>

typedef void ScoreFn(const int32_t* data, const int32_t* numObs, const int32_t* numVars,
                     const int32_t* numLevels, const double* alpha, double* logMargLik);

/* Copies `count` rows, entries 0 ... last of each, into the columns of an
 * observation-major matrix `width` entries wide. A constant count lets the
 * compiler keep the rows in registers and unroll the inner loop. */
#define GATHER(count)                                                      \
  static void gather##count(const int32_t* const* rows, int64_t last,      \
                            int32_t* __restrict__ target, int64_t width) { \
    const int32_t* __restrict__ source[count];                             \
    for (int j = 0; j < count; ++j) source[j] = rows[j];                   \
    for (int64_t i = 0; i <= last; ++i, target += width) {                 \
      for (int j = 0; j < count; ++j) target[j] = source[j][i];            \
    }                                                                      \
  }
GATHER(1)
GATHER(2)
GATHER(3)
GATHER(4)
GATHER(5)
GATHER(6)
GATHER(7)
GATHER(8)

typedef void GatherFn(const int32_t* const*, int64_t, int32_t*, int64_t);
static GatherFn* const gatherOf[9] = {0,       gather1, gather2, gather3, gather4,
                                      gather5, gather6, gather7, gather8};

/* What a thread's calls on one data set share, set up once by the package. */
struct Call {
  ScoreFn* score;        /* findLogMargLik */
  const int32_t* rows;   /* the data set's variables, one after another */
  int64_t stride;        /* entries per variable: numObs codes, then its level count */
  int32_t* buffer;       /* (numObs + 1) x width entries, of the widest family */
  const int32_t* family; /* the rows of the family, parents first, child last */
  const double* alpha;
  double* logMargLik;
  int32_t numObs;
};

/*
 * Gathers the `width` rows named by call->family into call->buffer, the
 * family's codes observation after observation followed by its level
 * vector, and scores them through call->logMargLik. The caller has checked
 * every argument (rows within the data set, a buffer wide enough); this
 * routine checks nothing.
 */
#if defined(__GNUC__)
__attribute__((visibility("default")))
#endif
void tarnlowGatherScore(const struct Call* call, int32_t width) {
  for (int32_t first = 0; first < width; first += 8) {
    const int32_t count = width - first < 8 ? width - first : 8;
    const int32_t* source[8];
    for (int32_t j = 0; j < count; ++j) {
      source[j] = call->rows + (int64_t)call->family[first + j] * call->stride;
    }
    gatherOf[count](source, call->numObs, call->buffer + first, width);
  }
  call->score(call->buffer, &call->numObs, &width, call->buffer + (int64_t)call->numObs * width,
              call->alpha, call->logMargLik);
}

/*
 * Scores `count` families in one call: family f holds the rows
 * families[offsets[f]] ... families[offsets[f + 1] - 1] and its score goes
 * to scores[f]. call->family and call->logMargLik are not used; call->buffer
 * is wide enough for the widest of the families.
 */
#if defined(__GNUC__)
__attribute__((visibility("default")))
#endif
void tarnlowGatherScoreMany(const struct Call* call, const int32_t* families,
                            const int64_t* offsets, int64_t count, double* scores) {
  struct Call one = *call;
  for (int64_t f = 0; f < count; ++f) {
    one.family = families + offsets[f];
    one.logMargLik = scores + f;
    tarnlowGatherScore(&one, (int32_t)(offsets[f + 1] - offsets[f]));
  }
}
