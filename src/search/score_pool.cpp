// The pool behind scoreBatch: helpers wait for a new batch by spinning a
// little (steps follow each other within a millisecond or so) and then on a
// condition variable, and claim families one at a time from a counter that
// carries the batch's generation, so that a helper late for a batch can
// claim nothing of the next; the caller waits for the families, not for the
// helpers.
#include "search/score_pool.hpp"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARNLOW_PAUSE() _mm_pause()
#else
#define TARNLOW_PAUSE() ((void)0)
#endif

namespace tarnlow::search {

namespace {

struct Batch {
  const SearchData* data;
  const NodeParents* nodes;
  const FamilyRequest* requests;
  int64_t count;
  ScoreSpec spec;
  Counting counting;
  double* scores;
  CacheLookup lookup;  // cache null: none
};

// Request i of the batch: from the cache, or counted.
void scoreOne(const Batch& b, int64_t i) noexcept {
  const FamilyRequest& r = b.requests[i];
  const NodeParents& node = b.nodes[r.child];
  if (b.lookup.cache != nullptr) {
    const uint64_t hash = familyHash(node, r);
    b.lookup.hashes[i] = hash;
    const bool found = findFamily(*b.lookup.cache, node, r, hash, &b.scores[i]);
    b.lookup.found[i] = found ? 1 : 0;
    if (found) return;
  }
  b.scores[i] = scoreFamily(*b.data, node, r, b.spec, b.counting);
}

double seconds() noexcept {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Spins before a helper sleeps, or the caller yields: about a millisecond,
// longer than a step's own work, so that helpers are awake for the next
// batch. Measured on alarm, 8 threads: 19 ms with these spins, 36 ms with a
// tenth of them (waking a sleeping thread costs more than a batch).
constexpr int32_t kSpins = 20000;

}  // namespace

struct ScorePool {
  pthread_mutex_t lock;
  pthread_cond_t posted;
  pthread_t* helpers;
  int32_t started;
  Batch batch;  // under lock, written while no family can be claimed
  std::atomic<int64_t> generation;
  std::atomic<uint64_t> next;     // generation << 32 | the next family
  std::atomic<int64_t> done;      // families of the batch scored
  std::atomic<int32_t> sleepers;  // helpers waiting on `posted`
  std::atomic<bool> quit;
  std::atomic<bool> stop;
};

namespace {

constexpr uint64_t kClosed = 0xffffffffu;  // no family left to claim

// Claims and scores the families of generation `gen` from `b`, a copy that
// is whole whenever a claim succeeds.
void work(ScorePool* p, const Batch& b, int64_t gen) noexcept {
  uint64_t v = p->next.load();
  while (!p->stop.load(std::memory_order_relaxed)) {
    if (int64_t(v >> 32) != gen || int64_t(v & kClosed) >= b.count) return;
    if (!p->next.compare_exchange_weak(v, v + 1)) continue;
    scoreOne(b, int64_t(v & kClosed));
    p->done.fetch_add(1);
    v = p->next.load();
  }
}

// Until the generation moves from `seen` (or the pool quits).
void awaitBatch(ScorePool* p, int64_t seen) noexcept {
  for (int32_t spin = 0; spin < kSpins; ++spin) {
    if (p->generation.load() != seen || p->quit.load()) return;
    TARNLOW_PAUSE();
  }
  pthread_mutex_lock(&p->lock);
  p->sleepers.fetch_add(1);
  // The poster raises the generation, then reads sleepers: one of the two
  // sees the other's write (both sequentially consistent).
  while (p->generation.load() == seen && !p->quit.load()) pthread_cond_wait(&p->posted, &p->lock);
  p->sleepers.fetch_sub(1);
  pthread_mutex_unlock(&p->lock);
}

void* helperMain(void* argument) {
  auto* p = static_cast<ScorePool*>(argument);
  int64_t seen = 0;
  for (;;) {
    awaitBatch(p, seen);
    if (p->quit.load()) break;
    pthread_mutex_lock(&p->lock);
    seen = p->generation.load();
    const Batch batch = p->batch;
    pthread_mutex_unlock(&p->lock);
    work(p, batch, seen);
  }
  return nullptr;
}

}  // namespace

ScorePool* startScorePool(int32_t threads) noexcept {
  auto* p = static_cast<ScorePool*>(std::calloc(1, sizeof(ScorePool)));
  if (p == nullptr) return nullptr;
  new (&p->generation) std::atomic<int64_t>(0);
  new (&p->done) std::atomic<int64_t>(0);
  new (&p->sleepers) std::atomic<int32_t>(0);
  new (&p->quit) std::atomic<bool>(false);
  new (&p->next) std::atomic<uint64_t>(kClosed);
  new (&p->stop) std::atomic<bool>(false);
  pthread_mutex_init(&p->lock, nullptr);
  pthread_cond_init(&p->posted, nullptr);
  if (threads > 1) {
    p->helpers = static_cast<pthread_t*>(std::calloc(std::size_t(threads - 1), sizeof(pthread_t)));
    if (p->helpers != nullptr)
      for (int32_t t = 0; t < threads - 1; ++t) {
        if (pthread_create(&p->helpers[t], nullptr, helperMain, p) != 0) break;
        p->started += 1;
      }
  }
  return p;
}

void releaseScorePool(ScorePool* p) noexcept {
  if (p == nullptr) return;
  p->quit.store(true);
  pthread_mutex_lock(&p->lock);
  pthread_cond_broadcast(&p->posted);
  pthread_mutex_unlock(&p->lock);
  for (int32_t t = 0; t < p->started; ++t) pthread_join(p->helpers[t], nullptr);
  std::free(p->helpers);
  pthread_cond_destroy(&p->posted);
  pthread_mutex_destroy(&p->lock);
  std::free(p);
}

int32_t poolThreads(const ScorePool* pool) noexcept { return pool->started + 1; }

bool scoreBatch(ScorePool* p, const SearchData& data, const NodeParents* nodes,
                const FamilyRequest* requests, int64_t count, ScoreSpec spec, Counting counting,
                double* scores, const CacheLookup* lookup, const Poll* poll) noexcept {
  if (count == 0) return true;
  if (count > int64_t(kClosed) - 1) return false;
  const int64_t gen = p->generation.load() + 1;
  // Closed while the batch is written: a helper late for the last batch
  // sees another generation and claims nothing.
  p->next.store(uint64_t(gen) << 32 | kClosed);
  pthread_mutex_lock(&p->lock);
  const Batch batch{&data,    nodes,
                    requests, count,
                    spec,     counting,
                    scores,   lookup != nullptr ? *lookup : CacheLookup{nullptr, nullptr, nullptr}};
  p->batch = batch;
  p->done.store(0);
  p->stop.store(false);
  p->generation.store(gen);
  p->next.store(uint64_t(gen) << 32);
  if (p->started > 0 && count > 1 && p->sleepers.load() > 0) pthread_cond_broadcast(&p->posted);
  pthread_mutex_unlock(&p->lock);
  bool stopped = false;
  double lastPoll = poll != nullptr ? seconds() : 0;
  uint64_t v = p->next.load();
  while (!p->stop.load(std::memory_order_relaxed) && int64_t(v & kClosed) < count) {
    if (!p->next.compare_exchange_weak(v, v + 1)) continue;
    scoreOne(batch, int64_t(v & kClosed));
    p->done.fetch_add(1);
    if (poll != nullptr && seconds() - lastPoll > 0.1) {
      lastPoll = seconds();
      if (poll->stop(poll->context)) {
        p->stop.store(true);
        stopped = true;
      }
    }
    v = p->next.load();
  }
  // The families the helpers claimed: each is being scored now. A stopped
  // batch closes first, so that the count of claims is final.
  const int64_t claimed = int64_t(p->next.exchange(uint64_t(gen) << 32 | kClosed) & kClosed);
  const int64_t expected = claimed < count ? claimed : count;
  for (int32_t spin = 0; p->done.load() < expected; ++spin) {
    if (spin < kSpins) {
      TARNLOW_PAUSE();
    } else {
      sched_yield();
    }
  }
  return !stopped;
}

}  // namespace tarnlow::search
