// The optimal network of a parent-set cache: the directed acyclic graph
// whose families, each one of its child's kept sets, have the greatest sum
// of scores. Internal: the R and Python packages and tarnlow-score compile
// it in; the shared library does not export it.
#pragma once

#include <cstdint>

namespace tarnlow::exact {

// One variable's kept parent sets, in any order: set i has sizes[i] parents,
// parents[offsets[i] ... offsets[i] + sizes[i] - 1] (variable numbers, in
// any order), and the score scores[i]. The layout of parents::ChildSets.
struct VariableSets {
  int32_t count;
  const double* scores;
  const int32_t* sizes;
  const int64_t* offsets;
  const int32_t* parents;
};

// kAuto: the dynamic program where its memory fits (insurance, 27
// variables: 5 s on 8 threads, 1 GB), else the best-first search. kDynamic: over
// every subset of the variables, 2^n scores, on threads. kBestFirst: A*
// over orders, bounded by a pattern database of groups of the variables,
// on the caller's thread; it stores only the subsets it reaches. kOrders:
// every order of the variables, the plain twin (at most 10 variables).
enum class Method : int32_t { kAuto = 0, kDynamic, kBestFirst, kOrders };

enum class Status : int32_t {
  kOk = 0,
  kEmpty,           // no variables
  kTooMany,         // more than 64 variables (kOrders: more than 10)
  kNoSets,          // `variable` has no kept set at all
  kUnknownParent,   // set `set` of `variable` names `parent`, not a variable
  kOwnParent,       // set `set` of `variable` names the variable itself
  kRepeatedParent,  // set `set` of `variable` names `parent` twice
  kScore,           // set `set` of `variable` has a score that is not finite
  kNoEmptySet,      // `variable` has no empty parent set: some order fits none
  kTooLarge,        // the method needs `bytes`, more than the memory limit
  kMemory,          // the heap could not supply storage
  kStopped,         // the progress callback asked to stop
};

// Called on the caller's thread about every tenth of a second: `done` of
// `total` subsets (the dynamic program), or `done` subsets expanded with
// total 0 (the best-first search). True stops the search.
struct Progress {
  bool (*poll)(void* context, int64_t done, int64_t total);
  void* context;
};

struct Options {
  Method method = Method::kAuto;
  int32_t threads = 1;      // the dynamic program's threads, the caller's among them
  int64_t memoryLimit = 0;  // bytes the solver may allocate
  const Progress* progress = nullptr;
};

struct Solution {
  Status status;
  Method method;     // the method that ran (kAuto never)
  int32_t variable;  // the faults of a set: the variable, set and parent named
  int64_t set;
  int32_t parent;
  int64_t bytes;     // kTooLarge: the bytes the method would need (at least)
  double score;      // kOk: the network's score, its families' scores summed in variable order
  double objective;  // kOk: the same scores summed in the order found (what the methods maximise)
  int64_t work;      // subsets evaluated (kDynamic), expanded (kBestFirst) or orders (kOrders)
};

// The bytes the dynamic program needs for n variables (2^n scores and the
// sorted cache), or -1 beyond 62 variables.
int64_t dynamicBytes(const VariableSets* sets, int32_t numVars) noexcept;

// The optimal network: chosen[v] (room for numVars) is the index into
// sets[v] of the parent set of v. Every method proves optimality: the
// network maximises, over all orders of the variables, the sum of the
// families' scores added in the order (each variable given the best of its
// kept sets whose parents all come before it). Ties are broken by a fixed
// rule, so that a method gives the same network every run and for every
// thread count: a variable's sets are ranked by score, then fewer parents,
// then the lower list of parents; the dynamic program puts last in each
// subset the lowest-numbered variable of those that reach the best sum;
// the best-first search expands the subset of greatest bound, then of the
// greatest sum so far, then of the lowest bit mask. Methods may pick
// different networks among ties. The cache is checked first, in variable
// order, and memory before it is allocated; chosen is written only on kOk.
Solution solve(const VariableSets* sets, int32_t numVars, const Options& options,
               int64_t* chosen) noexcept;

}  // namespace tarnlow::exact
