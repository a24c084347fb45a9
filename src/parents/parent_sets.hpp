// Parent-set caches for exact structure learners: for every child, every
// candidate parent set up to a size limit, scored, and kept only when its
// score is strictly better than the score of every proper subset. Internal:
// the R and Python packages and tarnlow-score compile it in; the shared
// library does not export it, and it starts no threads of its own: a host
// spreads the work items of each level over its threads.
#pragma once

#include <cstdint>

#include "score/columns.hpp"
#include "score/local_scores.hpp"

namespace tarnlow::parents {

enum class Status : int32_t {
  kOk = 0,
  kFault,       // a column breaks the column entry's contract: see `fault`
  kMaxParents,  // maxParents is outside 0 ... numVars - 1
  kTableSize,   // the largest family's table would exceed 2^31 - 1 cells
  kAlpha,       // alpha is not positive and finite, alpha / K underflows for the
                // largest family, or a score overflows
  kTooLarge,    // the cache would need more memory than the limit allows
  kMemory,      // the heap could not supply storage
};

// A data set prepared once: the codes of every column, 0-based, in columns of
// their own.
struct Data;

struct Prepared {
  Data* data;                // null unless status is kOk; release with releaseData
  Status status;             // kOk, kFault or kMemory
  score::ColumnScore fault;  // kFault: the column entry's report, for one column
};

// Checks every column as the column entry would (widths, bases, level counts,
// codes) and copies the codes without their base.
Prepared prepareData(const score::CodeColumn* columns, int32_t numVars, int32_t numObs) noexcept;
void releaseData(Data* data) noexcept;

// The search over every family of at most maxParents parents, one level at
// a time: level s (1 ... maxParents + 1) scores the families of s variables,
// s - 1 parents and the child. A level's items may be searched in any order
// and on any threads, each item once, but a level must be complete before
// the next starts. The result is the same bits whatever the order.
struct Cache;

struct Started {
  Cache* cache;  // null unless status is kOk; release with releaseCache
  Status status;
};

// Memory a cache needs, in bytes, before its kept sets and the scratch of
// the searchLevel calls; -1 when maxParents is out of range. It grows with
// the families of fewer than maxParents parents (what the last level reads),
// not with those of maxParents, the most by far: of these only the kept
// sets stay.
int64_t cacheBytes(const Data* data, int32_t maxParents) noexcept;

// How a set's table is counted: from the rows or, where that costs less,
// from row bitmaps (of the item's configurations, or of the rows sorted by
// two of its columns), with the fastest kernels the processor has; the same
// but with the portable bitmap kernels; or from the rows alone. The same
// counts and bits whichever (the last two for tests).
enum class Counting : int32_t { kFastest, kPortableBitmaps, kRowsOnly };

// Fails before any work: kMaxParents, kTableSize, kAlpha, or kTooLarge when
// cacheBytes exceeds memoryLimit. `data` must outlive the cache. Every
// score the search stores and compares is summed by `evaluation`: by
// default the accurate sums (exact learners compare scores strictly, and
// near-ties must not turn on the drift of the defined order); the defined
// order is the plain twin, for tests.
Started startCache(const Data* data, int32_t maxParents, double alpha, int64_t memoryLimit,
                   Counting counting = Counting::kFastest,
                   score::Evaluation evaluation = score::Evaluation::kAccurate) noexcept;
void releaseCache(Cache* cache) noexcept;

// Before the first searchLevel: the search keeps only the families of
// children first ... last - 1 (every set is still counted for them), so
// that hosts may split the children between processes; childSets answers
// for those children only, and the cache releases the others' records.
// kMemory when the heap fails.
Status searchChildren(Cache* cache, int32_t first, int32_t last) noexcept;

// Before the first searchLevel: the search stores and compares the local
// score `spec` names in place of the BDeu of startCache's alpha: each stored
// score has the bits of localScoreColumns for that family, parents ascending
// and the child last. Its supersets are skipped only where a bound sound for
// that score shows them not worth keeping (score_bounds.hpp). kBde and
// kBdeAccurate leave the cache's BDeu as it was started. kAlpha when
// checkScoreSpec refuses `spec`.
Status useScore(Cache* cache, score::ScoreSpec spec) noexcept;

// The number of work items of level s: the sets of s - 1 columns.
int64_t levelItems(const Cache* cache, int32_t level) noexcept;

// The scratch of one thread, kept across its searchLevel calls (with the
// log-gamma terms its families share). Null when the heap fails.
struct Worker;
Worker* startWorker(const Cache* cache) noexcept;
void releaseWorker(Worker* worker) noexcept;

// Searches items first ... last - 1 of a level. Safe on several threads at
// once, each with a worker of its own, for disjoint ranges of one level.
// kAlpha when a score overflows, kMemory when the heap fails; the cache is
// then of no further use. The kept sets found are the cache's on return.
Status searchLevel(Cache* cache, Worker* worker, int32_t level, int64_t first,
                   int64_t last) noexcept;

// Every level in turn, on the caller's thread.
Status searchAll(Cache* cache) noexcept;

// The kept parent sets of one child, best score first (equal scores in the
// fixed order of the search: fewer parents first, then by their columns).
// Set i has sizes[i] parents, parents[offsets[i] ... offsets[i] + sizes[i] -
// 1], in ascending column order; scores[i] has exactly the bits that
// logMargLikOfCounts stores, with the cache's evaluation, for those parents
// in that order and the child last (findLogMargLik's with kDefinedOrder). `scored` families of this
// child were scored, `skipped` shown by the bound to be not worth keeping without scoring.
struct ChildSets {
  int32_t count;
  double* scores;
  int32_t* sizes;
  int64_t* offsets;
  int32_t* parents;
  int64_t scored;
  int64_t skipped;
};

// After every level has been searched. kMemory, with no sets, when the heap
// fails. Release with releaseSets.
Status childSets(const Cache* cache, int32_t child, ChildSets* sets) noexcept;
void releaseSets(ChildSets& sets) noexcept;

}  // namespace tarnlow::parents
