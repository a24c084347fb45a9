// The search of every level on a pool of threads: one worker's scratch per
// thread kept across the levels, items taken in chunks from an atomic
// counter, a join at the end of each level (a level reads the records of
// the one before it).
#include "parents/parallel_search.hpp"

#include <pthread.h>

#ifdef _WIN32
#ifndef NOMINMAX  // mingw's C++ headers may have defined it
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tarnlow::parents {

namespace {

// Chunks per thread and level: small enough to even out the load of the
// items, whose cost varies with their sets' table sizes.
constexpr int64_t kChunksPerThread = 64;

struct Level {
  Cache* cache;
  int32_t level;
  int64_t items;
  int64_t chunk;
  std::atomic<int64_t> next;
  std::atomic<int64_t> done;
  std::atomic<int32_t> failure;  // a Status; kOk while none
  std::atomic<bool> stop;
};

struct Thread {
  Level* level;
  Worker* worker;
  pthread_t id;
};

// Takes chunks of the level until it is exhausted or stopped; the first
// failure stops every thread.
void searchChunks(Level* l, Worker* worker) noexcept {
  while (!l->stop.load(std::memory_order_relaxed)) {
    const int64_t first = l->next.fetch_add(l->chunk, std::memory_order_relaxed);
    if (first >= l->items) return;
    const int64_t last = first + l->chunk < l->items ? first + l->chunk : l->items;
    const Status status = searchLevel(l->cache, worker, l->level, first, last);
    if (status != Status::kOk) {
      int32_t none = int32_t(Status::kOk);
      l->failure.compare_exchange_strong(none, int32_t(status));
      l->stop.store(true);
      return;
    }
    l->done.fetch_add(last - first, std::memory_order_relaxed);
  }
}

void* threadMain(void* argument) {
  Thread* t = static_cast<Thread*>(argument);
  searchChunks(t->level, t->worker);
  return nullptr;
}

double seconds() noexcept {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

}  // namespace

SearchResult searchParallel(Cache* cache, int32_t threads, const Progress* progress) noexcept {
  if (cache == nullptr) return {SearchStatus::kFailed, Status::kMaxParents};
  if (threads < 1) threads = 1;
  int32_t levels = 0;
  int64_t total = 0;
  while (levelItems(cache, levels + 1) > 0) total += levelItems(cache, ++levels);
  auto* pool = static_cast<Thread*>(std::calloc(std::size_t(threads), sizeof(Thread)));
  if (pool == nullptr) return {SearchStatus::kMemory, Status::kMemory};
  SearchResult result{SearchStatus::kOk, Status::kOk};
  int32_t workers = 0;
  for (; workers < threads; ++workers) {
    pool[workers].worker = startWorker(cache);
    if (pool[workers].worker == nullptr) break;
  }
  if (workers == 0) result = {SearchStatus::kMemory, Status::kMemory};

  int64_t before = 0;  // the items of the levels already searched
  double lastPoll = seconds();
  for (int32_t s = 1; result.status == SearchStatus::kOk && s <= levels; ++s) {
    Level l;
    l.cache = cache;
    l.level = s;
    l.items = levelItems(cache, s);
    const int64_t chunk = l.items / (int64_t{workers} * kChunksPerThread);
    l.chunk = chunk > 0 ? chunk : 1;
    l.next.store(0);
    l.done.store(0);
    l.failure.store(int32_t(Status::kOk));
    l.stop.store(false);
    const int64_t chunks = (l.items + l.chunk - 1) / l.chunk;
    int32_t started = 0;
    for (int32_t t = 1; t < workers && t < chunks; ++t) {
      pool[t].level = &l;
      if (pthread_create(&pool[t].id, nullptr, threadMain, &pool[t]) != 0) break;
      started = t;
    }
    // The caller's thread searches too, one chunk at a time between polls.
    while (!l.stop.load(std::memory_order_relaxed)) {
      const int64_t first = l.next.fetch_add(l.chunk, std::memory_order_relaxed);
      if (first >= l.items) break;
      const int64_t last = first + l.chunk < l.items ? first + l.chunk : l.items;
      const Status status = searchLevel(cache, pool[0].worker, s, first, last);
      if (status != Status::kOk) {
        int32_t none = int32_t(Status::kOk);
        l.failure.compare_exchange_strong(none, int32_t(status));
        l.stop.store(true);
        break;
      }
      l.done.fetch_add(last - first, std::memory_order_relaxed);
      if (progress != nullptr && seconds() - lastPoll > 0.1) {
        if (progress->poll(progress->context, before + l.done.load(), total)) {
          result.status = SearchStatus::kStopped;
          l.stop.store(true);
        }
        lastPoll = seconds();
      }
    }
    for (int32_t t = 1; t <= started; ++t) pthread_join(pool[t].id, nullptr);
    before += l.items;
    if (l.failure.load() != int32_t(Status::kOk)) {
      result = {SearchStatus::kFailed, Status(l.failure.load())};
    } else if (result.status == SearchStatus::kOk && progress != nullptr &&
               progress->poll(progress->context, before, total)) {
      result.status = SearchStatus::kStopped;
    }
  }
  for (int32_t t = 0; t < workers; ++t) releaseWorker(pool[t].worker);
  std::free(pool);
  return result;
}

int64_t availableMemory() noexcept {
#ifdef __linux__
  if (std::FILE* info = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof line, info) != nullptr)
      if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) break;
    std::fclose(info);
    if (kib >= 0) return int64_t{kib} * 1024;
  }
#endif
  return int64_t{1} << 62;
}

int32_t usableCores() noexcept {
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int32_t count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? int32_t(info.dwNumberOfProcessors) : 1;
#else
#ifdef __linux__
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return CPU_COUNT(&allowed);
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int32_t(online < 4096 ? online : 4096) : 1;
#endif
}

}  // namespace tarnlow::parents
