// The threads that score a batch of families: kept between calls, taking
// families in chunks from one counter, woken only when a batch is worth it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "_glue.hpp"

namespace tarnlow::glue {

// A thread takes about this many codes of work at a time (some 50 us of
// scoring), and at most kMostChunk families: few enough that the threads end
// within a chunk of each other, and that a thread that the system stops
// holds back little work; many enough that the counter, and the line of
// scores that neighbouring chunks share, are not what they wait for (at a
// family a chunk, 8 threads on 10,000 families of 20,000 rows lost a tenth
// of their time to those two lines).
constexpr double kCodesPerChunk = 1 << 19;
constexpr int64_t kMostChunk = 64;
// A worker is woken only for about this many codes of work of its own (some
// 0.1 ms of scoring, about what waking it costs).
constexpr double kCodesPerWorker = 1 << 19;
// A family of few rows counts as one of this many, since the call's own
// cost is then most of its time.
constexpr double kRowsPerFamilyCall = 256;

// Sets the batch's chunk and returns the pool's workers worth waking, besides
// the calling thread, for a batch of `entries` columns in all.
int planBatch(Batch* batch, int threads, int64_t entries) {
  const double rows = std::fmax(double(batch->table->numObs), kRowsPerFamilyCall);
  const double codes = double(entries) * rows;
  const double perFamily = batch->count > 0 ? codes / double(batch->count) : 1.0;
  const double chunk = std::fmin(std::fmax(kCodesPerChunk / perFamily, 1.0), double(kMostChunk));
  batch->chunk = int64_t(chunk);
  const int64_t chunks = (batch->count + batch->chunk - 1) / batch->chunk;
  double others = std::fmin(double(threads) - 1.0, double(chunks) - 1.0);
  others = std::fmin(others, codes / kCodesPerWorker);
  return others > 0.0 ? int(others) : 0;
}

// Waits until family f is resolved; false when the batch stops first.
// Resolving takes well under a microsecond a family and scoring one takes
// more, so that a thread rarely waits, and then briefly.
bool resolved(Batch* batch, int64_t f, int64_t* known) {
  for (int spins = 0; f >= *known; ++spins) {
    if (batch->stop.load(std::memory_order_relaxed)) return false;
    if (spins >= 64) sched_yield();
    *known = batch->ready.load(std::memory_order_acquire);
  }
  return true;
}

void scoreFamily(Batch* batch, int64_t f, CodeColumn* family) {
  const int64_t begin = batch->offsets[f], width = batch->offsets[f + 1] - begin;
  batch->scores[f] =
      width >= 1 && familyColumns(batch->table, batch->rows + begin, width, family)
          ? logMargLikColumns(family, int32_t(width), batch->table->numObs, batch->alpha).score
          : kNaN;
}

// A family's columns, for the widest family of the batch; null (and the
// batch stopped) when the heap cannot supply them.
CodeColumn* familyScratch(Batch* batch) {
  CodeColumn* family = static_cast<CodeColumn*>(
      std::malloc(size_t(batch->widest > 0 ? batch->widest : 1) * sizeof(CodeColumn)));
  if (family == nullptr) {
    batch->memory.store(true);
    batch->stop.store(true);
  }
  return family;
}

// Takes chunks of the batch's families and scores them until none is left
// or the batch stops; `afterFamily` runs after each family is scored.
template <typename AfterFamily>
void scoreChunks(Batch* batch, AfterFamily afterFamily) {
  CodeColumn* family = familyScratch(batch);
  if (family == nullptr) return;
  int64_t known = batch->ready.load(std::memory_order_acquire);
  while (!batch->stop.load(std::memory_order_relaxed)) {
    const int64_t first = batch->next.fetch_add(batch->chunk, std::memory_order_relaxed);
    if (first >= batch->count) break;
    const int64_t last = batch->count - first > batch->chunk ? first + batch->chunk : batch->count;
    for (int64_t f = first; f < last && !batch->stop.load(std::memory_order_relaxed); ++f) {
      if (!resolved(batch, f, &known)) break;
      scoreFamily(batch, f, family);
      afterFamily();
    }
  }
  std::free(family);
}

void scoreBatch(Batch* batch) {
  scoreChunks(batch, [] {});
}

// Worker threads kept between calls: starting threads costs up to
// milliseconds a call on a busy machine, as long as a batch of a few
// thousand families takes to score. A worker that finds no batch for a
// second ends, so that no thread outlives a search for long. One batch holds
// the pool at a time; another caller meanwhile scores on its own thread.
// The workers never touch the interpreter.
struct Pool {
  pthread_mutex_t lock;
  pthread_cond_t wake;  // a batch wants workers
  pthread_cond_t left;  // the last worker left its batch
  Batch* batch;         // the batch that holds the pool, or null
  int wanted;           // workers the batch may still take
  int inside;           // workers scoring the batch
  int idle;             // workers waiting for a batch
  bool busy;            // a caller holds the pool
};
Pool pool = {PTHREAD_MUTEX_INITIALIZER,
             PTHREAD_COND_INITIALIZER,
             PTHREAD_COND_INITIALIZER,
             nullptr,
             0,
             0,
             0,
             false};

// A child of fork has none of its parent's workers.
void poolAfterFork() {
  pthread_mutex_init(&pool.lock, nullptr);
  pthread_cond_init(&pool.wake, nullptr);
  pthread_cond_init(&pool.left, nullptr);
  pool.batch = nullptr;
  pool.wanted = pool.inside = pool.idle = 0;
  pool.busy = false;
}

timespec deadline(long nanoseconds) {
  timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += nanoseconds / 1000000000;
  until.tv_nsec += nanoseconds % 1000000000;
  if (until.tv_nsec >= 1000000000) until.tv_sec += 1, until.tv_nsec -= 1000000000;
  return until;
}

void* poolWorker(void*) {
  pthread_mutex_lock(&pool.lock);
  for (;;) {
    while (pool.batch == nullptr || pool.wanted == 0) {
      ++pool.idle;
      const timespec until = deadline(1000000000);
      const int waited = pthread_cond_timedwait(&pool.wake, &pool.lock, &until);
      --pool.idle;
      if (waited == ETIMEDOUT && (pool.batch == nullptr || pool.wanted == 0)) {
        pthread_mutex_unlock(&pool.lock);
        return nullptr;
      }
    }
    Batch* batch = pool.batch;
    --pool.wanted;
    ++pool.inside;
    pthread_mutex_unlock(&pool.lock);
    scoreBatch(batch);
    pthread_mutex_lock(&pool.lock);
    if (--pool.inside == 0) pthread_cond_signal(&pool.left);
  }
}

// Hands `batch` to `others` workers, starting those that the idle ones do
// not cover; false when another batch holds the pool.
bool poolTake(Batch* batch, int others) {
  pthread_mutex_lock(&pool.lock);
  const bool taken = !pool.busy;
  if (taken) {
    pool.busy = true;
    pool.batch = batch;
    pool.wanted = others;
    pthread_attr_t detached;
    pthread_attr_init(&detached);
    pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
    for (int fresh = others - pool.idle; fresh > 0; --fresh) {
      pthread_t id;
      // Fewer workers than asked for: this thread does the rest.
      if (pthread_create(&id, &detached, poolWorker, nullptr) != 0) break;
    }
    pthread_attr_destroy(&detached);
    pthread_cond_broadcast(&pool.wake);
  }
  pthread_mutex_unlock(&pool.lock);
  return taken;
}

double seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Looks for a signal with the interpreter's lock taken back for a moment;
// true when a handler raised (the exception is then set).
bool signalled(PyThreadState** saved) {
  PyEval_RestoreThread(*saved);
  const bool raised = PyErr_CheckSignals() != 0;
  *saved = PyEval_SaveThread();
  return raised;
}

// Scores the batch's families on the calling thread, without the
// interpreter's lock (`saved` holds its state), until none is left or the
// batch stops; looks for a signal every tenth of a second. False when a
// handler raised (the batch is then stopped).
bool scoreOnCaller(Batch* batch, PyThreadState** saved) {
  bool interrupted = false;
  double lastCheck = seconds();
  scoreChunks(batch, [&] {
    if (seconds() - lastCheck > 0.1) {
      if ((interrupted = signalled(saved))) batch->stop.store(true);
      lastCheck = seconds();
    }
  });
  return !interrupted;
}

// Waits, without the interpreter's lock, for the pool's workers to leave
// `batch` and frees the pool, still answering signals unless `interrupted`
// says that a handler has raised already. False when one has.
bool leavePool(Batch* batch, bool pooled, PyThreadState** saved, bool interrupted) {
  if (!pooled) return !interrupted;
  pthread_mutex_lock(&pool.lock);
  pool.wanted = 0;  // late workers stay out
  while (pool.inside > 0) {
    const timespec until = deadline(100000000);
    pthread_cond_timedwait(&pool.left, &pool.lock, &until);
    if (pool.inside == 0 || interrupted) continue;
    pthread_mutex_unlock(&pool.lock);
    if ((interrupted = signalled(saved))) batch->stop.store(true);
    pthread_mutex_lock(&pool.lock);
  }
  pool.batch = nullptr;
  pool.busy = false;
  pthread_mutex_unlock(&pool.lock);
  return !interrupted;
}

}  // namespace tarnlow::glue
