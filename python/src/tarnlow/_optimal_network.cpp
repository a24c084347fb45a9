// tarnlow._native.optimal_network: the optimal network of a parent-set
// cache given by column positions, solved without the interpreter's lock,
// which is taken back about every tenth of a second to answer signals
// (Ctrl-C). The Python layer resolves names and explains a bad cache
// first; what is left here is answered with a short message.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstdlib>

#include "exact/optimal_network.hpp"

#include "_glue.hpp"

namespace {

using tarnlow::exact::Method;
using tarnlow::exact::Status;

// The sets of one variable, copied out of (score, (p1, ..., pk)) pairs.
struct Copied {
  double* scores = nullptr;
  int32_t* sizes = nullptr;
  int64_t* offsets = nullptr;
  int32_t* parents = nullptr;
};

struct Cache {
  Copied* vars = nullptr;
  tarnlow::exact::VariableSets* view = nullptr;
  Py_ssize_t count = 0;
  ~Cache() {
    for (Py_ssize_t v = 0; vars != nullptr && v < count; ++v) {
      std::free(vars[v].scores);
      std::free(vars[v].sizes);
      std::free(vars[v].offsets);
      std::free(vars[v].parents);
    }
    std::free(vars);
    std::free(view);
  }
};

bool fail(const char* message) {
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, message);
  return false;
}

bool readVariable(PyObject* list, Copied& c, tarnlow::exact::VariableSets& view) {
  PyObject* sets = PySequence_Fast(list, "a variable's sets must be a list");
  if (sets == nullptr) return false;
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(sets);
  bool ok = count <= INT32_MAX;
  Py_ssize_t total = 0;
  for (Py_ssize_t i = 0; ok && i < count; ++i) {
    PyObject* pair = PySequence_Fast_GET_ITEM(sets, i);
    ok = PyTuple_Check(pair) && PyTuple_GET_SIZE(pair) == 2 &&
         PyTuple_Check(PyTuple_GET_ITEM(pair, 1));
    if (ok) total += PyTuple_GET_SIZE(PyTuple_GET_ITEM(pair, 1));
  }
  if (ok) {
    c.scores = static_cast<double*>(std::malloc(sizeof(double) * std::size_t(count + 1)));
    c.sizes = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(count + 1)));
    c.offsets = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * std::size_t(count + 1)));
    c.parents = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(total + 1)));
    if (!c.scores || !c.sizes || !c.offsets || !c.parents) {
      tarnlow::glue::outOfMemory();
      ok = false;
    }
  }
  int64_t at = 0;
  for (Py_ssize_t i = 0; ok && i < count; ++i) {
    PyObject* pair = PySequence_Fast_GET_ITEM(sets, i);
    PyObject* parents = PyTuple_GET_ITEM(pair, 1);
    c.scores[i] = PyFloat_AsDouble(PyTuple_GET_ITEM(pair, 0));
    c.sizes[i] = int32_t(PyTuple_GET_SIZE(parents));
    c.offsets[i] = at;
    for (Py_ssize_t p = 0; ok && p < PyTuple_GET_SIZE(parents); ++p) {
      const long position = PyLong_AsLong(PyTuple_GET_ITEM(parents, p));
      ok = !PyErr_Occurred();
      c.parents[at++] = position < -1 || position > INT32_MAX ? -1 : int32_t(position);
    }
    ok = ok && !PyErr_Occurred();
  }
  view = {int32_t(count), c.scores, c.sizes, c.offsets, c.parents};
  Py_DECREF(sets);
  return ok || fail("a cache is a list of lists of (score, (position, ...)) pairs");
}

struct Signals {
  PyThreadState* saved;
};

bool pollSignals(void* context, int64_t, int64_t) {
  auto* s = static_cast<Signals*>(context);
  PyEval_RestoreThread(s->saved);
  const bool raised = PyErr_CheckSignals() != 0;
  s->saved = PyEval_SaveThread();
  return raised;
}

const char* methodName(Method method) {
  switch (method) {
    case Method::kDynamic:
      return "dynamic";
    case Method::kBestFirst:
      return "best-first";
    default:
      return "orders";
  }
}

}  // namespace

