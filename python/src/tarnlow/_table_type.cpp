// The Table type: a data set's code columns held as buffers, and the
// families of them scored one at a time (the many-family methods are in
// _score_many.cpp).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "_glue.hpp"

namespace tarnlow::glue {

void tableDealloc(PyObject* self) {
  Table* table = reinterpret_cast<Table*>(self);
  if (table->views != nullptr) {
    for (int32_t v = 0; v < table->numVars; ++v)
      if (table->views[v].obj != nullptr) PyBuffer_Release(&table->views[v]);
  }
  std::free(table->views);
  std::free(table->columns);
  std::free(table->usable);
  Py_XDECREF(table->index);
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);  // a heap type: each instance holds a reference to it
}

// Table(columns, levels, usable, index): `columns` buffers of 1-, 2- or
// 4-byte signed 0-based codes, all of one length; `levels` and `usable` one
// entry per column; `index` a dict from names to positions, or None.
int tableInit(PyObject* self, PyObject* args, PyObject*) {
  Table* table = reinterpret_cast<Table*>(self);
  PyObject *columnList, *levelList, *usableList, *index;
  if (!PyArg_ParseTuple(args, "OOOO", &columnList, &levelList, &usableList, &index)) return -1;
  if (table->views != nullptr) {
    PyErr_SetString(PyExc_TypeError, "a Table is initialised once");
    return -1;
  }
  PyObject* columnSeq = PySequence_Fast(columnList, "columns must be a sequence");
  if (columnSeq == nullptr) return -1;
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(columnSeq);
  if (count < 1 || count > kInt32Max || PySequence_Size(levelList) != count ||
      PySequence_Size(usableList) != count || (index != Py_None && !PyDict_Check(index))) {
    Py_DECREF(columnSeq);
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "inconsistent table arguments");
    return -1;
  }
  table->views = static_cast<Py_buffer*>(std::calloc(size_t(count), sizeof(Py_buffer)));
  table->columns = static_cast<CodeColumn*>(std::calloc(size_t(count), sizeof(CodeColumn)));
  table->usable = static_cast<unsigned char*>(std::calloc(size_t(count), 1));
  table->numVars = 0;
  if (table->views == nullptr || table->columns == nullptr || table->usable == nullptr) {
    Py_DECREF(columnSeq);
    tarnlow::glue::outOfMemory();
    return -1;
  }
  Py_ssize_t length = -1;
  for (Py_ssize_t v = 0; v < count; ++v) {
    Py_buffer* view = &table->views[v];
    if (PyObject_GetBuffer(PySequence_Fast_GET_ITEM(columnSeq, v), view,
                           PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0) {
      Py_DECREF(columnSeq);
      return -1;
    }
    table->numVars = int32_t(v + 1);
    const int width = codeWidth(*view);
    const Py_ssize_t rows = width ? view->len / width : -1;
    if (width == 0 || (length >= 0 && rows != length) || rows > kInt32Max) {
      Py_DECREF(columnSeq);
      PyErr_SetString(PyExc_ValueError,
                      "columns must be contiguous int8, int16 or int32 codes of one length");
      return -1;
    }
    length = rows;
    PyObject* level = PySequence_GetItem(levelList, v);
    PyObject* use = level ? PySequence_GetItem(usableList, v) : nullptr;
    const long levels = level ? PyLong_AsLong(level) : -1;
    const int truth = use ? PyObject_IsTrue(use) : -1;
    Py_XDECREF(level);
    Py_XDECREF(use);
    if (PyErr_Occurred() || truth < 0 || levels < 0 || levels > kInt32Max) {
      Py_DECREF(columnSeq);
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "bad level count");
      return -1;
    }
    table->columns[v] = CodeColumn{view->buf, width, 0, int32_t(levels)};
    table->usable[v] = static_cast<unsigned char>(truth && levels >= 1);
  }
  Py_DECREF(columnSeq);
  table->numObs = int32_t(length);
  if (index != Py_None) {
    Py_INCREF(index);
    table->index = index;
  }
  return 0;
}

