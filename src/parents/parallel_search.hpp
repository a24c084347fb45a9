// The parent-set search spread over threads, for the hosts: each level's
// work items are handed out in small chunks from one counter to a pool of
// threads, the caller's among them, and every thread waits for the level to
// end before the next begins. Compiled into the hosts (not the shared
// library) with the engine, and linked with the platform's threads.
#pragma once

#include <cstdint>

#include "parents/parent_sets.hpp"

namespace tarnlow::parents {

// Called on the caller's thread about every tenth of a second, and once at
// the end of each level, with the items done so far out of all of every
// level; true stops the search (the status is then kStopped).
struct Progress {
  bool (*poll)(void* context, int64_t done, int64_t total);
  void* context;
};

enum class SearchStatus : int32_t { kOk = 0, kFailed, kStopped, kMemory };

struct SearchResult {
  SearchStatus status;
  Status failure;  // kFailed: what searchLevel returned
};

// Searches every level of `cache` on at most `threads` threads (fewer when
// a level has fewer chunks of items, or a thread cannot start). `progress`
// may be null. The cache holds the same bits whatever the thread count.
SearchResult searchParallel(Cache* cache, int32_t threads, const Progress* progress) noexcept;

// Bytes of memory the system has available now (Linux's MemAvailable), the
// hosts' limit for a cache; 2^62 where the platform does not say.
int64_t availableMemory() noexcept;

// The number of cores this process may run on: its CPU affinity on Linux
// (taskset, cgroup cpusets), else the cores online; at least 1. The hosts'
// default thread count.
int32_t usableCores() noexcept;

}  // namespace tarnlow::parents
