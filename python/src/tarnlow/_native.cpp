// tarnlow._native: the package's extension module. It holds the library's
// three exported functions over Python buffers and a Table type that scores
// families of a data set's code columns in place, one at a time or many on
// threads of its own, without the interpreter's lock while it scores.
//
// Every routine here checks the sizes of the buffers it is handed before the
// library reads or writes them; the Python layer checks codes and names and
// explains faults, so that a fault here is answered by None or a fault code,
// not by a message of its own.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "score/columns.hpp"
#include "tarnlow.h"

// The parent-set cache, in _parent_sets.cpp.
PyObject* tarnlowParentSets(PyObject*, PyObject* args);
// The optimal network of a cache, in _optimal_network.cpp.
PyObject* tarnlowOptimalNetwork(PyObject*, PyObject* args);

namespace {

using tarnlow::score::CodeColumn;
using tarnlow::score::ColumnFault;
using tarnlow::score::ColumnScore;
using tarnlow::score::logMargLikColumns;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// Families up to this width are scored from scratch on the stack.
constexpr int kStackWidth = 32;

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

// Table ---------------------------------------------------------------------

struct Table {
  PyObject_HEAD int32_t numVars;
  int32_t numObs;
  Py_buffer* views;       // one per column, held for the table's life
  CodeColumn* columns;    // the columns as the column entry reads them
  unsigned char* usable;  // 0 where a family may not use the column
  PyObject* index;        // name -> position (a dict), or NULL: positions only
};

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
    PyErr_NoMemory();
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
    return PyErr_NoMemory();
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
        return PyErr_NoMemory();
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
    return PyErr_NoMemory();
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

// Many families -------------------------------------------------------------

// One batch of families being scored: family f is rows[offsets[f]] ...
// rows[offsets[f + 1] - 1]; a family of no columns gets NaN. The offsets are
// complete from the start, the rows of families below `ready` only: the
// calling thread may still be resolving the others while workers score.
struct Batch {
  const Table* table;
  const int32_t* rows;
  const int64_t* offsets;
  int64_t count;
  double alpha;
  double* scores;
  int64_t widest;
  int64_t chunk;  // families a thread takes at a time
  // On lines of their own: the caller stores `ready` once a family while it
  // resolves, and every thread takes work from `next`.
  alignas(64) std::atomic<int64_t> next{0};
  alignas(64) std::atomic<int64_t> ready{0};
  alignas(64) std::atomic<bool> stop{false};
  std::atomic<bool> memory{false};
};

// A thread takes about this many codes of work at a time (some 10 us of
// scoring), and at most kMostChunk families: few enough that the threads end
// within a chunk of each other, and that a thread that the system stops
// holds back little work; many enough on small families that the counter
// is not what they wait for.
constexpr double kCodesPerChunk = 1 << 16;
constexpr int64_t kMostChunk = 64;
// A worker is woken only for about this many codes of work of its own (some
// 0.1 ms of scoring, about what waking it costs).
constexpr double kCodesPerWorker = 1 << 19;
// A family of few rows counts as one of this many, since the call's own
// cost is then most of its time.
constexpr double kRowsPerFamilyCall = 256;

// Sets the batch's chunk and returns the pool's workers worth waking, besides
// the calling thread, for a batch of `entries` columns in all.
int planBatch(Batch* batch, int threads, int64_t entries) {
  const double rows = std::fmax(double(batch->table->numObs), kRowsPerFamilyCall);
  const double codes = double(entries) * rows;
  const double perFamily = batch->count > 0 ? codes / double(batch->count) : 1.0;
  const double chunk = std::fmin(std::fmax(kCodesPerChunk / perFamily, 1.0), double(kMostChunk));
  batch->chunk = int64_t(chunk);
  const int64_t chunks = (batch->count + batch->chunk - 1) / batch->chunk;
  double others = std::fmin(double(threads) - 1.0, double(chunks) - 1.0);
  others = std::fmin(others, codes / kCodesPerWorker);
  return others > 0.0 ? int(others) : 0;
}

// Waits until family f is resolved; false when the batch stops first.
// Resolving takes well under a microsecond a family and scoring one takes
// more, so that a thread rarely waits, and then briefly.
bool resolved(Batch* batch, int64_t f, int64_t* known) {
  for (int spins = 0; f >= *known; ++spins) {
    if (batch->stop.load(std::memory_order_relaxed)) return false;
    if (spins >= 64) sched_yield();
    *known = batch->ready.load(std::memory_order_acquire);
  }
  return true;
}

void scoreFamily(Batch* batch, int64_t f, CodeColumn* family) {
  const int64_t begin = batch->offsets[f], width = batch->offsets[f + 1] - begin;
  batch->scores[f] =
      width >= 1 && familyColumns(batch->table, batch->rows + begin, width, family)
          ? logMargLikColumns(family, int32_t(width), batch->table->numObs, batch->alpha).score
          : kNaN;
}

// A family's columns, for the widest family of the batch; null (and the
// batch stopped) when the heap cannot supply them.
CodeColumn* familyScratch(Batch* batch) {
  CodeColumn* family = static_cast<CodeColumn*>(
      std::malloc(size_t(batch->widest > 0 ? batch->widest : 1) * sizeof(CodeColumn)));
  if (family == nullptr) {
    batch->memory.store(true);
    batch->stop.store(true);
  }
  return family;
}

// Takes chunks of the batch's families and scores them until none is left
// or the batch stops; `afterFamily` runs after each family is scored.
template <typename AfterFamily>
void scoreChunks(Batch* batch, AfterFamily afterFamily) {
  CodeColumn* family = familyScratch(batch);
  if (family == nullptr) return;
  int64_t known = batch->ready.load(std::memory_order_acquire);
  while (!batch->stop.load(std::memory_order_relaxed)) {
    const int64_t first = batch->next.fetch_add(batch->chunk, std::memory_order_relaxed);
    if (first >= batch->count) break;
    const int64_t last = batch->count - first > batch->chunk ? first + batch->chunk : batch->count;
    for (int64_t f = first; f < last && !batch->stop.load(std::memory_order_relaxed); ++f) {
      if (!resolved(batch, f, &known)) break;
      scoreFamily(batch, f, family);
      afterFamily();
    }
  }
  std::free(family);
}

void scoreBatch(Batch* batch) {
  scoreChunks(batch, [] {});
}

// Worker threads kept between calls: starting threads costs up to
// milliseconds a call on a busy machine, as long as a batch of a few
// thousand families takes to score. A worker that finds no batch for a
// second ends, so that no thread outlives a search for long. One batch holds
// the pool at a time; another caller meanwhile scores on its own thread.
// The workers never touch the interpreter.
struct Pool {
  pthread_mutex_t lock;
  pthread_cond_t wake;  // a batch wants workers
  pthread_cond_t left;  // the last worker left its batch
  Batch* batch;         // the batch that holds the pool, or null
  int wanted;           // workers the batch may still take
  int inside;           // workers scoring the batch
  int idle;             // workers waiting for a batch
  bool busy;            // a caller holds the pool
};
Pool pool = {PTHREAD_MUTEX_INITIALIZER,
             PTHREAD_COND_INITIALIZER,
             PTHREAD_COND_INITIALIZER,
             nullptr,
             0,
             0,
             0,
             false};

// A child of fork has none of its parent's workers.
void poolAfterFork() {
  pthread_mutex_init(&pool.lock, nullptr);
  pthread_cond_init(&pool.wake, nullptr);
  pthread_cond_init(&pool.left, nullptr);
  pool.batch = nullptr;
  pool.wanted = pool.inside = pool.idle = 0;
  pool.busy = false;
}

timespec deadline(long nanoseconds) {
  timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += nanoseconds / 1000000000;
  until.tv_nsec += nanoseconds % 1000000000;
  if (until.tv_nsec >= 1000000000) until.tv_sec += 1, until.tv_nsec -= 1000000000;
  return until;
}

void* poolWorker(void*) {
  pthread_mutex_lock(&pool.lock);
  for (;;) {
    while (pool.batch == nullptr || pool.wanted == 0) {
      ++pool.idle;
      const timespec until = deadline(1000000000);
      const int waited = pthread_cond_timedwait(&pool.wake, &pool.lock, &until);
      --pool.idle;
      if (waited == ETIMEDOUT && (pool.batch == nullptr || pool.wanted == 0)) {
        pthread_mutex_unlock(&pool.lock);
        return nullptr;
      }
    }
    Batch* batch = pool.batch;
    --pool.wanted;
    ++pool.inside;
    pthread_mutex_unlock(&pool.lock);
    scoreBatch(batch);
    pthread_mutex_lock(&pool.lock);
    if (--pool.inside == 0) pthread_cond_signal(&pool.left);
  }
}

// Hands `batch` to `others` workers, starting those that the idle ones do
// not cover; false when another batch holds the pool.
bool poolTake(Batch* batch, int others) {
  pthread_mutex_lock(&pool.lock);
  const bool taken = !pool.busy;
  if (taken) {
    pool.busy = true;
    pool.batch = batch;
    pool.wanted = others;
    pthread_attr_t detached;
    pthread_attr_init(&detached);
    pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
    for (int fresh = others - pool.idle; fresh > 0; --fresh) {
      pthread_t id;
      // Fewer workers than asked for: this thread does the rest.
      if (pthread_create(&id, &detached, poolWorker, nullptr) != 0) break;
    }
    pthread_attr_destroy(&detached);
    pthread_cond_broadcast(&pool.wake);
  }
  pthread_mutex_unlock(&pool.lock);
  return taken;
}

// The fault that the column entry would find in family f's table or prior
// before it reads a code, or kNone.
ColumnFault familyFault(const Table* table, const int32_t* rows, int64_t width, double alpha) {
  int64_t cells = 1;
  for (int64_t i = 0; i < width; ++i) {
    if (rows[i] < 0 || rows[i] >= table->numVars) return ColumnFault::kArgument;
    cells *= table->columns[rows[i]].levels;
    if (cells > kInt32Max) return ColumnFault::kTableSize;
  }
  if (width > 0 && alpha / double(cells) == 0.0) return ColumnFault::kAlpha;
  return ColumnFault::kNone;
}

// The rows and offsets of a batch: family f is rows[offsets[f]] ...
// rows[offsets[f + 1] - 1]. Sets the family count and the widest family.
bool batchBuffers(PyObject* rowsObject, PyObject* offsetsObject, Py_buffer* rows,
                  Py_buffer* offsets, int64_t* count, int64_t* widest) {
  if (PyObject_GetBuffer(offsetsObject, offsets, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0)
    return false;
  *count = offsets->len / 8 - 1;
  const int64_t* offset = static_cast<const int64_t*>(offsets->buf);
  const char* format = offsets->format ? offsets->format : "B";
  if (*format == '@' || *format == '=') ++format;
  const bool int64 =
      offsets->itemsize == 8 &&
      (std::strcmp(format, "q") == 0 || (std::strcmp(format, "l") == 0 && sizeof(long) == 8));
  bool ordered = int64 && *count >= 0 && offset[0] == 0;
  *widest = 0;
  for (int64_t f = 0; ordered && f < *count; ++f) {
    const int64_t width = offset[f + 1] - offset[f];
    ordered = width >= 0;
    if (width > *widest) *widest = width;
  }
  if (!ordered) {
    PyBuffer_Release(offsets);
    PyErr_SetString(PyExc_ValueError, "offsets must be ascending int64 entries from 0");
    return false;
  }
  if (!int32Buffer(rowsObject, rows, offset[*count], false, "rows")) {
    PyBuffer_Release(offsets);
    return false;
  }
  return true;
}

// Table.check_many(rows, offsets, alpha) -> [(family, fault), ...]: every
// family whose table size or prior the column entry would refuse.
PyObject* tableCheckMany(PyObject* self, PyObject* args) {
  const Table* table = reinterpret_cast<Table*>(self);
  PyObject *rowsObject, *offsetsObject;
  double alpha;
  if (!PyArg_ParseTuple(args, "OOd", &rowsObject, &offsetsObject, &alpha)) return nullptr;
  Py_buffer rows, offsets;
  int64_t count, widest;
  if (!batchBuffers(rowsObject, offsetsObject, &rows, &offsets, &count, &widest)) return nullptr;
  const int32_t* row = static_cast<const int32_t*>(rows.buf);
  const int64_t* offset = static_cast<const int64_t*>(offsets.buf);
  PyObject* faults = PyList_New(0);
  for (int64_t f = 0; faults != nullptr && f < count; ++f) {
    const ColumnFault fault = familyFault(table, row + offset[f], offset[f + 1] - offset[f], alpha);
    if (fault == ColumnFault::kNone) continue;
    PyObject* pair = Py_BuildValue("(Li)", static_cast<long long>(f), int(fault));
    if (pair == nullptr || PyList_Append(faults, pair) != 0) Py_CLEAR(faults);
    Py_XDECREF(pair);
  }
  PyBuffer_Release(&rows);
  PyBuffer_Release(&offsets);
  return faults;
}

double seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Looks for a signal with the interpreter's lock taken back for a moment;
// true when a handler raised (the exception is then set).
bool signalled(PyThreadState** saved) {
  PyEval_RestoreThread(*saved);
  const bool raised = PyErr_CheckSignals() != 0;
  *saved = PyEval_SaveThread();
  return raised;
}

// Scores the batch's families on the calling thread, without the
// interpreter's lock (`saved` holds its state), until none is left or the
// batch stops; looks for a signal every tenth of a second. False when a
// handler raised (the batch is then stopped).
bool scoreOnCaller(Batch* batch, PyThreadState** saved) {
  bool interrupted = false;
  double lastCheck = seconds();
  scoreChunks(batch, [&] {
    if (seconds() - lastCheck > 0.1) {
      if ((interrupted = signalled(saved))) batch->stop.store(true);
      lastCheck = seconds();
    }
  });
  return !interrupted;
}

// Waits, without the interpreter's lock, for the pool's workers to leave
// `batch` and frees the pool, still answering signals unless `interrupted`
// says that a handler has raised already. False when one has.
bool leavePool(Batch* batch, bool pooled, PyThreadState** saved, bool interrupted) {
  if (!pooled) return !interrupted;
  pthread_mutex_lock(&pool.lock);
  pool.wanted = 0;  // late workers stay out
  while (pool.inside > 0) {
    const timespec until = deadline(100000000);
    pthread_cond_timedwait(&pool.left, &pool.lock, &until);
    if (pool.inside == 0 || interrupted) continue;
    pthread_mutex_unlock(&pool.lock);
    if ((interrupted = signalled(saved))) batch->stop.store(true);
    pthread_mutex_lock(&pool.lock);
  }
  pool.batch = nullptr;
  pool.busy = false;
  pthread_mutex_unlock(&pool.lock);
  return !interrupted;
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

// Table.score_many(rows, offsets, alpha, threads, scores): scores every
// family into `scores` on `threads` threads, the calling one and the pool's
// workers (the calling one alone while another batch holds the pool, or
// when the batch is too small to be worth waking them); a family of no
// columns gets NaN. Every thread takes families in chunks from one counter.
// A signal whose handler raises (Ctrl-C) stops them all within about a
// tenth of a second plus one family's time; no worker is scoring when the
// exception propagates.
PyObject* tableScoreMany(PyObject* self, PyObject* args) {
  const Table* table = reinterpret_cast<Table*>(self);
  PyObject *rowsObject, *offsetsObject, *scoresObject;
  double alpha;
  int threads;
  if (!PyArg_ParseTuple(args, "OOdiO", &rowsObject, &offsetsObject, &alpha, &threads,
                        &scoresObject))
    return nullptr;
  Py_buffer rows, offsets, scores;
  int64_t count, widest;
  if (!batchBuffers(rowsObject, offsetsObject, &rows, &offsets, &count, &widest)) return nullptr;
  if (!scoreBuffer(scoresObject, &scores, count)) {
    PyBuffer_Release(&rows);
    PyBuffer_Release(&offsets);
    return nullptr;
  }
  Batch batch;
  batch.table = table;
  batch.rows = static_cast<const int32_t*>(rows.buf);
  batch.offsets = static_cast<const int64_t*>(offsets.buf);
  batch.count = count;
  batch.alpha = alpha;
  batch.scores = static_cast<double*>(scores.buf);
  batch.widest = widest;
  batch.ready.store(count);
  const int others = planBatch(&batch, threads, batch.offsets[count]);

  PyThreadState* saved = PyEval_SaveThread();
  const bool pooled = others > 0 && poolTake(&batch, others);
  const bool finished = leavePool(&batch, pooled, &saved, !scoreOnCaller(&batch, &saved));
  PyEval_RestoreThread(saved);

  PyBuffer_Release(&scores);
  PyBuffer_Release(&rows);
  PyBuffer_Release(&offsets);
  if (!finished) return nullptr;  // the handler's exception
  if (batch.memory.load()) return PyErr_NoMemory();
  Py_RETURN_NONE;
}

// Table.score_families(families, alpha, threads, scores) -> int: resolves a
// list of pairs (child, parents) and scores them into `scores` in one call,
// as resolve_many, check_many and score_many would in turn: the calling
// thread resolves the families under the interpreter's lock while the
// workers already score those it has resolved, then scores with them, so
// that the serial part of a batch is the families' shapes alone. Returns -1
// when every family was scored (a score that is not finite then comes from
// a fault in the family's codes, or an overflow), else the first family
// that the fast path does not take: one that resolveFamily refuses, or whose
// table size or prior the column entry would refuse. The scores are then
// unfinished and the slow path must look at the batch. Signals as for
// score_many.
PyObject* tableScoreFamilies(PyObject* self, PyObject* args) {
  const Table* table = reinterpret_cast<Table*>(self);
  PyObject *families, *scoresObject;
  double alpha;
  int threads;
  if (!PyArg_ParseTuple(args, "O!diO", &PyList_Type, &families, &alpha, &threads, &scoresObject))
    return nullptr;
  const Py_ssize_t count = PyList_GET_SIZE(families);
  Py_buffer scores;
  if (!scoreBuffer(scoresObject, &scores, count)) return nullptr;
  // The offsets first, from the families' shapes, so that the workers may
  // start on families resolved while the others are being resolved.
  int64_t* offsets = static_cast<int64_t*>(std::malloc(size_t(count + 1) * sizeof(int64_t)));
  if (offsets == nullptr) {
    PyBuffer_Release(&scores);
    return PyErr_NoMemory();
  }
  offsets[0] = 0;
  int64_t widest = 0;
  Py_ssize_t declined = -1;
  for (Py_ssize_t f = 0; declined < 0 && f < count; ++f) {
    const Py_ssize_t width = pairWidth(families, f);
    if (width < 0) declined = f;
    offsets[f + 1] = offsets[f] + width;
    if (width > widest) widest = width;
  }
  if (declined >= 0) {
    std::free(offsets);
    PyBuffer_Release(&scores);
    return PyLong_FromSsize_t(declined);
  }
  int32_t* rows = static_cast<int32_t*>(std::malloc(size_t(offsets[count] + 1) * sizeof(int32_t)));
  if (rows == nullptr) {
    std::free(offsets);
    PyBuffer_Release(&scores);
    return PyErr_NoMemory();
  }
  Batch batch;
  batch.table = table;
  batch.rows = rows;
  batch.offsets = offsets;
  batch.count = count;
  batch.alpha = alpha;
  batch.scores = static_cast<double*>(scores.buf);
  batch.widest = widest;
  const int others = planBatch(&batch, threads, offsets[count]);
  const bool pooled = others > 0 && poolTake(&batch, others);

  for (Py_ssize_t f = 0; declined < 0 && f < count; ++f) {
    // A lookup may have run Python code that reshaped a later pair: its
    // room in the rows is fixed, so it must keep the width it had.
    int32_t positions[kStackWidth];
    const Py_ssize_t width = resolvePair(table, families, f, positions);
    if (width < 0 || width != offsets[f + 1] - offsets[f] ||
        familyFault(table, positions, width, alpha) != ColumnFault::kNone) {
      declined = f;
      batch.stop.store(true);
      break;
    }
    std::memcpy(rows + offsets[f], positions, size_t(width) * sizeof(int32_t));
    batch.ready.store(f + 1, std::memory_order_release);
  }

  PyThreadState* saved = PyEval_SaveThread();
  const bool interrupted = declined < 0 && !scoreOnCaller(&batch, &saved);
  const bool finished = leavePool(&batch, pooled, &saved, interrupted);
  PyEval_RestoreThread(saved);

  std::free(rows);
  std::free(offsets);
  PyBuffer_Release(&scores);
  if (!finished) return nullptr;  // the handler's exception
  if (batch.memory.load()) return PyErr_NoMemory();
  return PyLong_FromSsize_t(declined);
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

PyMethodDef moduleMethods[] = {
    {"find_log_marg_lik", findLogMargLikPy, METH_VARARGS,
     "find_log_marg_lik(data, num_obs, num_vars, levels, alpha) -> float"},
    {"tabulate", tabulatePy, METH_VARARGS, "tabulate(data, num_obs, num_vars, levels, counts)"},
    {"collapse", collapsePy, METH_VARARGS, "collapse(table, table_size, marginal, block_size)"},
    {"parent_sets", tarnlowParentSets, METH_VARARGS,
     "parent_sets(columns, levels, max_parents, alpha, threads, first, last, memory_limit)"},
    {"optimal_network", tarnlowOptimalNetwork, METH_VARARGS,
     "optimal_network(sets, method, threads, memory_limit) -> (chosen, score, method, work)"},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef moduleDefinition = {PyModuleDef_HEAD_INIT,
                                "tarnlow._native",
                                "The library's sources as an extension module.",
                                -1,
                                moduleMethods,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__native() {
  pthread_atfork(nullptr, nullptr, poolAfterFork);
  PyObject* module = PyModule_Create(&moduleDefinition);
  if (module == nullptr) return nullptr;
  PyObject* type = PyType_FromSpec(&tableSpec);
  if (type == nullptr || PyModule_AddObject(module, "Table", type) < 0) {
    Py_XDECREF(type);
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