// The position of column `key`, or -1 (with no exception set) when the fast
// path cannot take it: the slow path in Python then says why.
Py_ssize_t positionOf(const Table* table, PyObject* key) {
  // A bool (Python's or NumPy's) equals 0 or 1 and would find a column of
  // that label: never a column.
  if (PyBool_Check(key) || (!PyUnicode_CheckExact(key) && !PyLong_CheckExact(key) &&
                            std::strstr(Py_TYPE(key)->tp_name, "bool") != nullptr))
    return -1;
  PyObject* found = key;
  if (table->index != nullptr) {
    found = PyDict_GetItemWithError(table->index, key);
    if (found == nullptr) {
      PyErr_Clear();
      return -1;
    }
  } else if (!PyLong_CheckExact(key)) {
    return -1;
  }
  const Py_ssize_t position = PyLong_AsSsize_t(found);
  if (position < 0 || position >= table->numVars) {
    PyErr_Clear();
    return -1;
  }
  return position;
}

// A positive finite alpha from a float or an int, else -1.
double alphaOf(PyObject* object) {
  double alpha = -1.0;
  if (PyFloat_Check(object)) {
    alpha = PyFloat_AS_DOUBLE(object);
  } else if (PyLong_CheckExact(object)) {
    alpha = PyLong_AsDouble(object);
    if (alpha == -1.0) PyErr_Clear();
  }
  return alpha > 0.0 && alpha <= std::numeric_limits<double>::max() ? alpha : -1.0;
}

// The positions of a family named by `child` and `parents` (a list or a
// tuple), parents first, into `positions` (room for kStackWidth); its width,
// or -1 (no exception set) when the fast path cannot take it: a name or
// position it cannot resolve here, or a repeated or unusable column. The
// caller holds `child` and `parents`.
Py_ssize_t resolveFamily(const Table* table, PyObject* child, PyObject* parents,
                         int32_t* positions) {
  if (!PyList_CheckExact(parents) && !PyTuple_CheckExact(parents)) return -1;
  const Py_ssize_t numParents = PySequence_Fast_GET_SIZE(parents);
  if (numParents >= kStackWidth) return -1;
  const Py_ssize_t width = numParents + 1;
  for (Py_ssize_t i = 0; i < width; ++i) {
    // Looking a label up may run Python code (its __eq__) that changes a
    // list of parents: each item is taken afresh and held while it is used.
    if (i < numParents && PySequence_Fast_GET_SIZE(parents) != numParents) return -1;
    PyObject* item = i < numParents ? PySequence_Fast_GET_ITEM(parents, i) : child;
    Py_INCREF(item);
    const Py_ssize_t p = positionOf(table, item);
    Py_DECREF(item);
    if (p < 0 || !table->usable[p]) return -1;
    for (Py_ssize_t j = 0; j < i; ++j)
      if (positions[j] == p) return -1;
    positions[i] = int32_t(p);
  }
  return width;
}

// Table.score(child, parents, alpha) -> float or None. None when the slow
// path must look at the call: a family that resolveFamily does not take, an
// alpha that is not a plain positive number, or any fault of the score.
PyObject* tableScore(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  const Table* table = reinterpret_cast<Table*>(self);
  if (nargs != 3) return PyErr_Format(PyExc_TypeError, "score takes 3 arguments");
  const double alpha = alphaOf(args[2]);
  int32_t positions[kStackWidth];
  const Py_ssize_t width = alpha < 0.0 ? -1 : resolveFamily(table, args[0], args[1], positions);
  if (width < 0) Py_RETURN_NONE;
  CodeColumn family[kStackWidth];
  for (Py_ssize_t i = 0; i < width; ++i) family[i] = table->columns[positions[i]];
  ColumnScore result;
  Py_BEGIN_ALLOW_THREADS;
  result = logMargLikColumns(family, int32_t(width), table->numObs, alpha);
  Py_END_ALLOW_THREADS;
  if (result.fault != ColumnFault::kNone || !std::isfinite(result.score)) Py_RETURN_NONE;
  return PyFloat_FromDouble(result.score);
}

