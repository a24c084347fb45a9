/* The bytes of a jkl file written to a path by the C library, so that a
 * failed write, flush or close (a full disk) is reported: R's own file
 * connections drop the error of a small write. */
#include <R.h>
#include <Rinternals.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "entries.h"

/* NULL when every byte reached the file, else the system's reason. */
SEXP C_jkl_write(SEXP path, SEXP bytes) {
  if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING ||
      TYPEOF(bytes) != RAWSXP)
    Rf_error("a path and raw bytes are needed");
  const char* name = R_ExpandFileName(Rf_translateChar(STRING_ELT(path, 0)));
  errno = 0;
  FILE* out = fopen(name, "wb");
  if (out == NULL) return Rf_mkString(strerror(errno));
  const size_t size = (size_t)XLENGTH(bytes);
  int reason = 0;
  if (size != 0 && fwrite(RAW(bytes), 1, size, out) != size) reason = errno ? errno : EIO;
  if (fflush(out) != 0 && reason == 0) reason = errno ? errno : EIO;
  if (fclose(out) != 0 && reason == 0) reason = errno ? errno : EIO;
  return reason == 0 ? R_NilValue : Rf_mkString(strerror(reason));
}
