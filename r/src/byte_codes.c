/* One-byte copies of the factor columns that scores read again and again.
 *
 * The cache is one R list, kept from collection: the columns seen (by
 * element of their container) and their copies. A column is known by its
 * identity: R never changes in place a vector that two references share,
 * and the cache holds one, so a vector it holds keeps its codes and its
 * address. The container is known by its address alone and is not kept:
 * another list at the same address only finds the columns it shares with
 * the cache. The columns held are capped at kMaxCodes codes in all, so that
 * no large data set is kept alive after its last score. */
#include "byte_codes.h"

enum { kSeen, kBytes, kFields };

/* 2^22 codes: 16 MiB of R's codes held, 4 MiB of copies. */
static const double kMaxCodes = 4194304.0;

static SEXP cache = NULL;
static const void* cachedContainer = NULL;
static double heldCodes = 0;
/* The last container seen without a cache, by address: another object at
 * that address only makes a cache one call early. */
static const void* lastMiss = NULL;

SEXP byteCodesOf(SEXP container) {
  if (cache != NULL && (const void*)container == cachedContainer) return cache;
  if ((const void*)container != lastMiss) {
    lastMiss = container;
    return R_NilValue;
  }
  lastMiss = NULL;
  const R_xlen_t numCols = Rf_xlength(container);
  SEXP fresh = PROTECT(Rf_allocVector(VECSXP, kFields));
  SET_VECTOR_ELT(fresh, kSeen, Rf_allocVector(VECSXP, numCols));
  SET_VECTOR_ELT(fresh, kBytes, Rf_allocVector(VECSXP, numCols));
  R_PreserveObject(fresh);
  UNPROTECT(1);
  if (cache != NULL) R_ReleaseObject(cache);
  cache = fresh;
  cachedContainer = container;
  heldCodes = 0;
  return cache;
}

/* The copy of a column of `rows` codes, or an empty vector when a code does
 * not fit. */
static SEXP bytesOf(SEXP column, R_xlen_t rows) {
  const int* codes = INTEGER(column);
  for (R_xlen_t i = 0; i < rows; ++i) {
    /* NA_integer_ is below 1. */
    if (codes[i] < 1 || codes[i] > 127) return Rf_allocVector(RAWSXP, 0);
  }
  SEXP copy = Rf_allocVector(RAWSXP, rows);
  Rbyte* bytes = RAW(copy);
  for (R_xlen_t i = 0; i < rows; ++i) bytes[i] = (Rbyte)codes[i];
  return copy;
}

const Rbyte* byteCodesColumn(SEXP cacheOf, int index, SEXP column, R_xlen_t rows) {
  if (cacheOf == R_NilValue || rows < 1) return NULL;
  SEXP seen = VECTOR_ELT(cacheOf, kSeen), bytes = VECTOR_ELT(cacheOf, kBytes);
  if (index < 0 || index >= Rf_xlength(seen) || TYPEOF(column) != INTSXP ||
      Rf_xlength(column) != rows)
    return NULL;
  SEXP held = VECTOR_ELT(seen, index);
  if (held != column) {
    if (held != R_NilValue) heldCodes -= (double)Rf_xlength(held);
    SET_VECTOR_ELT(seen, index, R_NilValue);
    SET_VECTOR_ELT(bytes, index, R_NilValue);
    if (heldCodes + (double)rows > kMaxCodes) return NULL;
    SET_VECTOR_ELT(seen, index, column);
    heldCodes += (double)rows;
    return NULL;
  }
  SEXP copy = VECTOR_ELT(bytes, index);
  if (copy == R_NilValue) {
    copy = bytesOf(column, rows);
    SET_VECTOR_ELT(bytes, index, copy);
  }
  return Rf_xlength(copy) == rows ? RAW(copy) : NULL;
}
