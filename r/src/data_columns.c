/* Every column of the data as the library's column entries take them, and
 * the error of a column's fault. */
#include "data_columns.h"

#include <R.h>
#include <Rinternals.h>

TarnlowColumn* dataColumns(Source* s, int32_t* rows) {
  char label[256];
  TarnlowColumn* columns = (TarnlowColumn*)R_alloc((size_t)s->numCols, sizeof(TarnlowColumn));
  for (int v = 0; v < s->numCols; ++v) {
    Column c = sourceColumn(s, v);
    if (c.levels < 1) Rf_error("column %s has no levels", sourceLabel(s, v, label, sizeof label));
    TarnlowColumn column = {c.codes, 4, 1, c.levels};
    columns[v] = column;
  }
  R_xlen_t numRows = s->numRows < 0 ? 0 : s->numRows;
  if (numRows > INT32_MAX) Rf_error("data has more than 2^31 - 1 rows");
  *rows = (int32_t)numRows;
  return columns;
}

void columnFault(const Source* s, const TarnlowColumn* columns, TarnlowColumnScore fault) {
  char label[256];
  const char* name = sourceLabel(s, fault.column, label, sizeof label);
  if (fault.fault == kFaultMissing)
    Rf_error("column %s is missing at row %d", name, (int)fault.row + 1);
  Rf_error("column %s has code %d at row %d, outside 1...%d", name,
           ((const int*)columns[fault.column].codes)[fault.row], (int)fault.row + 1,
           (int)columns[fault.column].levels);
}
