// tarnlow._native.parent_sets: the parent-set cache of a data set's code
// columns, searched on native threads without the interpreter's lock, which
// is taken back about every tenth of a second to answer signals (Ctrl-C).
// The Python layer checks names, levels, the prior and the limits first and
// explains them; what is left here is answered with a short message.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "_glue.hpp"
#include "parents/parallel_search.hpp"
#include "parents/parent_sets.hpp"
#include "score/columns.hpp"

namespace {

using tarnlow::parents::Cache;
using tarnlow::parents::ChildSets;
using tarnlow::parents::Data;
using tarnlow::parents::Progress;
using tarnlow::parents::SearchStatus;
using tarnlow::parents::Status;
using tarnlow::score::CodeColumn;

// The buffers of the columns, held while the search reads them.
struct Views {
  Py_buffer* views = nullptr;
  CodeColumn* columns = nullptr;
  Py_ssize_t held = 0;
  ~Views() {
    for (Py_ssize_t v = 0; v < held; ++v) PyBuffer_Release(&views[v]);
    std::free(views);
    std::free(columns);
  }
};

// The columns (code buffers of one length) and their level counts; the
// number of rows, or -1 with an exception set.
Py_ssize_t readColumns(PyObject* columnList, PyObject* levelList, Views& v, Py_ssize_t count) {
  v.views = static_cast<Py_buffer*>(std::calloc(std::size_t(count), sizeof(Py_buffer)));
  v.columns = static_cast<CodeColumn*>(std::calloc(std::size_t(count), sizeof(CodeColumn)));
  if (v.views == nullptr || v.columns == nullptr) {
    PyErr_SetString(PyExc_MemoryError, "out of memory");
    return -1;
  }
  Py_ssize_t rows = -1;
  for (Py_ssize_t c = 0; c < count; ++c) {
    PyObject* column = PySequence_Fast_GET_ITEM(columnList, c);
    if (PyObject_GetBuffer(column, &v.views[c], PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0) return -1;
    v.held = c + 1;
    const int width = tarnlow::glue::codeWidth(v.views[c]);
    const Py_ssize_t length = width ? v.views[c].len / width : -1;
    const long levels = PyLong_AsLong(PySequence_Fast_GET_ITEM(levelList, c));
    if (PyErr_Occurred()) return -1;
    if (width == 0 || (rows >= 0 && length != rows) || length > INT32_MAX || levels < 1 ||
        levels > INT32_MAX) {
      PyErr_SetString(PyExc_ValueError, "columns must be int8, int16 or int32 codes of one length");
      return -1;
    }
    rows = length;
    v.columns[c] = CodeColumn{v.views[c].buf, width, 0, int32_t(levels)};
  }
  return rows;
}

struct Signals {
  PyThreadState* saved;
  bool raised;
  PyObject* progress;  // progress(done, total), or None
};

// On the calling thread, about ten times a second and after each level:
// signals first, then the caller's progress, whose exception stops the
// search as a signal's does.
bool pollSignals(void* context, int64_t done, int64_t total) {
  auto* s = static_cast<Signals*>(context);
  PyEval_RestoreThread(s->saved);
  s->raised = PyErr_CheckSignals() != 0;
  if (!s->raised && s->progress != Py_None) {
    PyObject* answer = PyObject_CallFunction(s->progress, "LL", static_cast<long long>(done),
                                             static_cast<long long>(total));
    s->raised = answer == nullptr;
    Py_XDECREF(answer);
  }
  s->saved = PyEval_SaveThread();
  return s->raised;
}

// One child's kept sets as a list of (score, (p1, ..., pk)) pairs.
PyObject* setsList(const ChildSets& sets) {
  PyObject* list = PyList_New(sets.count);
  for (int32_t i = 0; list != nullptr && i < sets.count; ++i) {
    PyObject* parents = PyTuple_New(sets.sizes[i]);
    for (int32_t p = 0; parents != nullptr && p < sets.sizes[i]; ++p) {
      PyObject* position = PyLong_FromLong(sets.parents[sets.offsets[i] + p]);
      if (position == nullptr) Py_CLEAR(parents);
      if (parents != nullptr) PyTuple_SET_ITEM(parents, p, position);
    }
    PyObject* pair = parents ? Py_BuildValue("(dN)", sets.scores[i], parents) : nullptr;
    if (pair == nullptr) Py_CLEAR(list);
    if (list != nullptr) PyList_SET_ITEM(list, i, pair);
  }
  return list;
}

const char* statusText(Status status) {
  switch (status) {
    case Status::kMaxParents:
      return "max_parents is outside 0 ... the number of columns - 1";
    case Status::kTableSize:
      return "the largest family's table would have more than 2^31 - 1 cells";
    case Status::kAlpha:
      return "alpha makes a score overflow, or alpha / cells underflow";
    default:
      return "the columns break the score's contract";
  }
}

}  // namespace

// parent_sets(columns, levels, max_parents, alpha, threads, first, last,
// memory_limit, progress, score_kind, penalty) -> (sets, scored, skipped):
// sets[c - first] the kept sets of child c, best first, as (score, parents)
// pairs of column positions; `scored` and `skipped` the families scored and
// skipped by the bound. `progress` is None or called as progress(done,
// total). `score_kind` is -1 for the accurate BDeu, else a local score's
// type (alpha its iss, `penalty` its k: NaN, the default, unless given).
PyObject* tarnlowParentSets(PyObject*, PyObject* args) {
  PyObject *columnList, *levelList;
  int maxParents, threads, first, last;
  double alpha;
  long long memoryLimit;
  PyObject* progress = Py_None;
  int scoreKind = -1;
  double penalty = std::nan("");
  if (!PyArg_ParseTuple(args, "OOidiiiL|Oid", &columnList, &levelList, &maxParents, &alpha,
                        &threads, &first, &last, &memoryLimit, &progress, &scoreKind, &penalty))
    return nullptr;
  if (progress != Py_None && !PyCallable_Check(progress)) {
    PyErr_SetString(PyExc_TypeError, "progress must be callable or None");
    return nullptr;
  }
  PyObject* columns = PySequence_Fast(columnList, "columns must be a sequence");
  if (columns == nullptr) return nullptr;
  PyObject* levels = PySequence_Fast(levelList, "levels must be a sequence");
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(columns);
  if (levels == nullptr || count < 1 || count > INT32_MAX ||
      PySequence_Fast_GET_SIZE(levels) != count || first < 0 || last > count || first > last) {
    Py_DECREF(columns);
    Py_XDECREF(levels);
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "inconsistent parent_sets arguments");
    return nullptr;
  }
  PyObject* result = nullptr;
  {
    Views views;
    const Py_ssize_t rows = readColumns(columns, levels, views, count);
    if (rows >= 0) {
      const int32_t numVars = int32_t(count);
      Signals signals{nullptr, false, progress};
      Status failure = Status::kOk;
      SearchStatus searched = SearchStatus::kOk;
      int64_t bytes = 0;
      Data* data = nullptr;
      Cache* cache = nullptr;
      signals.saved = PyEval_SaveThread();
      const tarnlow::parents::Prepared prepared =
          tarnlow::parents::prepareData(views.columns, numVars, int32_t(rows));
      data = prepared.data;
      failure = prepared.status;
      if (failure == Status::kOk) {
        bytes = tarnlow::parents::cacheBytes(data, maxParents);
        const tarnlow::parents::Started started =
            tarnlow::parents::startCache(data, maxParents, alpha, memoryLimit);
        cache = started.cache;
        failure = started.status;
      }
      if (failure == Status::kOk && scoreKind >= 0)
        failure = tarnlow::parents::useScore(
            cache, {tarnlow::score::ScoreType(scoreKind), alpha, penalty});
      if (failure == Status::kOk) failure = tarnlow::parents::searchChildren(cache, first, last);
      if (failure == Status::kOk) {
        const Progress progress{pollSignals, &signals};
        const tarnlow::parents::SearchResult r =
            tarnlow::parents::searchParallel(cache, threads, &progress);
        searched = r.status;
        failure = r.failure;
      }
      PyEval_RestoreThread(signals.saved);
      if (failure == Status::kTooLarge) {
        PyErr_Format(PyExc_MemoryError,
                     "the parent-set cache would need %lld bytes before its kept sets, more than"
                     " the %lld bytes of memory available",
                     static_cast<long long>(bytes), memoryLimit);
      } else if (searched == SearchStatus::kMemory || failure == Status::kMemory) {
        PyErr_SetString(PyExc_MemoryError, "out of memory");
      } else if (searched == SearchStatus::kStopped) {
        // The signal handler's or the progress callback's exception is set.
      } else if (failure != Status::kOk) {
        PyErr_SetString(PyExc_ValueError, statusText(failure));
      } else {
        PyObject* sets = PyList_New(last - first);
        long long scored = 0, skipped = 0;
        for (int32_t child = first; sets != nullptr && child < last; ++child) {
          ChildSets kept;
          if (tarnlow::parents::childSets(cache, child, &kept) != Status::kOk) {
            Py_CLEAR(sets);
            PyErr_SetString(PyExc_MemoryError, "out of memory");
            break;
          }
          scored += kept.scored;
          skipped += kept.skipped;
          PyObject* list = setsList(kept);
          tarnlow::parents::releaseSets(kept);
          if (list == nullptr) Py_CLEAR(sets);
          if (sets != nullptr) PyList_SET_ITEM(sets, child - first, list);
        }
        if (sets != nullptr) result = Py_BuildValue("(NLL)", sets, scored, skipped);
      }
      tarnlow::parents::releaseCache(cache);
      tarnlow::parents::releaseData(data);
    }
  }
  Py_DECREF(columns);
  Py_DECREF(levels);
  return result;
}
