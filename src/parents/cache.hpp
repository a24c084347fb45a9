// The state of a search shared by its workers (Cache: the limits, the
// kernels, the records the next level reads, the kept sets) and the scratch
// of one worker (Worker).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "parents/data.hpp"
#include "parents/ranks.hpp"
#include "parents/row_counts.hpp"
#include "parents/score_bounds.hpp"
#include "parents/sorted_rows.hpp"
#include "parents/strategies.hpp"
#include "parents/term_tables.hpp"
#include "score/log_marg_lik.hpp"

namespace tarnlow::parents {

// Families of at most this many cells are scored from a counted table;
// larger ones from their cell indices, as findLogMargLik would (their table
// would cost more to clear and read than the data).
constexpr uint32_t kTableCellsPerObs = 4;
constexpr uint32_t kLeastTableCells = uint32_t{1} << 16;
constexpr uint32_t kMostTableCells = uint32_t{1} << 22;
// Tables of at most this many cells are counted in four interleaved copies,
// which breaks the chain of increments of a cell that repeats.
constexpr uint32_t kCopiedTableCells = 1024;
// The tables of up to kBatchColumns sets {x} u S of one item, kBatchCells
// cells in all, are counted in one pass over the rows: each row's item index
// is read once for all of them, and the increments of one row go to
// different tables, so none waits for the one before.
constexpr int32_t kBatchColumns = 64;
constexpr uint32_t kBatchCells = uint32_t{1} << 17;
// code * rest < a batched table's cells <= 2^16: a 16-bit product.
constexpr uint32_t kBatchTableCells = uint32_t{1} << 16;
// Two or three neighbouring sets of a batch, {x} u S, {y} u S (and
// {z} u S), are counted as the one table of {x, y (, z)} u S, then summed
// over all its columns but each one in turn, when that table has at most
// 1 / kJointRowsPerCell as many cells as there are rows: one increment a row
// for all of them. These joint tables take at most kBatchCells cells after
// the batch's own.
constexpr uint32_t kJointRowsPerCell = 4;

// An item's configurations get bitmaps of their own when it has at most this
// many.
constexpr uint32_t kConfigBitmaps = 1024;
// A set is counted from the bitmaps when its (occupied configurations) x
// (the first member's levels less one) word-by-word intersections cost less
// than a pass over the rows: that many intersections of a word cost about
// as much as one row's index and increment, with the portable kernel and
// with AVX-512's eight words an instruction.
constexpr uint64_t kWordsPerRow = 1;
constexpr uint64_t kWordsPerRowAvx512 = 2;

// A set whose table has not been counted yet (Cache::largestCounts).
constexpr uint32_t kUnknown = ~uint32_t{0};

// What the next level reads of a family of fewer than maxParents parents.
// The families of maxParents parents, the most of all, have none: nothing
// reads them but the kept sets, so that the cache holds no memory for them.
struct Record {
  double best;  // the best score over the set and its subsets
  double gap;   // the largest best(S') - ub(S') over them
};

// A kept family of one child: its parents' size and colex rank among the
// child's candidates (the search's fixed order), and its score.
struct KeptSet {
  double score;
  int64_t rank;
  int32_t size;
};

// Kept families of one child, handed over by a worker at the end of a
// searchLevel call (flushKept) and pushed on the child's list.
struct KeptBlock {
  KeptBlock* next;
  int64_t count;
  KeptSet* sets;  // `count` of them, in the same allocation, after the block
};

struct Cache {
  const Data* data;
  int32_t maxParents;
  double alpha;
  score::Evaluation evaluation;  // how every stored score is summed
  ScoreBound other;              // a score in place of BDeu (useScore); zero for none
  Binomials binomial;            // C(n, s) for n <= numVars, s <= maxParents + 1
  // records[child * (maxParents + 1) + s]: its parent sets of size s < maxParents,
  // for the children searched (searchChildren) only; null otherwise.
  Record** records;
  // Each child's kept sets, in blocks from any worker in any order
  // (childSets sorts them), and the families the bound skipped.
  std::atomic<KeptBlock*>* kept;
  std::atomic<int64_t>* skipped;
  // largestCounts[s][rank]: the largest count of the table of the set of s
  // columns (1 ... maxParents) of that colex rank, kUnknown until counted;
  // the families whose parents it is fill their terms that far.
  uint32_t** largestCounts;
  double magnitude;     // bound on the magnitude of every log-gamma value
  uint32_t tableCells;  // families of at most this many cells are counted in a table
  // The room of a worker's batch for its own tables and for the joint ones:
  // kBatchCells each, or less where no batch of this data could fill it.
  uint32_t batchCells;
  uint32_t jointCells;
  bool rowsOnly;                  // never count from the bitmaps
  uint64_t wordsPerRow;           // intersections of a word that cost as much as a row
  RowsInEachKernel rowsInEach;    // the bitmaps' intersections
  LevelBitsKernel levelBits;      // the sorted rows' bitmaps
  GroupCountsKernel groupCounts;  // their intersections
  int32_t firstChild;             // only the families of children firstChild ... lastChild - 1
  int32_t lastChild;
  Strategy forced;  // kChosen unless a test forces one way (forceStrategy)
  bool screen;      // accurate sums only where the defined order's may keep (screenFamilies)
};

// The scratch of one thread's searchLevel calls, kept between them; zero
// filled by startWorker.
struct Worker {
  uint32_t* configs;  // the item's cell indices, numObs of them
  uint32_t* table;    // a set's counts: tableCells cells in four copies
  uint32_t* batch;    // the tables of a batch, then its joint ones: Cache::batchCells + jointCells
  uint32_t* moved;    // the same, the child's axis last
  // The item's configurations as row bitmaps (kConfigBitmaps of them at
  // most), the rows of each, and the occupied ones.
  uint64_t* configRows;
  uint32_t* configCounts;
  uint32_t* occupiedConfigs;
  uint32_t numOccupied;
  uint64_t* spareRows;  // room to build configRows in
  bool bitmaps;         // the item's bitmaps are there
  bool indexed;         // configs holds the item's cell indices
  // The cell indices of the item's members after its first, numObs of them,
  // kept for the next items: in rank order (colex) the first member varies
  // fastest, so that items that follow each other share the rest.
  uint32_t* restConfigs;
  int32_t restMembers[64];
  int32_t restSize;   // 0: none kept yet
  SortedRows sorted;  // bitmaps null when the worker has no room for them
  bool bySorted;      // the item counts from `sorted`
  TermTables terms;
  int64_t counted[kStrategies];  // the tables each way counted (countedBy)
  int64_t screenedOut;           // families the screen ruled out (screenedOutBy)
  // The kept families found since the last flushKept, and the families
  // skipped per child (numVars counters).
  struct Found {
    KeptSet set;
    int32_t child;
  } * found;
  int64_t numFound;
  int64_t foundRoom;
  int64_t* skipped;
};

// A kept family of `child`, in the worker's list until flushKept; false
// when the heap fails.
bool keepFound(Worker& worker, int32_t child, const KeptSet& set) noexcept;

// Hands the worker's kept families and skip counts to the cache; false when
// the heap fails (the cache is then of no further use).
bool flushKept(Cache* cache, Worker* worker) noexcept;

inline Record* recordsOf(const Cache* c, int32_t child, int32_t size) noexcept {
  return c->records[std::size_t(child) * std::size_t(c->maxParents + 1) + std::size_t(size)];
}

// The colex rank of `set` (ascending columns, `size` of them, `without` left
// out when 0 ... size - 1) among the candidate parents of `child`: the
// columns other than the child, renumbered.
inline int64_t rankOf(const Cache* c, const int32_t* set, int32_t size, int32_t child,
                      int32_t without) noexcept {
  int64_t rank = 0;
  for (int32_t i = 0, place = 1; i < size; ++i) {
    if (i == without) continue;
    const int32_t position = set[i] < child ? set[i] : set[i] - 1;
    rank += c->binomial(position, place++);
  }
  return rank;
}

// The set of colex rank `rank` among `size` of n columns, ascending.
inline void unrank(const Cache* c, int64_t rank, int32_t size, int32_t* set) noexcept {
  int32_t n = c->data->numVars;
  for (int32_t i = size; i >= 1; --i) {
    do --n;
    while (c->binomial(n, i) > rank);
    set[i - 1] = n;
    rank -= c->binomial(n, i);
  }
}

}  // namespace tarnlow::parents