// The width of family f of the list `families`, a pair (child, parents)
// whose parents are a list or a tuple, from its shape alone; -1 when the
// fast path cannot take it.
Py_ssize_t pairWidth(PyObject* families, Py_ssize_t f) {
  if (f >= PyList_GET_SIZE(families)) return -1;
  PyObject* pair = PyList_GET_ITEM(families, f);
  if (!(PyTuple_CheckExact(pair) || PyList_CheckExact(pair)) || PySequence_Fast_GET_SIZE(pair) != 2)
    return -1;
  PyObject* parents = PySequence_Fast_GET_ITEM(pair, 1);
  if (!PyList_CheckExact(parents) && !PyTuple_CheckExact(parents)) return -1;
  const Py_ssize_t numParents = PySequence_Fast_GET_SIZE(parents);
  return numParents < kStackWidth ? numParents + 1 : -1;
}

// resolveFamily for family f of the list `families`, holding the pair and
// its items while their labels are looked up.
Py_ssize_t resolvePair(const Table* table, PyObject* families, Py_ssize_t f, int32_t* positions) {
  if (pairWidth(families, f) < 0) return -1;
  PyObject* pair = PyList_GET_ITEM(families, f);
  PyObject* child = PySequence_Fast_GET_ITEM(pair, 0);
  PyObject* parents = PySequence_Fast_GET_ITEM(pair, 1);
  Py_INCREF(child);
  Py_INCREF(parents);
  const Py_ssize_t width = resolveFamily(table, child, parents, positions);
  Py_DECREF(child);
  Py_DECREF(parents);
  return width;
}

// Table.resolve_many(families) -> (rows, offsets) as bytes of int32 and
// int64 entries, or None when a family is one that resolveFamily does not
// take (the slow path then resolves the batch and says why). Each family is
// a pair (child, parents).
PyObject* tableResolveMany(PyObject* self, PyObject* families) {
  const Table* table = reinterpret_cast<Table*>(self);
  if (!PyList_CheckExact(families)) Py_RETURN_NONE;
  const Py_ssize_t count = PyList_GET_SIZE(families);
  PyObject* offsets = PyBytes_FromStringAndSize(nullptr, (count + 1) * 8);
  if (offsets == nullptr) return nullptr;
  int64_t* offset = reinterpret_cast<int64_t*>(PyBytes_AS_STRING(offsets));
  size_t capacity = size_t(count) * 4 + kStackWidth;
  int32_t* rows = static_cast<int32_t*>(std::malloc(capacity * 4));
  if (rows == nullptr) {
    Py_DECREF(offsets);
    return tarnlow::glue::outOfMemory();
  }
  offset[0] = 0;
  bool fast = true;
  for (Py_ssize_t f = 0; fast && f < count; ++f) {
    if (size_t(offset[f]) + kStackWidth > capacity) {
      capacity *= 2;
      int32_t* grown = static_cast<int32_t*>(std::realloc(rows, capacity * 4));
      if (grown == nullptr) {
        std::free(rows);
        Py_DECREF(offsets);
        return tarnlow::glue::outOfMemory();
      }
      rows = grown;
    }
    const Py_ssize_t width = resolvePair(table, families, f, rows + offset[f]);
    fast = width >= 0;
    offset[f + 1] = offset[f] + width;
  }
  PyObject* answer = nullptr;
  if (!fast) {
    Py_INCREF(Py_None);
    answer = Py_None;
  } else {
    PyObject* rowBytes =
        PyBytes_FromStringAndSize(reinterpret_cast<const char*>(rows), offset[count] * 4);
    if (rowBytes != nullptr) answer = Py_BuildValue("(NO)", rowBytes, offsets);
  }
  std::free(rows);
  Py_DECREF(offsets);
  return answer;
}

// Reads `width` positions from an int32 buffer into columns; false (no
// exception) when one is outside the table.
bool familyColumns(const Table* table, const int32_t* rows, int64_t width, CodeColumn* family) {
  for (int64_t i = 0; i < width; ++i) {
    if (rows[i] < 0 || rows[i] >= table->numVars) return false;
    family[i] = table->columns[rows[i]];
  }
  return true;
}

