/* Loads libtarnlow at run time, as a host does, and scores a small data set:
 * two variables of two levels each, observations (0,0) (0,1) (1,1) (1,1),
 * alpha = 1. Prints the joint table, the marginal table and the score.
 *
 * Usage: worked-example [PATH-TO-LIBTARNLOW]
 */
#include <stdint.h>
#include <stdio.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

typedef void TabulateFn(const int32_t*, int32_t, int32_t, const int32_t*, int32_t*);
typedef void CollapseFn(const int32_t*, int32_t, int32_t*, int32_t);
typedef void FindLogMargLikFn(const int32_t*, const int32_t*, const int32_t*, const int32_t*,
                              const double*, double*);

#ifndef TARNLOW_LIBRARY_PATH
#ifdef _WIN32
#define TARNLOW_LIBRARY_PATH "tarnlow.dll"
#else
#define TARNLOW_LIBRARY_PATH "libtarnlow.so"
#endif
#endif

/* The platform's loader: a handle, the address of an entry point by name,
   and a message for the last failure. */
#ifdef _WIN32
typedef HMODULE Library;
static Library openLibrary(const char* path) { return LoadLibraryA(path); }
static void closeLibrary(Library library) { FreeLibrary(library); }
static const char* loaderError(void) {
  static char message[64];
  snprintf(message, sizeof message, "error %lu", (unsigned long)GetLastError());
  return message;
}
#else
typedef void* Library;
static Library openLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void closeLibrary(Library library) { dlclose(library); }
static const char* loaderError(void) { return dlerror(); }
#endif

/* POSIX guarantees that a data pointer from dlsym converts to a function
   pointer; ISO C does not, so go through a union. GetProcAddress returns a
   function pointer of another type, which converts to any other. */
typedef union {
  void* object;
  TabulateFn* tabulate;
  CollapseFn* collapse;
  FindLogMargLikFn* findLogMargLik;
} Entry;

static Entry entryPoint(Library library, const char* name) {
  Entry entry;
#ifdef _WIN32
  entry.findLogMargLik = (FindLogMargLikFn*)(void (*)(void))GetProcAddress(library, name);
#else
  entry.object = dlsym(library, name);
#endif
  return entry;
}

static void printTable(const char* name, const int32_t* cells, int32_t size) {
  printf("%-16s", name);
  for (int32_t i = 0; i < size; ++i) printf(" %d", (int)cells[i]);
  printf("\n");
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : TARNLOW_LIBRARY_PATH;
  Library library = openLibrary(path);
  if (library == NULL) {
    fprintf(stderr, "worked-example: cannot load %s: %s\n", path, loaderError());
    return 1;
  }
  const Entry tabulate = entryPoint(library, "tabulate");
  const Entry collapse = entryPoint(library, "collapse");
  const Entry findLogMargLik = entryPoint(library, "findLogMargLik");
  if (tabulate.object == NULL || collapse.object == NULL || findLogMargLik.object == NULL) {
    fprintf(stderr, "worked-example: %s lacks an entry point: %s\n", path, loaderError());
    closeLibrary(library);
    return 1;
  }

  const int32_t data[] = {0, 0, 0, 1, 1, 1, 1, 1};
  const int32_t numObs = 4;
  const int32_t numVars = 2;
  const int32_t numLevels[] = {2, 2};
  const double alpha = 1.0;

  int32_t joint[4] = {0};
  tabulate.tabulate(data, numObs, numVars, numLevels, joint);
  int32_t marginal[2] = {0};
  collapse.collapse(joint, 4, marginal, numLevels[1]);
  double score = 0.0;
  findLogMargLik.findLogMargLik(data, &numObs, &numVars, numLevels, &alpha, &score);

  printTable("joint table:", joint, 4);
  printTable("marginal table:", marginal, 2);
  printf("log marginal likelihood: %.12g\n", score);
  closeLibrary(library);
  return 0;
}
