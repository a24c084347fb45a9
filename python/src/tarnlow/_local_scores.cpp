// tarnlow._native.local_scores: families of a data set's code columns scored
// by any of the library's local scores (BDs, BDJ, K2, log-likelihood, AIC,
// BIC, and pgmpy's own K2 and BDs), without the interpreter's lock, which is
// taken back about every tenth of a second to answer signals (Ctrl-C).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "score/local_scores.hpp"

#include "_glue.hpp"

namespace {

using tarnlow::score::CodeColumn;
using tarnlow::score::ColumnScore;
using tarnlow::score::ScoreSpec;
using tarnlow::score::ScoreType;

constexpr int kStackWidth = 64;
constexpr double kPollSeconds = 0.1;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The buffers of the columns the families use, taken as they are first
// named and released together.
struct Columns {
  Py_ssize_t count = 0;
  Py_buffer* views = nullptr;
  CodeColumn* columns = nullptr;
  bool* held = nullptr;
  ~Columns() {
    for (Py_ssize_t c = 0; c < count && held != nullptr; ++c)
      if (held[c]) PyBuffer_Release(&views[c]);
    std::free(views);
    std::free(columns);
    std::free(held);
  }
};

// Takes the buffer of column c; false with an exception set.
bool take(Columns& all, PyObject* columnList, PyObject* levelList, Py_ssize_t c,
          Py_ssize_t numObs) {
  if (all.held[c]) return true;
  PyObject* column = PySequence_Fast_GET_ITEM(columnList, c);
  if (PyObject_GetBuffer(column, &all.views[c], PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0)
    return false;
  all.held[c] = true;
  const int width = tarnlow::glue::codeWidth(all.views[c]);
  const long levels = PyLong_AsLong(PySequence_Fast_GET_ITEM(levelList, c));
  if (PyErr_Occurred()) return false;
  if (width == 0 || all.views[c].len / width != numObs || levels < 1 || levels > INT32_MAX) {
    PyErr_SetString(PyExc_ValueError, "columns must be int8, int16 or int32 codes of one length");
    return false;
  }
  all.columns[c] = CodeColumn{all.views[c].buf, width, 0, int32_t(levels)};
  return true;
}

}  // namespace

// local_scores(columns, levels, num_obs, rows, offsets, type, iss, k, scores,
// faults): family f is rows[offsets[f]] ... rows[offsets[f + 1] - 1] (the
// child last), its score stored in scores[f] and (fault, column, row) of the
// column entry in faults[3 f] ... faults[3 f + 2].
PyObject* tarnlowLocalScores(PyObject*, PyObject* args) {
  PyObject *columnList, *levelList, *rowsObject, *offsetsObject, *scoresObject, *faultsObject;
  Py_ssize_t numObs;
  int type;
  double iss, k;
  if (!PyArg_ParseTuple(args, "OOnOOiddOO", &columnList, &levelList, &numObs, &rowsObject,
                        &offsetsObject, &type, &iss, &k, &scoresObject, &faultsObject))
    return nullptr;
  PyObject* columnsFast = PySequence_Fast(columnList, "columns must be a sequence");
  if (columnsFast == nullptr) return nullptr;
  PyObject* levelsFast = PySequence_Fast(levelList, "levels must be a sequence");
  if (levelsFast == nullptr) {
    Py_DECREF(columnsFast);
    return nullptr;
  }
  Columns all;
  all.count = PySequence_Fast_GET_SIZE(columnsFast);
  Py_buffer rows{}, offsets{}, scores{}, faults{};
  bool ok = all.count == PySequence_Fast_GET_SIZE(levelsFast) && numObs >= 0 && numObs <= INT32_MAX;
  if (!ok) PyErr_SetString(PyExc_ValueError, "one level count per column, and 0 ... 2^31 - 1 rows");
  if (ok) {
    all.views = static_cast<Py_buffer*>(std::calloc(std::size_t(all.count) + 1, sizeof(Py_buffer)));
    all.columns =
        static_cast<CodeColumn*>(std::calloc(std::size_t(all.count) + 1, sizeof(CodeColumn)));
    all.held = static_cast<bool*>(std::calloc(std::size_t(all.count) + 1, sizeof(bool)));
    ok = all.views != nullptr && all.columns != nullptr && all.held != nullptr;
    if (!ok) tarnlow::glue::outOfMemory();
  }
  ok = ok && PyObject_GetBuffer(rowsObject, &rows, PyBUF_C_CONTIGUOUS) == 0;
  ok = ok && PyObject_GetBuffer(offsetsObject, &offsets, PyBUF_C_CONTIGUOUS) == 0;
  ok = ok && PyObject_GetBuffer(scoresObject, &scores, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE) == 0;
  ok = ok && PyObject_GetBuffer(faultsObject, &faults, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE) == 0;
  const Py_ssize_t count = ok ? offsets.len / 8 - 1 : 0;
  if (ok && (count < 0 || scores.len / 8 < count || faults.len / 12 < count)) {
    PyErr_SetString(PyExc_ValueError, "offsets, scores or faults too short");
    ok = false;
  }
  const auto* row = static_cast<const int32_t*>(rows.buf);
  const auto* offset = static_cast<const int64_t*>(offsets.buf);
  // Every family's positions checked, and their buffers taken, before the
  // lock is let go.
  for (Py_ssize_t f = 0; ok && f < count; ++f) {
    const int64_t first = offset[f], last = offset[f + 1];
    ok = first >= 0 && first <= last && last <= rows.len / 4 && last - first <= kStackWidth;
    for (int64_t i = first; ok && i < last; ++i)
      ok = row[i] >= 0 && row[i] < all.count && take(all, columnsFast, levelsFast, row[i], numObs);
    if (!ok && !PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "bad rows or offsets");
  }
  bool interrupted = false;
  if (ok) {
    const ScoreSpec spec{static_cast<ScoreType>(type), iss, k};
    auto* score = static_cast<double*>(scores.buf);
    auto* fault = static_cast<int32_t*>(faults.buf);
    PyThreadState* saved = PyEval_SaveThread();
    double lastPoll = now();
    for (Py_ssize_t f = 0; f < count; ++f) {
      CodeColumn family[kStackWidth];
      const int64_t width = offset[f + 1] - offset[f];
      for (int64_t i = 0; i < width; ++i) family[i] = all.columns[row[offset[f] + i]];
      const ColumnScore s =
          tarnlow::score::localScoreColumns(family, int32_t(width), int32_t(numObs), spec);
      score[f] = s.score;
      fault[3 * f] = int32_t(s.fault);
      fault[3 * f + 1] = s.column;
      fault[3 * f + 2] = s.row;
      if (now() - lastPoll >= kPollSeconds) {
        PyEval_RestoreThread(saved);
        interrupted = PyErr_CheckSignals() != 0;
        saved = PyEval_SaveThread();
        lastPoll = now();
        if (interrupted) break;
      }
    }
    PyEval_RestoreThread(saved);
  }
  Py_buffer* views[] = {&rows, &offsets, &scores, &faults};
  for (Py_buffer* view : views)
    if (view->obj != nullptr) PyBuffer_Release(view);
  Py_DECREF(columnsFast);
  Py_DECREF(levelsFast);
  if (!ok || interrupted) return nullptr;
  Py_RETURN_NONE;
}
