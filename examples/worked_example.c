/* Loads libtarnlow at run time, as a host does, and scores a small data set:
 * two variables of two levels each, observations (0,0) (0,1) (1,1) (1,1),
 * alpha = 1. Prints the joint table, the marginal table and the score.
 *
 * Usage: worked-example [PATH-TO-LIBTARNLOW]
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

typedef void TabulateFn(const int32_t*, int32_t, int32_t, const int32_t*, int32_t*);
typedef void CollapseFn(const int32_t*, int32_t, int32_t*, int32_t);
typedef void FindLogMargLikFn(const int32_t*, const int32_t*, const int32_t*, const int32_t*,
                              const double*, double*);

#ifndef TARNLOW_LIBRARY_PATH
#define TARNLOW_LIBRARY_PATH "libtarnlow.so"
#endif

static void printTable(const char* name, const int32_t* cells, int32_t size) {
  printf("%-16s", name);
  for (int32_t i = 0; i < size; ++i) printf(" %d", (int)cells[i]);
  printf("\n");
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : TARNLOW_LIBRARY_PATH;
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "worked-example: cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  /* POSIX guarantees that a data pointer from dlsym converts to a function
     pointer; ISO C does not, so go through a union. */
  union {
    void* object;
    TabulateFn* function;
  } tabulate = {dlsym(library, "tabulate")};
  union {
    void* object;
    CollapseFn* function;
  } collapse = {dlsym(library, "collapse")};
  union {
    void* object;
    FindLogMargLikFn* function;
  } findLogMargLik = {dlsym(library, "findLogMargLik")};
  if (tabulate.object == NULL || collapse.object == NULL || findLogMargLik.object == NULL) {
    fprintf(stderr, "worked-example: %s lacks an entry point: %s\n", path, dlerror());
    dlclose(library);
    return 1;
  }

  const int32_t data[] = {0, 0, 0, 1, 1, 1, 1, 1};
  const int32_t numObs = 4;
  const int32_t numVars = 2;
  const int32_t numLevels[] = {2, 2};
  const double alpha = 1.0;

  int32_t joint[4] = {0};
  tabulate.function(data, numObs, numVars, numLevels, joint);
  int32_t marginal[2] = {0};
  collapse.function(joint, 4, marginal, numLevels[1]);
  double score = 0.0;
  findLogMargLik.function(data, &numObs, &numVars, numLevels, &alpha, &score);

  printTable("joint table:", joint, 4);
  printTable("marginal table:", marginal, 2);
  printf("log marginal likelihood: %.12g\n", score);
  dlclose(library);
  return 0;
}
