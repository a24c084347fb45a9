// The state of one greedy search and the steps that hill climbing and tabu
// search share (search_steps.cpp): the delta cache and its fill, the choice
// of a move, its application, and the restarts' perturbation. Internal to
// greedy_search.cpp and search_steps.cpp.
#pragma once

#include <cstdint>
#include <limits>

#include "search/family_cache.hpp"
#include "search/greedy_search.hpp"
#include "search/score_pool.hpp"
#include "search/search_moves.hpp"

namespace tarnlow::search::steps {

// Deltas closer than this to the best so far do not replace it.
constexpr double kTolerance = 0x1p-26;  // sqrt(DBL_EPSILON)
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

enum class Move : int32_t { kNone = 0, kAdd, kDrop, kReverse };

struct BestMove {
  Move move;
  int32_t from;
  int32_t to;
};

struct Search {
  const Options* options;
  Counting counting;  // the path resolved once for the search
  SearchData data;
  int32_t n;
  uint8_t* adjacency;  // [i * n + j]: i -> j
  uint64_t* bits;      // the same as bit rows, for the paths
  int32_t words;       // per bit row
  uint64_t* seenBits;
  uint64_t* descendants;  // bit rows of what each node reaches, after each move
  int32_t* order;         // scratch: a topological order
  int32_t* indegree;      // scratch
  uint8_t* white;
  uint8_t* black;
  uint8_t* best;  // tabu search and restarts: the best network seen
  int32_t* numParents;
  double* delta;   // [i * n + j]: toggling i -> j, for child j
  double* rowMax;  // the largest delta of each row's possible additions, unless
                   // the row is dirty
  uint8_t* rowDirty;
  double* reference;
  NodeParents* nodes;
  int32_t* parentStore;
  int64_t prefixBytes;      // held by the nodes' prefix configurations
  int64_t prefixLimit;      // what they may hold
  FamilyRequest* requests;  // 2 n slots
  int64_t* requestCell;     // where each request's delta goes
  double* scores;
  uint64_t* hashes;  // each request's family hash
  uint8_t* found;    // whether the family cache knew it
  int32_t* scratchParents;
  int32_t* stack;
  uint8_t* seen;
  uint8_t* updated;
  int32_t numArcs;
  FamilyCache cache;
  ScorePool* pool;
  TabuList tabu;
  int64_t scored;
  bool stopped;
  bool heapFailed;
  bool tooLarge;
};

// Request slots of a fill: a batch of families scored at once.
int64_t requestSlots(int32_t n) noexcept;
// R's robust.score.difference on network totals, as bnlearn compares them.
double robustTotalDifference(long double newTotal, long double oldTotal) noexcept;
// The total as R's sum() forms it: in extended precision where long double
// has it.
long double total(const double* values, int32_t n) noexcept;
// The reference scores of the nodes marked in `updated`, from their families.
bool scoreNodes(Search* s) noexcept;
// Step 1 of the roadmap (greedy_search.cpp).
bool fillDeltas(Search* s) noexcept;
// Step 2; the reference scores take the chosen deltas.
BestMove bestMove(Search* s, double baseline) noexcept;
// Recounts every node's configurations, bit rows and closure from the
// adjacency.
void refreshAll(Search* s) noexcept;
// Step 3; marks the nodes whose parents change.
void applyMove(Search* s, BestMove m) noexcept;
// The progress callback after a step; true when it asks to stop.
bool poll(Search* s, int64_t iteration) noexcept;
// A random change of `perturb` arcs (at most 3 perturb attempts), marking
// the nodes whose parents changed.
void perturbNetwork(Search* s, Random* random) noexcept;

}  // namespace tarnlow::search::steps
