/* Every column of the data as the library's column entries take them, and
 * the error that a column's fault, as an entry reports it, raises: shared
 * by the searches over all the columns (parent_sets.c, greedy.c). */
#ifndef TARNLOW_R_DATA_COLUMNS_H
#define TARNLOW_R_DATA_COLUMNS_H

#include <R_ext/Error.h>
#include <stdint.h>

#include "columns.h"
#include "source.h"

/* The numCols columns (R_alloc'd) and, in `rows`, their length; raises an
 * error for a column without levels or more than 2^31 - 1 rows. */
TarnlowColumn* dataColumns(Source* s, int32_t* rows);

/* Raises the error of a kFaultMissing or kFaultOutOfRange fault in one of
 * `columns`. */
void NORET columnFault(const Source* s, const TarnlowColumn* columns, TarnlowColumnScore fault);

#endif
