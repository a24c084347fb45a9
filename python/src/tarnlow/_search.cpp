// tarnlow._native.hill_climb: the greedy structure search over a data set's
// code columns, run without the interpreter's lock, which is taken back
// about every tenth of a second to answer signals (Ctrl-C) and to report
// each step to an optional progress callable. The Python layer checks names,
// lists and limits first and explains them.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "search/greedy_search.hpp"

#include "_glue.hpp"

namespace {

using tarnlow::score::CodeColumn;
using tarnlow::search::Arc;
using tarnlow::search::Status;

struct Views {
  std::vector<Py_buffer> views;
  std::vector<CodeColumn> columns;
  Py_ssize_t held = 0;
  ~Views() {
    for (Py_ssize_t v = 0; v < held; ++v) PyBuffer_Release(&views[std::size_t(v)]);
  }
};

// A sequence of (from, to) position pairs; false with an exception set.
bool readArcs(PyObject* list, std::vector<Arc>& arcs) {
  PyObject* fast = PySequence_Fast(list, "arcs must be a sequence of pairs");
  if (fast == nullptr) return false;
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(fast);
  for (Py_ssize_t a = 0; a < count; ++a) {
    int from = 0, to = 0;
    if (!PyArg_ParseTuple(PySequence_Fast_GET_ITEM(fast, a), "ii", &from, &to)) {
      Py_DECREF(fast);
      return false;
    }
    arcs.push_back({from, to});
  }
  Py_DECREF(fast);
  return true;
}

struct Signals {
  PyThreadState* saved;
  PyObject* progress;  // a callable (iteration, score), or None
  bool raised;
  double last;
};

double seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

bool pollSignals(void* context, int64_t iteration, double score) {
  auto* s = static_cast<Signals*>(context);
  const double now = seconds();
  // Steps come fast: the lock is taken at most ten times a second.
  if (iteration >= 0 && now - s->last < 0.1) return false;
  s->last = now;
  PyEval_RestoreThread(s->saved);
  s->raised = PyErr_CheckSignals() != 0;
  if (!s->raised && iteration >= 0 && s->progress != Py_None) {
    PyObject* r =
        PyObject_CallFunction(s->progress, "Ld", static_cast<long long>(iteration), score);
    if (r == nullptr) s->raised = true;
    Py_XDECREF(r);
  }
  s->saved = PyEval_SaveThread();
  return s->raised;
}

const char* statusText(Status status) {
  switch (status) {
    case Status::kArgument:
      return "an argument is out of range";
    case Status::kUnknownNode:
      return "an arc names an unknown column or joins a column to itself";
    case Status::kWhiteBlack:
      return "an arc is both in white_list and in black_list";
    case Status::kWhiteBoth:
      return "white_list holds both directions of an arc";
    case Status::kCycle:
      return "the start network with white_list has a cycle";
    case Status::kMaxParents:
      return "a column of the start network with white_list has more than max_parents parents";
    case Status::kTableSize:
      return "a family of the start network has more than 2^31 - 1 cells";
    default:
      return "the columns break the score's contract";
  }
}

}  // namespace

