// The pool behind scoreBatch: helpers sleep on a condition variable until a
// new batch is posted, take families one at a time from an atomic counter,
// and the caller waits for the last of them before it returns.
#include "search/score_pool.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>

namespace tarnlow::search {

namespace {

struct Batch {
  const SearchData* data;
  const NodeParents* nodes;
  const FamilyRequest* requests;
  int64_t count;
  ScoreType type;
  double alpha;
  Counting counting;
  double* scores;
};

double seconds() noexcept {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

}  // namespace

struct ScorePool {
  pthread_mutex_t lock;
  pthread_cond_t posted;
  pthread_cond_t finished;
  pthread_t* helpers;
  int32_t started;
  int64_t generation;  // under lock
  int32_t arrived;     // helpers done with the current batch, under lock
  bool quit;           // under lock
  Batch batch;         // under lock
  std::atomic<int64_t> next;
  std::atomic<bool> stop;
};

namespace {

void work(ScorePool* p, const Batch& b) noexcept {
  while (!p->stop.load(std::memory_order_relaxed)) {
    const int64_t i = p->next.fetch_add(1, std::memory_order_relaxed);
    if (i >= b.count) return;
    const FamilyRequest& r = b.requests[i];
    b.scores[i] = scoreFamily(*b.data, b.nodes[r.child], r, b.type, b.alpha, b.counting);
  }
}

void* helperMain(void* argument) {
  auto* p = static_cast<ScorePool*>(argument);
  int64_t seen = 0;
  pthread_mutex_lock(&p->lock);
  for (;;) {
    while (!p->quit && p->generation == seen) pthread_cond_wait(&p->posted, &p->lock);
    if (p->quit) break;
    seen = p->generation;
    const Batch batch = p->batch;
    pthread_mutex_unlock(&p->lock);
    work(p, batch);
    pthread_mutex_lock(&p->lock);
    // The caller waits for every helper, so none can miss a generation.
    p->arrived += 1;
    if (p->arrived == p->started) pthread_cond_signal(&p->finished);
  }
  pthread_mutex_unlock(&p->lock);
  return nullptr;
}

}  // namespace

ScorePool* startScorePool(int32_t threads) noexcept {
  auto* p = static_cast<ScorePool*>(std::calloc(1, sizeof(ScorePool)));
  if (p == nullptr) return nullptr;
  new (&p->next) std::atomic<int64_t>(0);
  new (&p->stop) std::atomic<bool>(false);
  pthread_mutex_init(&p->lock, nullptr);
  pthread_cond_init(&p->posted, nullptr);
  pthread_cond_init(&p->finished, nullptr);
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
  pthread_mutex_lock(&p->lock);
  p->quit = true;
  pthread_cond_broadcast(&p->posted);
  pthread_mutex_unlock(&p->lock);
  for (int32_t t = 0; t < p->started; ++t) pthread_join(p->helpers[t], nullptr);
  std::free(p->helpers);
  pthread_cond_destroy(&p->finished);
  pthread_cond_destroy(&p->posted);
  pthread_mutex_destroy(&p->lock);
  std::free(p);
}

int32_t poolThreads(const ScorePool* pool) noexcept { return pool->started + 1; }

bool scoreBatch(ScorePool* p, const SearchData& data, const NodeParents* nodes,
                const FamilyRequest* requests, int64_t count, ScoreType type, double alpha,
                Counting counting, double* scores, const Poll* poll) noexcept {
  if (count == 0) return true;
  const bool share = p->started > 0 && count > 1;
  pthread_mutex_lock(&p->lock);
  p->batch = Batch{&data, nodes, requests, count, type, alpha, counting, scores};
  p->next.store(0);
  p->stop.store(false);
  if (share) {
    p->arrived = 0;
    p->generation += 1;
    pthread_cond_broadcast(&p->posted);
  }
  pthread_mutex_unlock(&p->lock);
  bool stopped = false;
  double lastPoll = poll != nullptr ? seconds() : 0;
  while (!p->stop.load(std::memory_order_relaxed)) {
    const int64_t i = p->next.fetch_add(1, std::memory_order_relaxed);
    if (i >= count) break;
    const FamilyRequest& r = requests[i];
    scores[i] = scoreFamily(data, nodes[r.child], r, type, alpha, counting);
    if (poll != nullptr && seconds() - lastPoll > 0.1) {
      lastPoll = seconds();
      if (poll->stop(poll->context)) {
        p->stop.store(true);
        stopped = true;
      }
    }
  }
  if (share) {
    pthread_mutex_lock(&p->lock);
    while (p->arrived < p->started) pthread_cond_wait(&p->finished, &p->lock);
    pthread_mutex_unlock(&p->lock);
  }
  return !stopped;
}

}  // namespace tarnlow::search
