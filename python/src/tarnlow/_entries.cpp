// The library's three exported functions over Python buffers, each size
// checked before the library reads or writes a buffer.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

#include "_glue.hpp"
#include "tarnlow.h"

namespace tarnlow::glue {

// findLogMargLik(data, num_obs, num_vars, levels, alpha) -> float
PyObject* findLogMargLikPy(PyObject*, PyObject* args) {
  PyObject *dataObject, *levelsObject;
  int numObs, numVars;
  double alpha;
  if (!PyArg_ParseTuple(args, "OiiOd", &dataObject, &numObs, &numVars, &levelsObject, &alpha))
    return nullptr;
  if (numObs < 0 || numVars < 1) return PyErr_Format(PyExc_ValueError, "bad sizes");
  Py_buffer data, levels;
  if (!int32Buffer(dataObject, &data, int64_t{numObs} * numVars, false, "data")) return nullptr;
  if (!int32Buffer(levelsObject, &levels, numVars, false, "levels")) {
    PyBuffer_Release(&data);
    return nullptr;
  }
  const int32_t obs = numObs, vars = numVars;
  double score = 0.0;
  Py_BEGIN_ALLOW_THREADS;
  findLogMargLik(static_cast<const int32_t*>(data.buf), &obs, &vars,
                 static_cast<const int32_t*>(levels.buf), &alpha, &score);
  Py_END_ALLOW_THREADS;
  PyBuffer_Release(&data);
  PyBuffer_Release(&levels);
  return PyFloat_FromDouble(score);
}

// The product of the first `count` level counts, or -1 when one is below 1
// or the product passes 2^31 - 1.
int64_t tableSize(const int32_t* levels, int32_t count) {
  int64_t cells = 1;
  for (int32_t v = 0; v < count; ++v) {
    if (levels[v] < 1) return -1;
    cells *= levels[v];
    if (cells > kInt32Max) return -1;
  }
  return cells;
}

// tabulate(data, num_obs, num_vars, levels, counts)
PyObject* tabulatePy(PyObject*, PyObject* args) {
  PyObject *dataObject, *levelsObject, *countsObject;
  int numObs, numVars;
  if (!PyArg_ParseTuple(args, "OiiOO", &dataObject, &numObs, &numVars, &levelsObject,
                        &countsObject))
    return nullptr;
  if (numObs < 0 || numVars < 1) return PyErr_Format(PyExc_ValueError, "bad sizes");
  Py_buffer data, levels, counts;
  if (!int32Buffer(dataObject, &data, int64_t{numObs} * numVars, false, "data")) return nullptr;
  if (!int32Buffer(levelsObject, &levels, numVars, false, "levels")) {
    PyBuffer_Release(&data);
    return nullptr;
  }
  const int64_t cells = tableSize(static_cast<const int32_t*>(levels.buf), numVars);
  if (cells < 0 || !int32Buffer(countsObject, &counts, cells, true, "counts")) {
    if (cells < 0) PyErr_SetString(PyExc_ValueError, "levels do not make a table");
    PyBuffer_Release(&data);
    PyBuffer_Release(&levels);
    return nullptr;
  }
  Py_BEGIN_ALLOW_THREADS;
  tabulate(static_cast<const int32_t*>(data.buf), numObs, numVars,
           static_cast<const int32_t*>(levels.buf), static_cast<int32_t*>(counts.buf));
  Py_END_ALLOW_THREADS;
  PyBuffer_Release(&data);
  PyBuffer_Release(&levels);
  PyBuffer_Release(&counts);
  Py_RETURN_NONE;
}

// collapse(table, table_size, marginal, block_size)
PyObject* collapsePy(PyObject*, PyObject* args) {
  PyObject *tableObject, *marginalObject;
  int tableSize, blockSize;
  if (!PyArg_ParseTuple(args, "OiOi", &tableObject, &tableSize, &marginalObject, &blockSize))
    return nullptr;
  if (tableSize < 0 || blockSize < 1) return PyErr_Format(PyExc_ValueError, "bad sizes");
  Py_buffer table, marginal;
  if (!int32Buffer(tableObject, &table, tableSize, false, "table")) return nullptr;
  if (!int32Buffer(marginalObject, &marginal, (int64_t{tableSize} + blockSize - 1) / blockSize,
                   true, "marginal")) {
    PyBuffer_Release(&table);
    return nullptr;
  }
  Py_BEGIN_ALLOW_THREADS;
  collapse(static_cast<const int32_t*>(table.buf), tableSize, static_cast<int32_t*>(marginal.buf),
           blockSize);
  Py_END_ALLOW_THREADS;
  PyBuffer_Release(&table);
  PyBuffer_Release(&marginal);
  Py_RETURN_NONE;
}

}  // namespace tarnlow::glue
