/* Scores the worked example through the linked library and prints the file
 * that the dynamic loader took it from, so that a test can tell an installed
 * copy from any other. Exits non-zero on a wrong score. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>

#include <tarnlow.h>

int main(void) {
  const int32_t data[] = {0, 0, 0, 1, 1, 1, 1, 1};
  const int32_t numObs = 4, numVars = 2;
  const int32_t numLevels[] = {2, 2};
  const double alpha = 1.0;
  double score = 0.0;
  findLogMargLik(data, &numObs, &numVars, numLevels, &alpha, &score);

  /* ISO C has no conversion from a function pointer to void*; POSIX does. */
  union {
    void (*function)(const int32_t*, const int32_t*, const int32_t*, const int32_t*, const double*,
                     double*);
    void* object;
  } entry = {findLogMargLik};
  Dl_info info;
  if (dladdr(entry.object, &info) == 0 || info.dli_fname == NULL) {
    fprintf(stderr, "consumer: cannot tell where findLogMargLik comes from\n");
    return 1;
  }
  printf("library: %s\n", info.dli_fname);
  printf("score: %.17g\n", score);
  /* -3.36037538714 to the 12 digits the example is quoted with. */
  if (!(fabs(score - -3.36037538714) < 5e-12)) {
    fprintf(stderr, "consumer: score %.17g, want -3.36037538714\n", score);
    return 1;
  }
  return 0;
}
