// A pool of threads that scores a batch of families: the caller's thread
// takes part, the others wait between batches. Each family's score depends
// on the family alone, so the results are the same bits for every number of
// threads.
#pragma once

#include <cstdint>

#include "search/family_cache.hpp"
#include "search/family_scorer.hpp"

namespace tarnlow::search {

struct ScorePool;

// Starts up to threads - 1 helpers (fewer when one cannot start); null when
// the heap fails.
ScorePool* startScorePool(int32_t threads) noexcept;
void releaseScorePool(ScorePool* pool) noexcept;
int32_t poolThreads(const ScorePool* pool) noexcept;

// Called on the caller's thread about every tenth of a second while a batch
// runs; true stops the batch (scoreBatch then returns false).
struct Poll {
  bool (*stop)(void* context);
  void* context;
};

// The family cache that a batch looks its families up in first (on the
// pool's threads, which only read it), and per request the family's hash
// and whether the cache knew it.
struct CacheLookup {
  const FamilyCache* cache;
  uint64_t* hashes;
  uint8_t* found;
};

// Scores requests[0 ... count - 1] into scores[], from `lookup`'s cache
// where it knows them (lookup null: all counted). False when `poll` asked
// to stop (the scores are then incomplete).
bool scoreBatch(ScorePool* pool, const SearchData& data, const NodeParents* nodes,
                const FamilyRequest* requests, int64_t count, ScoreSpec spec, Counting counting,
                double* scores, const CacheLookup* lookup, const Poll* poll) noexcept;

}  // namespace tarnlow::search
