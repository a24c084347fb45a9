// What the extension module's files share: the Table type's layout, a batch
// of families being scored, and the routines one file defines for another.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>
#include <limits>

#include "score/columns.hpp"

namespace tarnlow::glue {

// MemoryError("out of memory"), as the other hosts word it; PyErr_NoMemory
// leaves the message empty. Returns null for the caller to return.
inline PyObject* outOfMemory() {
  PyErr_SetString(PyExc_MemoryError, "out of memory");
  return nullptr;
}

using tarnlow::score::CodeColumn;
using tarnlow::score::ColumnFault;
using tarnlow::score::ColumnScore;
using tarnlow::score::logMargLikColumns;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// Families up to this width are scored from scratch on the stack.
constexpr int kStackWidth = 32;

// A data set's code columns, scored in place (_table_type.cpp).
struct Table {
  PyObject_HEAD int32_t numVars;
  int32_t numObs;
  Py_buffer* views;       // one per column, held for the table's life
  CodeColumn* columns;    // the columns as the column entry reads them
  unsigned char* usable;  // 0 where a family may not use the column
  PyObject* index;        // name -> position (a dict), or NULL: positions only
};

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

// _buffers.cpp
// A buffer of int32 entries, C-contiguous, at least `count` long.
bool int32Buffer(PyObject* object, Py_buffer* view, int64_t count, bool writable, const char* name);
// The width in bytes of a buffer of signed 1-, 2- or 4-byte integers, else 0.
int codeWidth(const Py_buffer& view);
// A buffer of at least `count` doubles to write scores into.
bool scoreBuffer(PyObject* object, Py_buffer* view, int64_t count);

// _entries.cpp: the library's three functions over Python buffers.
PyObject* findLogMargLikPy(PyObject*, PyObject* args);
PyObject* tabulatePy(PyObject*, PyObject* args);
PyObject* collapsePy(PyObject*, PyObject* args);

// _table_type.cpp
extern PyType_Spec tableSpec;
// Reads `width` positions from an int32 buffer into columns; false (no
// exception) when one is outside the table.
bool familyColumns(const Table* table, const int32_t* rows, int64_t width, CodeColumn* family);
// The width of family f of the list `families`, a pair (child, parents)
// whose parents are a list or a tuple, from its shape alone; -1 when the
// fast path cannot take it.
Py_ssize_t pairWidth(PyObject* families, Py_ssize_t f);
// The positions of family f of `families` into `positions` (room for
// kStackWidth), parents first; its width, or -1 (no exception set) when the
// fast path cannot take it.
Py_ssize_t resolvePair(const Table* table, PyObject* families, Py_ssize_t f, int32_t* positions);
// A positive finite alpha from a float or an int, else -1.
double alphaOf(PyObject* object);

// _score_many.cpp: the Table methods that score many families.
PyObject* tableCheckMany(PyObject* self, PyObject* args);
PyObject* tableScoreMany(PyObject* self, PyObject* args);
PyObject* tableScoreFamilies(PyObject* self, PyObject* args);

// _pool.cpp: the threads that score a batch.
// Sets the batch's chunk and returns the pool's workers worth waking, besides
// the calling thread, for a batch of `entries` columns in all.
int planBatch(Batch* batch, int threads, int64_t entries);
// Hands `batch` to `others` workers, starting those that the idle ones do
// not cover; false when another batch holds the pool.
bool poolTake(Batch* batch, int others);
// Scores the batch's families on the calling thread, without the
// interpreter's lock (`saved` holds its state), until none is left or the
// batch stops; looks for a signal every tenth of a second. False when a
// handler raised (the batch is then stopped).
bool scoreOnCaller(Batch* batch, PyThreadState** saved);
// Waits, without the interpreter's lock, for the pool's workers to leave
// `batch` and frees the pool, still answering signals unless `interrupted`
// says that a handler has raised already. False when one has.
bool leavePool(Batch* batch, bool pooled, PyThreadState** saved, bool interrupted);
// A child of fork has none of its parent's workers.
void poolAfterFork();

}  // namespace tarnlow::glue
