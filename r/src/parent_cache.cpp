// The C glue's door to the parent-set search: the columns copied into the
// library's own, every level searched on threads, each child's sets kept
// for the glue to read. No exceptions and no allocation beyond malloc, as
// in the library.
#include "parent_cache.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "parents/parallel_search.hpp"
#include "parents/parent_sets.hpp"
#include "score/columns.hpp"

using tarnlow::parents::Status;

// Owns both the array of numVars entries and the sets inside them. They are read after the
// search's own cache has been released, so they must not depend on it.
struct TarnlowParentCache {
  int32_t numVars;
  tarnlow::parents::ChildSets* sets;
};

namespace {

struct Poller {
  int (*interrupted)(int64_t, int64_t);
};

bool poll(void* context, int64_t done, int64_t total) {
  return static_cast<Poller*>(context)->interrupted(done, total) != 0;
}

// Statuses without a case of their own, a failed allocation among them, come out as kCacheMemory.
int32_t statusOf(Status status) {
  switch (status) {
    case Status::kOk:
      return kCacheOk;
    case Status::kFault:
      return kCacheFault;
    case Status::kMaxParents:
      return kCacheMaxParents;
    case Status::kTableSize:
      return kCacheTableSize;
    case Status::kAlpha:
      return kCacheAlpha;
    case Status::kTooLarge:
      return kCacheTooLarge;
    default:
      return kCacheMemory;
  }
}

}  // namespace

extern "C" TarnlowCacheResult tarnlowParentCache(const TarnlowColumn* columns, int32_t numVars,
                                                 int32_t numObs, int32_t maxParents, double alpha,
                                                 int32_t type, double k, int32_t threads,
                                                 int (*interrupted)(int64_t, int64_t)) {
  TarnlowCacheResult result{kCacheOk, {0.0, kFaultNone, -1, -1}, 0, 0, nullptr};
  auto* own = static_cast<tarnlow::score::CodeColumn*>(
      std::malloc(sizeof(tarnlow::score::CodeColumn) * std::size_t(numVars > 0 ? numVars : 1)));
  if (own == nullptr) return result.status = kCacheMemory, result;
  for (int32_t v = 0; v < numVars; ++v)
    own[v] = {columns[v].codes, columns[v].width, columns[v].base, columns[v].levels};
  const tarnlow::parents::Prepared prepared = tarnlow::parents::prepareData(own, numVars, numObs);
  std::free(own);
  if (prepared.status != Status::kOk) {
    result.status = statusOf(prepared.status);
    result.fault = {prepared.fault.score, static_cast<int32_t>(prepared.fault.fault),
                    prepared.fault.column, prepared.fault.row};
    return result;
  }
  result.limit = tarnlow::parents::availableMemory();
  result.bytes = tarnlow::parents::cacheBytes(prepared.data, maxParents);
  const tarnlow::parents::Started started =
      tarnlow::parents::startCache(prepared.data, maxParents, alpha, result.limit);
  const Status scored =
      started.status != Status::kOk || type < 0
          ? started.status
          : tarnlow::parents::useScore(started.cache, {tarnlow::score::ScoreType(type), alpha, k});
  if (scored != Status::kOk) {
    tarnlow::parents::releaseCache(started.cache);
    tarnlow::parents::releaseData(prepared.data);
    result.status = statusOf(scored);
    return result;
  }
  Poller poller{interrupted};
  const tarnlow::parents::Progress progress{poll, &poller};
  const tarnlow::parents::SearchResult searched = tarnlow::parents::searchParallel(
      started.cache, threads > 0 ? threads : tarnlow::parents::usableCores(),
      interrupted ? &progress : nullptr);
  if (searched.status == tarnlow::parents::SearchStatus::kStopped) result.status = kCacheStopped;
  if (searched.status == tarnlow::parents::SearchStatus::kMemory) result.status = kCacheMemory;
  if (searched.status == tarnlow::parents::SearchStatus::kFailed)
    result.status = statusOf(searched.failure);
  TarnlowParentCache* cache = nullptr;
  if (result.status == kCacheOk) {
    cache = static_cast<TarnlowParentCache*>(std::malloc(sizeof(TarnlowParentCache)));
    auto* sets = static_cast<tarnlow::parents::ChildSets*>(
        std::calloc(std::size_t(numVars), sizeof(tarnlow::parents::ChildSets)));
    bool ready = cache != nullptr && sets != nullptr;
    for (int32_t v = 0; ready && v < numVars; ++v)
      ready = tarnlow::parents::childSets(started.cache, v, &sets[v]) == Status::kOk;
    if (cache != nullptr) *cache = {numVars, sets};
    if (!ready) {
      tarnlowReleaseParentCache(cache);
      if (cache == nullptr) std::free(sets);
      cache = nullptr;
      result.status = kCacheMemory;
    }
  }
  tarnlow::parents::releaseCache(started.cache);
  tarnlow::parents::releaseData(prepared.data);
  result.cache = cache;
  return result;
}

extern "C" int32_t tarnlowUsableCores(void) { return tarnlow::parents::usableCores(); }

// The pointers are borrowed from the cache and die with it; child must lie in 0 to numVars - 1,
// which is not checked.
extern "C" TarnlowChildSets tarnlowChildSets(const TarnlowParentCache* cache, int32_t child) {
  const tarnlow::parents::ChildSets& s = cache->sets[child];
  return {s.count, s.scores, s.sizes, s.offsets, s.parents};
}

// Null is accepted: the R finalizer passes it once the holder has been cleared. Each child's sets
// go before the array that holds them.
extern "C" void tarnlowReleaseParentCache(TarnlowParentCache* cache) {
  if (cache == nullptr) return;
  for (int32_t v = 0; cache->sets != nullptr && v < cache->numVars; ++v)
    tarnlow::parents::releaseSets(cache->sets[v]);
  std::free(cache->sets);
  std::free(cache);
}
