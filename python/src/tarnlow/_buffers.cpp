// The checks of the buffers the module is handed, before the library reads
// or writes them.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstring>

#include "_glue.hpp"

namespace tarnlow::glue {

// A buffer of int32 entries, C-contiguous, at least `count` long.
bool int32Buffer(PyObject* object, Py_buffer* view, int64_t count, bool writable,
                 const char* name) {
  const int flags = PyBUF_FORMAT | PyBUF_C_CONTIGUOUS | (writable ? PyBUF_WRITABLE : 0);
  if (PyObject_GetBuffer(object, view, flags) != 0) return false;
  const char* format = view->format ? view->format : "B";
  if (*format == '@' || *format == '=') ++format;
  const bool int32 = view->itemsize == 4 && (std::strcmp(format, "i") == 0 ||
                                             (std::strcmp(format, "l") == 0 && sizeof(long) == 4));
  if (!int32 || view->len / 4 < count) {
    PyErr_Format(PyExc_ValueError, "%s must be a contiguous int32 buffer of at least %lld entries",
                 name, static_cast<long long>(count));
    PyBuffer_Release(view);
    return false;
  }
  return true;
}

// The width in bytes of a buffer of signed 1-, 2- or 4-byte integers, else 0.
int codeWidth(const Py_buffer& view) {
  const char* format = view.format ? view.format : "B";
  if (*format == '@' || *format == '=') ++format;
  if (format[0] == '\0' || format[1] != '\0') return 0;
  switch (format[0]) {
    case 'b':
      return view.itemsize == 1 ? 1 : 0;
    case 'h':
      return view.itemsize == 2 ? 2 : 0;
    case 'i':
    case 'l':
      return view.itemsize == 4 ? 4 : 0;
    default:
      return 0;
  }
}

// A buffer of at least `count` doubles to write scores into.
bool scoreBuffer(PyObject* object, Py_buffer* view, int64_t count) {
  if (PyObject_GetBuffer(object, view, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE) != 0) return false;
  if (view->len / 8 < count) {
    PyErr_SetString(PyExc_ValueError, "scores is too short");
    PyBuffer_Release(view);
    return false;
  }
  return true;
}

}  // namespace tarnlow::glue
