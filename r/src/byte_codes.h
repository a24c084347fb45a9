/* One-byte copies of the factor columns that scores read again and again
 * (a structure search scores thousands of families of one data frame): the
 * column entry reads them faster than R's 4-byte codes, to the same bits. */
#ifndef TARNLOW_R_BYTE_CODES_H
#define TARNLOW_R_BYTE_CODES_H

#include <R.h>
#include <Rinternals.h>

/* The cache of `container`, the list that holds the columns (a data frame,
 * or a prepared object's list of factors), or R_NilValue the first time it
 * is seen: data scored once is never copied. One container is cached at a
 * time, the last one scored twice in a row; it is known by its address and
 * not kept alive. */
SEXP byteCodesOf(SEXP container);

/* The 1-byte codes of `column`, element `index` of the container whose
 * cache is `cache`, each equal to the column's own code; or NULL: on the
 * column's first call, and for good when one of its codes is NA or outside
 * 1 ... 127, or when the cache holds its most codes. Each column is checked
 * and copied once. The cache holds a reference to each column it has seen,
 * so R copies such a column before changing it: a changed column is a new
 * one. */
const Rbyte* byteCodesColumn(SEXP cache, int index, SEXP column, R_xlen_t rows);

#endif
