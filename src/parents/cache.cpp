// A search's limits and storage: cacheBytes, startCache and the workers'
// scratch (startWorker), and the choice of the children it keeps.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "parents/cache.hpp"
#include "parents/parent_sets.hpp"
#include "score/log_gamma.hpp"

namespace tarnlow::parents {

namespace {

// The product of the k largest level counts, or 0 above 2^31 - 1.
int64_t largestProduct(const Data* d, int32_t k) noexcept {
  int32_t* sorted = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(d->numVars)));
  if (sorted == nullptr) return -1;
  std::memcpy(sorted, d->levels, sizeof(int32_t) * std::size_t(d->numVars));
  int64_t product = 1;
  for (int32_t s = 0; s < k; ++s) {
    int32_t top = s;
    for (int32_t i = s + 1; i < d->numVars; ++i) top = sorted[i] > sorted[top] ? i : top;
    const int32_t swap = sorted[s];
    sorted[s] = sorted[top];
    sorted[top] = swap;
    product *= sorted[s];
    if (product > std::numeric_limits<int32_t>::max()) {
      product = 0;
      break;
    }
  }
  std::free(sorted);
  return product;
}

}  // namespace

int64_t cacheBytes(const Data* data, int32_t maxParents) noexcept {
  if (data == nullptr || maxParents < 0 || maxParents > data->numVars - 1) return -1;
  Binomials c;
  if (!c.fill(data->numVars, maxParents + 1)) return std::numeric_limits<int64_t>::max();
  // Records for the families of fewer than maxParents parents only.
  const int64_t sets = maxParents == 0 ? 0 : setsUpTo(c, data->numVars - 1, maxParents - 1);
  const int64_t parentSets = setsUpTo(c, data->numVars, maxParents);
  std::free(c.values);
  if (sets >= kHuge / 1024 || parentSets >= kHuge / 1024)
    return std::numeric_limits<int64_t>::max();
  const int64_t perChild = int64_t{sizeof(std::atomic<KeptBlock*>) + sizeof(std::atomic<int64_t>)};
  return int64_t{data->numVars} * (sets * int64_t{sizeof(Record)} + perChild) +
         parentSets * int64_t{sizeof(uint32_t)};
}

namespace {

// The record lists of the children first ... last - 1, and none of the
// others'; false when the heap fails.
bool recordChildren(Cache* cache, int32_t first, int32_t last) noexcept {
  const int32_t n = cache->data->numVars;
  bool ready = true;
  for (int32_t child = 0; child < n; ++child)
    for (int32_t s = 0; s < cache->maxParents; ++s) {
      Record*& list =
          cache->records[std::size_t(child) * std::size_t(cache->maxParents + 1) + std::size_t(s)];
      if (child < first || child >= last) {
        std::free(list);
        list = nullptr;
      } else if (list == nullptr && ready) {
        list = static_cast<Record*>(
            std::malloc(sizeof(Record) * std::size_t(cache->binomial(n - 1, s))));
        ready = list != nullptr;
      }
    }
  return ready;
}

}  // namespace