// hill_climb(columns, levels, score, alpha, k, start, white, black,
// max_parents, max_iter, tabu, max_tabu, threads, memory_limit, progress) ->
// (arcs, score, iterations): score the library's score type, k NaN for its
// default penalty;
// arcs as (from, to) column positions.
PyObject* tarnlowHillClimb(PyObject*, PyObject* args) {
  PyObject *columnList, *levelList, *startList, *whiteList, *blackList, *progress;
  double alpha, k;
  int scoreType, maxParents, tabu, maxTabu, threads;
  long long maxIter, memoryLimit;
  if (!PyArg_ParseTuple(args, "OOiddOOOiLiiiLO", &columnList, &levelList, &scoreType, &alpha, &k,
                        &startList, &whiteList, &blackList, &maxParents, &maxIter, &tabu, &maxTabu,
                        &threads, &memoryLimit, &progress))
    return nullptr;
  std::vector<Arc> start, white, black;
  if (!readArcs(startList, start) || !readArcs(whiteList, white) || !readArcs(blackList, black))
    return nullptr;
  PyObject* columns = PySequence_Fast(columnList, "columns must be a sequence");
  if (columns == nullptr) return nullptr;
  PyObject* levels = PySequence_Fast(levelList, "levels must be a sequence");
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(columns);
  if (levels == nullptr || count < 1 || count > 46340 ||
      PySequence_Fast_GET_SIZE(levels) != count) {
    Py_DECREF(columns);
    Py_XDECREF(levels);
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "inconsistent hill_climb arguments");
    return nullptr;
  }
  PyObject* result = nullptr;
  {
    Views v;
    v.views.resize(std::size_t(count));
    v.columns.resize(std::size_t(count));
    Py_ssize_t rows = -1;
    bool ok = true;
    for (Py_ssize_t c = 0; c < count && ok; ++c) {
      Py_buffer& view = v.views[std::size_t(c)];
      if (PyObject_GetBuffer(PySequence_Fast_GET_ITEM(columns, c), &view,
                             PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0) {
        ok = false;
        break;
      }
      v.held = c + 1;
      const int width = tarnlow::glue::codeWidth(view);
      const Py_ssize_t length = width ? view.len / width : -1;
      const long lv = PyLong_AsLong(PySequence_Fast_GET_ITEM(levels, c));
      if (PyErr_Occurred()) ok = false;
      if (ok && (width == 0 || (rows >= 0 && length != rows) || length > INT32_MAX || lv < 1 ||
                 lv > INT32_MAX)) {
        PyErr_SetString(PyExc_ValueError,
                        "columns must be int8, int16 or int32 codes of one length");
        ok = false;
      }
      rows = length;
      if (ok) v.columns[std::size_t(c)] = CodeColumn{view.buf, width, 0, int32_t(lv)};
    }
    if (ok) {
      Signals signals{nullptr, progress, false, 0.0};
      const tarnlow::search::Progress poll{pollSignals, &signals};
      tarnlow::search::Options o;
      o.score = static_cast<tarnlow::search::ScoreType>(scoreType);
      o.alpha = alpha;
      o.k = k;
      o.start = start.data();
      o.startArcs = int32_t(start.size());
      o.whitelist = white.data();
      o.whiteArcs = int32_t(white.size());
      o.blacklist = black.data();
      o.blackArcs = int32_t(black.size());
      o.maxParents = maxParents;
      o.maxIter = maxIter;
      o.tabu = tabu;
      o.maxTabu = maxTabu;
      o.threads = threads;
      o.memoryLimit = memoryLimit;
      o.progress = &poll;
      signals.last = seconds();
      signals.saved = PyEval_SaveThread();
      tarnlow::search::Result r =
          tarnlow::search::greedySearch(v.columns.data(), int32_t(count), int32_t(rows), o);
      PyEval_RestoreThread(signals.saved);
      if (r.status == Status::kStopped) {
        // The signal handler's or the callable's exception is set.
      } else if (r.status == Status::kTooLarge) {
        PyErr_Format(PyExc_MemoryError,
                     "the search would need %lld bytes, more than the %lld bytes of memory"
                     " available",
                     static_cast<long long>(
                         tarnlow::search::searchBytes(int32_t(count), int32_t(rows), tabu)),
                     memoryLimit);
      } else if (r.status == Status::kMemory) {
        tarnlow::glue::outOfMemory();
      } else if (r.status != Status::kOk) {
        PyErr_SetString(PyExc_ValueError, statusText(r.status));
      } else {
        PyObject* arcs = PyList_New(r.numArcs);
        for (int32_t a = 0; arcs != nullptr && a < r.numArcs; ++a) {
          PyObject* pair = Py_BuildValue("(ii)", r.arcs[a].from, r.arcs[a].to);
          if (pair == nullptr) Py_CLEAR(arcs);
          if (arcs != nullptr) PyList_SET_ITEM(arcs, a, pair);
        }
        if (arcs != nullptr)
          result = Py_BuildValue("(NdL)", arcs, r.score, static_cast<long long>(r.iterations));
      }
      tarnlow::search::releaseResult(&r);
    }
  }
  Py_DECREF(columns);
  Py_DECREF(levels);
  return result;
}
