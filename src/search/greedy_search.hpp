// Greedy structure search over directed acyclic graphs: hill climbing and
// tabu search with arc additions, deletions and reversals, taking the same
// steps as bnlearn's hc() and tabu() (the same score-delta cache and its
// updates, the same order of evaluation, the first of equal deltas within
// sqrt(DBL_EPSILON)). Internal: the R and Python packages and tarnlow-score
// compile it in; the shared library does not export it.
#pragma once

#include <cstdint>
#include <limits>

#include "score/columns.hpp"
#include "search/family_scorer.hpp"

namespace tarnlow::search {

struct Arc {
  int32_t from;
  int32_t to;
};

enum class Status : int32_t {
  kOk = 0,
  kFault,        // a column breaks the column entry's contract: see `fault`
  kArgument,     // the score, alpha or k refused by checkScoreSpec, maxParents < 0, maxIter < 0,
                 // tabu < 0, maxTabu outside 1 ... tabu, restart < 0, perturb < 1
  kUnknownNode,  // an arc names a column outside 0 ... numVars - 1, or a loop
  kWhiteBlack,   // an arc is both whitelisted and blacklisted (`arc`)
  kWhiteBoth,    // both directions of an arc are whitelisted (`arc`)
  kCycle,        // the start network with the whitelist has a cycle
  kMaxParents,   // a node of the start network with the whitelist has more
                 // than maxParents parents (`arc.to` names it)
  kTableSize,    // a family of the start network has more than 2^31 - 1 cells
  kTooLarge,     // the search would need more memory than memoryLimit
  kMemory,       // the heap could not supply storage
  kStopped,      // the progress callback asked to stop
};

// Called on the caller's thread after each step and about every tenth of a
// second during one; true stops the search.
struct Progress {
  bool (*poll)(void* context, int64_t iteration, double score);
  void* context;
};

struct Options {
  ScoreType score = ScoreType::kBde;
  double alpha = 1.0;  // the imaginary sample size (bnlearn's iss) of BDeu and BDs
  double k = std::numeric_limits<double>::quiet_NaN();  // AIC's, BIC's penalty; NaN: default
  const Arc* start = nullptr;
  int32_t startArcs = 0;
  const Arc* whitelist = nullptr;
  int32_t whiteArcs = 0;
  const Arc* blacklist = nullptr;
  int32_t blackArcs = 0;
  int32_t maxParents = INT32_MAX;  // bnlearn's maxp
  int64_t maxIter = INT64_MAX;     // bnlearn's max.iter
  int32_t tabu = 0;                // 0: hill climbing; else the tabu list's length
  int32_t maxTabu = 0;             // tabu search: steps without improvement (0: tabu)
  int32_t restart = 0;             // hill climbing: random restarts
  int32_t perturb = 1;             // arcs changed at each restart
  uint64_t seed = 0;               // of the restarts' perturbations
  int32_t threads = 1;
  int64_t memoryLimit = INT64_MAX;  // bytes the search may allocate
  Counting counting = Counting::kFastest;
  const Progress* progress = nullptr;
};

struct Result {
  Status status;
  score::ColumnScore fault;  // kFault: the column entry's report
  Arc arc;                   // the arc or node at fault, else {-1, -1}
  Arc* arcs;                 // the network's arcs, by child then parent; release
  int32_t numArcs;           //   with releaseResult
  double score;              // the sum of the families' scores, each exactly the
                             // bits of localScoreColumns (parents ascending, child last)
  int64_t iterations;        // steps taken
  int64_t familiesScored;    // families counted (not found in the family cache)
  Counting counted;          // the path that counted them
  int32_t threadsUsed;
};

// The search on numObs rows of numVars columns. Memory is reckoned before
// anything is allocated. The result (arcs and score bits) is the same for
// every thread count and counting path.
Result greedySearch(const score::CodeColumn* columns, int32_t numVars, int32_t numObs,
                    const Options& options) noexcept;
void releaseResult(Result* result) noexcept;

// Bytes the search needs before its family cache: the data's copy, the
// delta cache, the per-row configurations and the tabu list.
int64_t searchBytes(int32_t numVars, int32_t numObs, int32_t tabu) noexcept;

}  // namespace tarnlow::search