Started startCache(const Data* data, int32_t maxParents, double alpha, int64_t memoryLimit,
                   Counting counting, score::Evaluation evaluation) noexcept {
  if (data == nullptr || maxParents < 0 || maxParents > data->numVars - 1)
    return {nullptr, Status::kMaxParents};
  const int64_t largest = largestProduct(data, maxParents + 1);
  if (largest < 0) return {nullptr, Status::kMemory};
  if (largest == 0) return {nullptr, Status::kTableSize};
  if (!(alpha > 0.0 && alpha <= std::numeric_limits<double>::max()) ||
      alpha / double(largest) == 0.0)
    return {nullptr, Status::kAlpha};
  const int64_t bytes = cacheBytes(data, maxParents);
  if (bytes > memoryLimit) return {nullptr, Status::kTooLarge};

  auto* cache = static_cast<Cache*>(std::calloc(1, sizeof(Cache)));
  if (cache == nullptr) return {nullptr, Status::kMemory};
  cache->data = data;
  cache->maxParents = maxParents;
  cache->alpha = alpha;
  cache->evaluation = evaluation;
  cache->rowsOnly = counting == Counting::kRowsOnly;
  // The thresholds follow the processor, not `counting`: the portable
  // kernel then counts the same sets from the bitmaps as the fastest.
  const bool wide = haveAvx512Popcount();
  cache->wordsPerRow = wide ? kWordsPerRowAvx512 : kWordsPerRow;
  cache->rowsInEach =
      wide && counting == Counting::kFastest ? rowsInEachAvx512 : rowsInEachPortable;
  cache->groupCounts =
      wide && counting == Counting::kFastest ? groupCountsAvx512 : groupCountsPortable;
  cache->levelBits =
      haveAvx512Bytes() && counting == Counting::kFastest ? levelBitsAvx512 : levelBitsPortable;
  cache->firstChild = 0;
  cache->lastChild = data->numVars;
  cache->forced = Strategy::kChosen;
  cache->screen = true;
  const double values[] = {score::logGamma(alpha / double(largest)), score::logGamma(alpha),
                           score::logGamma(double(data->numObs) + alpha), 0.13};
  for (double v : values) cache->magnitude = std::fmax(cache->magnitude, std::fabs(v));
  const uint64_t perObs = uint64_t{kTableCellsPerObs} * uint64_t(data->numObs);
  uint64_t cells = perObs > kLeastTableCells ? perObs : kLeastTableCells;
  cells = cells < kMostTableCells ? cells : kMostTableCells;
  cache->tableCells = uint32_t(cells < uint64_t(largest) ? cells : uint64_t(largest));
  // A batch holds at most one table of each column, of at most
  // min(tableCells, kBatchTableCells) cells, and at most one joint table of
  // each two, of at most min(kBatchTableCells, numObs / kJointRowsPerCell):
  // small data sets never fill kBatchCells, and their workers need not clear
  // and map that much.
  const uint64_t columns = uint64_t(data->numVars);
  const uint64_t ownTable = std::min<uint64_t>(cache->tableCells, kBatchTableCells);
  const uint64_t jointTable = std::min<uint64_t>(
      kBatchTableCells, std::max<uint64_t>(uint64_t(data->numObs) / kJointRowsPerCell, 1));
  cache->batchCells = uint32_t(std::min<uint64_t>(kBatchCells, columns * ownTable));
  cache->jointCells = uint32_t(std::min<uint64_t>(kBatchCells, columns * jointTable));
  const std::size_t lists = std::size_t(data->numVars) * std::size_t(maxParents + 1);
  cache->records = static_cast<Record**>(std::calloc(lists, sizeof(Record*)));
  cache->kept = new (std::nothrow) std::atomic<KeptBlock*>[std::size_t(data->numVars)]();
  cache->skipped = new (std::nothrow) std::atomic<int64_t>[std::size_t(data->numVars)]();
  bool ready = cache->records != nullptr && cache->kept != nullptr && cache->skipped != nullptr &&
               cache->binomial.fill(data->numVars, maxParents + 1) &&
               recordChildren(cache, 0, data->numVars);
  cache->largestCounts =
      ready ? static_cast<uint32_t**>(std::calloc(std::size_t(maxParents + 1), sizeof(uint32_t*)))
            : nullptr;
  ready = ready && cache->largestCounts != nullptr;
  for (int32_t s = 1; ready && s <= maxParents; ++s) {
    const int64_t sets = cache->binomial(data->numVars, s);
    uint32_t*& list = cache->largestCounts[s];
    list = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * std::size_t(sets)));
    ready = list != nullptr;
    for (int64_t k = 0; ready && k < sets; ++k) list[k] = kUnknown;
  }
  if (!ready) {
    releaseCache(cache);
    return {nullptr, Status::kMemory};
  }
  return {cache, Status::kOk};
}

void releaseCache(Cache* cache) noexcept {
  if (cache == nullptr) return;
  if (cache->records != nullptr) {
    const std::size_t lists =
        std::size_t(cache->data->numVars) * std::size_t(cache->maxParents + 1);
    for (std::size_t i = 0; i < lists; ++i) std::free(cache->records[i]);
  }
  std::free(cache->records);
  if (cache->kept != nullptr)
    for (int32_t child = 0; child < cache->data->numVars; ++child)
      for (KeptBlock* b = cache->kept[child].load(); b != nullptr;) {
        KeptBlock* next = b->next;
        std::free(b);
        b = next;
      }
  delete[] cache->kept;
  delete[] cache->skipped;
  if (cache->largestCounts != nullptr)
    for (int32_t s = 0; s <= cache->maxParents; ++s) std::free(cache->largestCounts[s]);
  std::free(cache->largestCounts);
  std::free(cache->binomial.values);
  std::free(cache);
}

Status searchChildren(Cache* cache, int32_t first, int32_t last) noexcept {
  if (cache == nullptr) return Status::kMaxParents;
  cache->firstChild = first < 0 ? 0 : first;
  cache->lastChild = last > cache->data->numVars ? cache->data->numVars : last;
  return recordChildren(cache, cache->firstChild, cache->lastChild) ? Status::kOk : Status::kMemory;
}

bool keepFound(Worker& worker, int32_t child, const KeptSet& set) noexcept {
  if (worker.numFound == worker.foundRoom) {
    const int64_t room = worker.foundRoom < 64 ? 64 : 2 * worker.foundRoom;
    void* grown = std::realloc(worker.found, sizeof(Worker::Found) * std::size_t(room));
    if (grown == nullptr) return false;
    worker.found = static_cast<Worker::Found*>(grown);
    worker.foundRoom = room;
  }
  worker.found[worker.numFound++] = {set, child};
  return true;
}