// Table.score_positions(positions, alpha) -> (score, fault, column, row): the
// column entry's full answer, for explaining a fault. Positions are checked.
PyObject* tableScorePositions(PyObject* self, PyObject* args) {
  const Table* table = reinterpret_cast<Table*>(self);
  PyObject* positionsObject;
  double alpha;
  if (!PyArg_ParseTuple(args, "Od", &positionsObject, &alpha)) return nullptr;
  Py_buffer positions;
  if (!int32Buffer(positionsObject, &positions, 1, false, "positions")) return nullptr;
  const int64_t width = positions.len / 4;
  if (width > table->numVars) {
    PyBuffer_Release(&positions);
    return PyErr_Format(PyExc_ValueError, "positions must be 1 ... %d int32 entries",
                        int(table->numVars));
  }
  CodeColumn* family = static_cast<CodeColumn*>(std::malloc(size_t(width) * sizeof(CodeColumn)));
  if (family == nullptr) {
    PyBuffer_Release(&positions);
    return tarnlow::glue::outOfMemory();
  }
  const bool inside =
      familyColumns(table, static_cast<const int32_t*>(positions.buf), width, family);
  PyBuffer_Release(&positions);
  if (!inside) {
    std::free(family);
    return PyErr_Format(PyExc_ValueError, "a position is outside the table");
  }
  ColumnScore result;
  Py_BEGIN_ALLOW_THREADS;
  result = logMargLikColumns(family, int32_t(width), table->numObs, alpha);
  Py_END_ALLOW_THREADS;
  std::free(family);
  return Py_BuildValue("(diii)", result.score, int(result.fault), int(result.column),
                       int(result.row));
}

// Table.repeat_score(positions, alpha, count) -> float: the same family
// scored `count` times in one call, for the benchmark to time the column
// entry's own cost apart from the interpreter's.
PyObject* tableRepeatScore(PyObject* self, PyObject* args) {
  const Table* table = reinterpret_cast<Table*>(self);
  PyObject* positionsObject;
  double alpha;
  Py_ssize_t count;
  if (!PyArg_ParseTuple(args, "Odn", &positionsObject, &alpha, &count)) return nullptr;
  Py_buffer positions;
  if (!int32Buffer(positionsObject, &positions, 1, false, "positions")) return nullptr;
  const int64_t width = positions.len / 4;
  CodeColumn family[kStackWidth];
  const bool inside =
      width <= kStackWidth &&
      familyColumns(table, static_cast<const int32_t*>(positions.buf), width, family);
  PyBuffer_Release(&positions);
  if (!inside) return PyErr_Format(PyExc_ValueError, "bad positions");
  double score = kNaN;
  Py_BEGIN_ALLOW_THREADS;
  for (Py_ssize_t i = 0; i < count; ++i)
    score = logMargLikColumns(family, int32_t(width), table->numObs, alpha).score;
  Py_END_ALLOW_THREADS;
  return PyFloat_FromDouble(score);
}

PyObject* tableNumObs(PyObject* self, void*) {
  return PyLong_FromLong(reinterpret_cast<Table*>(self)->numObs);
}

PyMethodDef tableMethods[] = {
    {"score", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(tableScore)),
     METH_FASTCALL, "score(child, parents, alpha) -> float or None"},
    {"resolve_many", tableResolveMany, METH_O, "resolve_many(families) -> (rows, offsets) or None"},
    {"score_positions", tableScorePositions, METH_VARARGS,
     "score_positions(positions, alpha) -> (score, fault, column, row)"},
    {"check_many", tableCheckMany, METH_VARARGS,
     "check_many(rows, offsets, alpha) -> [(family, fault), ...]"},
    {"score_many", tableScoreMany, METH_VARARGS,
     "score_many(rows, offsets, alpha, threads, scores)"},
    {"score_families", tableScoreFamilies, METH_VARARGS,
     "score_families(families, alpha, threads, scores) -> int"},
    {"repeat_score", tableRepeatScore, METH_VARARGS,
     "repeat_score(positions, alpha, count) -> float"},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef tableGetSet[] = {{"num_obs", tableNumObs, nullptr, "rows per column", nullptr},
                             {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot tableSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(tableDealloc)},
    {Py_tp_init, reinterpret_cast<void*>(tableInit)},
    {Py_tp_new, reinterpret_cast<void*>(PyType_GenericNew)},
    {Py_tp_methods, tableMethods},
    {Py_tp_getset, tableGetSet},
    {Py_tp_doc, const_cast<char*>("Code columns of a data set, scored in place.")},
    {0, nullptr}};

PyType_Spec tableSpec = {"tarnlow._native.Table", sizeof(Table), 0, Py_TPFLAGS_DEFAULT, tableSlots};

}  // namespace tarnlow::glue
