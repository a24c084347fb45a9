// tarnlow._native: the package's extension module, its method table and
// its initialisation. The library's three exported functions over Python
// buffers are in _entries.cpp, the Table type that scores a data set's
// families in place in _table_type.cpp and _score_many.cpp (many families on
// the threads of _pool.cpp, without the interpreter's lock), the parent-set
// cache in _parent_sets.cpp.
//
// Every routine checks the sizes of the buffers it is handed before the
// library reads or writes them; the Python layer checks codes and names and
// explains faults, so that a fault here is answered by None or a fault code,
// not by a message of its own.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pthread.h>

#include "_glue.hpp"

// The parent-set cache, in _parent_sets.cpp.
PyObject* tarnlowParentSets(PyObject*, PyObject* args);
// The scores besides BDeu, in _local_scores.cpp.
PyObject* tarnlowLocalScores(PyObject*, PyObject* args);
// The greedy structure search, in _search.cpp.
PyObject* tarnlowHillClimb(PyObject*, PyObject* args);
// The optimal network of a cache, in _optimal_network.cpp.
PyObject* tarnlowOptimalNetwork(PyObject*, PyObject* args);

namespace {

using namespace tarnlow::glue;

PyMethodDef moduleMethods[] = {
    {"find_log_marg_lik", findLogMargLikPy, METH_VARARGS,
     "find_log_marg_lik(data, num_obs, num_vars, levels, alpha) -> float"},
    {"tabulate", tabulatePy, METH_VARARGS, "tabulate(data, num_obs, num_vars, levels, counts)"},
    {"collapse", collapsePy, METH_VARARGS, "collapse(table, table_size, marginal, block_size)"},
    {"parent_sets", tarnlowParentSets, METH_VARARGS,
     "parent_sets(columns, levels, max_parents, alpha, threads, first, last, memory_limit)"},
    {"local_scores", tarnlowLocalScores, METH_VARARGS,
     "local_scores(columns, levels, num_obs, rows, offsets, type, iss, k, scores, faults)"},
    {"hill_climb", tarnlowHillClimb, METH_VARARGS, "hill_climb(columns, levels, alpha, ...)"},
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