// optimal_network(sets, method, threads, memory_limit) -> (chosen, score,
// method, work): sets[v] the kept sets of variable v as (score, parents)
// pairs of positions; method 0 automatic, 1 dynamic, 2 best-first, 3
// orders; chosen[v] the index in sets[v] of v's parent set. A bad cache
// raises ValueError naming the variable (position) and set.
PyObject* tarnlowOptimalNetwork(PyObject*, PyObject* args) {
  PyObject* list;
  int method, threads;
  long long memoryLimit;
  if (!PyArg_ParseTuple(args, "OiiL", &list, &method, &threads, &memoryLimit)) return nullptr;
  if (method < 0 || method > 3) {
    PyErr_SetString(PyExc_ValueError, "method must be 0 ... 3");
    return nullptr;
  }
  PyObject* vars = PySequence_Fast(list, "the cache must be a list");
  if (vars == nullptr) return nullptr;
  Cache cache;
  cache.count = PySequence_Fast_GET_SIZE(vars);
  bool ok = cache.count <= 4096;
  if (!ok) PyErr_SetString(PyExc_ValueError, "the optimal network takes at most 64 variables");
  if (ok && cache.count > 0) {
    cache.vars = static_cast<Copied*>(std::calloc(std::size_t(cache.count), sizeof(Copied)));
    cache.view = static_cast<tarnlow::exact::VariableSets*>(
        std::calloc(std::size_t(cache.count), sizeof(tarnlow::exact::VariableSets)));
    if (cache.vars == nullptr || cache.view == nullptr) {
      tarnlow::glue::outOfMemory();
      ok = false;
    }
  }
  for (Py_ssize_t v = 0; ok && v < cache.count; ++v)
    ok = readVariable(PySequence_Fast_GET_ITEM(vars, v), cache.vars[v], cache.view[v]);
  Py_DECREF(vars);
  if (!ok) return nullptr;

  auto* chosen = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * std::size_t(cache.count + 1)));
  if (chosen == nullptr) return tarnlow::glue::outOfMemory();
  tarnlow::exact::Options options;
  options.method = Method(method);
  options.threads = threads;
  options.memoryLimit = memoryLimit;
  Signals signals{nullptr};
  const tarnlow::exact::Progress progress{pollSignals, &signals};
  options.progress = &progress;
  signals.saved = PyEval_SaveThread();
  const tarnlow::exact::Solution s =
      tarnlow::exact::solve(cache.view, int32_t(cache.count), options, chosen);
  PyEval_RestoreThread(signals.saved);
  PyObject* result = nullptr;
  switch (s.status) {
    case Status::kOk: {
      PyObject* indices = PyList_New(cache.count);
      for (Py_ssize_t v = 0; indices != nullptr && v < cache.count; ++v) {
        PyObject* i = PyLong_FromLongLong(chosen[v]);
        if (i == nullptr) Py_CLEAR(indices);
        if (indices != nullptr) PyList_SET_ITEM(indices, v, i);
      }
      if (indices != nullptr)
        result = Py_BuildValue("(NdsL)", indices, s.score, methodName(s.method),
                               static_cast<long long>(s.work));
      break;
    }
    case Status::kStopped:
      break;  // the signal handler's exception is set
    case Status::kMemory:
      tarnlow::glue::outOfMemory();
      break;
    case Status::kTooLarge:
      PyErr_Format(PyExc_MemoryError,
                   "the optimal network would need %lld bytes, more than the memory limit of"
                   " %lld bytes",
                   static_cast<long long>(s.bytes), memoryLimit);
      break;
    case Status::kEmpty:
      PyErr_SetString(PyExc_ValueError, "the cache has no variables");
      break;
    case Status::kTooMany:
      PyErr_SetString(PyExc_ValueError,
                      "the optimal network takes at most 64 variables"
                      " (the orders at most 10)");
      break;
    default: {
      // The variable, set and parent at fault, for the Python layer to name.
      PyObject* fault = Py_BuildValue("(iiLi)", int(s.status), s.variable,
                                      static_cast<long long>(s.set), s.parent);
      if (fault != nullptr) {
        PyErr_SetObject(PyExc_ValueError, fault);
        Py_DECREF(fault);
      }
    }
  }
  std::free(chosen);
  return result;
}
