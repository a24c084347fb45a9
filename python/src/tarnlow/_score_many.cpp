// The Table methods that score many families in one call, on the pool's
// threads and the caller's, without the interpreter's lock.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "_glue.hpp"

namespace tarnlow::glue {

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
  if (batch.memory.load()) return tarnlow::glue::outOfMemory();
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
    return tarnlow::glue::outOfMemory();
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
    return tarnlow::glue::outOfMemory();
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
  if (batch.memory.load()) return tarnlow::glue::outOfMemory();
  return PyLong_FromSsize_t(declined);
}

}  // namespace tarnlow::glue