bool flushKept(Cache* cache, Worker* worker) noexcept {
  const int32_t n = cache->data->numVars;
  for (int32_t child = 0; child < n; ++child)
    if (worker->skipped[child] != 0) {
      cache->skipped[child].fetch_add(worker->skipped[child], std::memory_order_relaxed);
      worker->skipped[child] = 0;
    }
  // One block per child found, pushed on its list; the lists' order is
  // the threads', which childSets sorts away.
  Worker::Found* found = worker->found;
  int64_t left = worker->numFound;
  bool ready = true;
  while (left > 0) {
    const int32_t child = found[0].child;
    int64_t count = 0;
    for (int64_t i = 0; i < left; ++i) count += found[i].child == child;
    auto* block = static_cast<KeptBlock*>(
        std::malloc(sizeof(KeptBlock) + sizeof(KeptSet) * std::size_t(count)));
    if (block == nullptr) {
      ready = false;
      break;
    }
    static_assert(sizeof(KeptBlock) % alignof(KeptSet) == 0, "the sets follow the block");
    block->count = count;
    block->sets = reinterpret_cast<KeptSet*>(block + 1);
    int64_t rest = 0;
    for (int64_t i = 0, k = 0; i < left; ++i)
      if (found[i].child == child)
        block->sets[k++] = found[i].set;
      else
        found[rest++] = found[i];
    left = rest;
    block->next = cache->kept[child].load(std::memory_order_relaxed);
    while (!cache->kept[child].compare_exchange_weak(block->next, block, std::memory_order_release,
                                                     std::memory_order_relaxed)) {
    }
  }
  worker->numFound = 0;
  return ready;
}

void forceStrategy(Cache* cache, Strategy only) noexcept {
  if (cache != nullptr) cache->forced = only;
}

void screenFamilies(Cache* cache, bool on) noexcept {
  if (cache != nullptr) cache->screen = on;
}

int64_t screenedOutBy(const Worker* worker) noexcept {
  return worker == nullptr ? 0 : worker->screenedOut;
}

int64_t countedBy(const Worker* worker, Strategy way) noexcept {
  const auto at = static_cast<int32_t>(way);
  return worker == nullptr || at < 0 || at >= kStrategies ? 0 : worker->counted[at];
}

int64_t levelItems(const Cache* cache, int32_t level) noexcept {
  if (cache == nullptr || level < 1 || level > cache->maxParents + 1) return 0;
  return cache->binomial(cache->data->numVars, level - 1);
}

Worker* startWorker(const Cache* cache) noexcept {
  if (cache == nullptr) return nullptr;
  void* room = std::calloc(1, sizeof(Worker));
  if (room == nullptr) return nullptr;
  auto* worker = static_cast<Worker*>(room);
  // Room for the four copies of the small tables too.
  const std::size_t cells = cache->tableCells;
  const std::size_t copied = cells < kCopiedTableCells ? cells : kCopiedTableCells;
  worker->configs = static_cast<uint32_t*>(
      std::malloc(sizeof(uint32_t) * (std::size_t(cache->data->numObs) + 1)));
  worker->restConfigs = static_cast<uint32_t*>(
      std::malloc(sizeof(uint32_t) * (std::size_t(cache->data->numObs) + 1)));
  worker->table = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (cells + 3 * copied)));
  worker->moved = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * cells));
  worker->batch = static_cast<uint32_t*>(
      std::malloc(sizeof(uint32_t) * (std::size_t(cache->batchCells) + cache->jointCells)));
  worker->skipped =
      static_cast<int64_t*>(std::calloc(std::size_t(cache->data->numVars), sizeof(int64_t)));
  if (worker->configs == nullptr || worker->restConfigs == nullptr || worker->table == nullptr ||
      worker->moved == nullptr || worker->batch == nullptr || worker->skipped == nullptr) {
    releaseWorker(worker);
    return nullptr;
  }
  startSorted(cache->data, worker->sorted);
  // Without room for them, the items count every set from the rows.
  const std::size_t rowWords = kConfigBitmaps * (std::size_t(cache->data->words) + 1);
  worker->configRows = static_cast<uint64_t*>(std::malloc(sizeof(uint64_t) * rowWords));
  worker->spareRows = static_cast<uint64_t*>(std::malloc(sizeof(uint64_t) * rowWords));
  worker->configCounts = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kConfigBitmaps));
  worker->occupiedConfigs = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kConfigBitmaps));
  if (worker->spareRows == nullptr || worker->configCounts == nullptr ||
      worker->occupiedConfigs == nullptr) {
    std::free(worker->configRows);
    worker->configRows = nullptr;
  }
  return worker;
}

void releaseWorker(Worker* worker) noexcept {
  if (worker == nullptr) return;
  worker->terms.release();
  releaseSorted(worker->sorted);
  std::free(worker->spareRows);
  std::free(worker->configs);
  std::free(worker->restConfigs);
  std::free(worker->table);
  std::free(worker->moved);
  std::free(worker->batch);
  std::free(worker->configRows);
  std::free(worker->configCounts);
  std::free(worker->occupiedConfigs);
  std::free(worker->found);
  std::free(worker->skipped);
  std::free(worker);
}
}  // namespace tarnlow::parents
