// The dynamic program over subsets: the subsets of each size are ranked in
// increasing order of their bit masks and handed out in chunks from one
// counter to a pool of threads, the caller's among them; a size is
// complete before the next starts, since each subset reads the subsets one
// smaller. Every subset's value is computed by one thread, in one fixed
// order, so the table holds the same bits for every thread count.
#include "exact/dynamic_program.hpp"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarnlow::exact {

namespace {

// Small enough for a Ctrl-C to be answered within a tenth of a second.
constexpr int64_t kMaxChunk = 4096;
constexpr int64_t kChunksPerThread = 64;

struct Binomials {
  int64_t c[64][64];
};

void fillBinomials(Binomials* b) noexcept {
  for (int32_t n = 0; n < 64; ++n)
    for (int32_t k = 0; k < 64; ++k)
      b->c[n][k] = k == 0 ? 1 : n == 0 ? 0 : b->c[n - 1][k - 1] + b->c[n - 1][k];
}

struct Level {
  const Problem* problem;
  double* best;
  const Binomials* binomials;
  int32_t size;
  int64_t count;
  int64_t chunk;
  std::atomic<int64_t> next;
  std::atomic<int64_t> done;
  std::atomic<bool> stop;
};

// The subset of `size` members of rank `rank` in increasing mask order.
uint64_t unrank(const Binomials& b, int64_t rank, int32_t size) noexcept {
  uint64_t mask = 0;
  for (int32_t i = size; i >= 1; --i) {
    int32_t c = i - 1;
    while (c + 1 < 63 && b.c[c + 1][i] <= rank) ++c;
    rank -= b.c[c][i];
    mask |= uint64_t{1} << c;
  }
  return mask;
}

// The next mask with as many members (Gosper's rule).
uint64_t nextMask(uint64_t x) noexcept {
  const uint64_t t = x | (x - 1);
  return (t + 1) | (((~t & (t + 1)) - 1) >> (__builtin_ctzll(x) + 1));
}

// The best sum of S ending in each member in turn, lowest first; a later
// member replaces the best only when strictly better.
double evaluate(const Problem& p, const double* best, uint64_t s) noexcept {
  double result = -std::numeric_limits<double>::infinity();
  for (uint64_t rest = s; rest != 0; rest &= rest - 1) {
    const int32_t v = __builtin_ctzll(rest);
    const uint64_t before = s & ~(uint64_t{1} << v);
    const Ranked& r = p.vars[v];
    const double sum = best[before] + r.scores[bestFit(r, before)];
    if (sum > result) result = sum;
  }
  return result;
}

// One chunk of the level; false when the level is exhausted.
bool evaluateChunk(Level* l) noexcept {
  const int64_t first = l->next.fetch_add(l->chunk, std::memory_order_relaxed);
  if (first >= l->count) return false;
  const int64_t last = first + l->chunk < l->count ? first + l->chunk : l->count;
  uint64_t s = unrank(*l->binomials, first, l->size);
  for (int64_t r = first; r < last; ++r, s = nextMask(s))
    l->best[s] = evaluate(*l->problem, l->best, s);
  l->done.fetch_add(last - first, std::memory_order_relaxed);
  return true;
}

void* threadMain(void* argument) {
  auto* l = static_cast<Level*>(argument);
  while (!l->stop.load(std::memory_order_relaxed) && evaluateChunk(l)) {
  }
  return nullptr;
}

}  // namespace

int64_t dynamicTableBytes(int32_t numVars) noexcept {
  if (numVars < 0 || numVars > 62) return -1;
  const int64_t subsets = int64_t{1} << numVars;
  return subsets > std::numeric_limits<int64_t>::max() / 8 ? -1 : subsets * 8;
}

Status solveDynamic(const Problem& problem, int32_t threads, const Progress* progress,
                    int32_t* order, int64_t* work) noexcept {
  const int32_t n = problem.numVars;
  auto* best = static_cast<double*>(std::malloc(std::size_t(dynamicTableBytes(n))));
  auto* binomials = static_cast<Binomials*>(std::malloc(sizeof(Binomials)));
  auto* pool = static_cast<pthread_t*>(
      std::calloc(std::size_t(threads > 1 ? threads : 1), sizeof(pthread_t)));
  if (best == nullptr || binomials == nullptr || pool == nullptr) {
    std::free(best);
    std::free(binomials);
    std::free(pool);
    return Status::kMemory;
  }
  fillBinomials(binomials);
  best[0] = 0.0;
  const int64_t total = int64_t{1} << n;
  int64_t before = 1;
  Status status = Status::kOk;
  double lastPoll = seconds();
  for (int32_t size = 1; status == Status::kOk && size <= n; ++size) {
    Level l;
    l.problem = &problem;
    l.best = best;
    l.binomials = binomials;
    l.size = size;
    l.count = binomials->c[n][size];
    const int64_t chunk = l.count / (int64_t{threads} * kChunksPerThread);
    l.chunk = chunk < 1 ? 1 : chunk > kMaxChunk ? kMaxChunk : chunk;
    l.next.store(0);
    l.done.store(0);
    l.stop.store(false);
    const int64_t chunks = (l.count + l.chunk - 1) / l.chunk;
    int32_t started = 0;
    for (int32_t t = 1; t < threads && t < chunks; ++t) {
      if (pthread_create(&pool[t], nullptr, threadMain, &l) != 0) break;
      started = t;
    }
    while (!l.stop.load(std::memory_order_relaxed) && evaluateChunk(&l)) {
      if (progress != nullptr && seconds() - lastPoll > 0.1) {
        if (progress->poll(progress->context, before + l.done.load(), total)) {
          status = Status::kStopped;
          l.stop.store(true);
        }
        lastPoll = seconds();
      }
    }
    for (int32_t t = 1; t <= started; ++t) pthread_join(pool[t], nullptr);
    before += l.count;
  }
  if (status == Status::kOk && progress != nullptr &&
      progress->poll(progress->context, total, total))
    status = Status::kStopped;
  if (status == Status::kOk) {
    // The last variable of each subset: the lowest member whose sum is the
    // subset's value, as evaluate chose it.
    uint64_t s = problem.all;
    for (int32_t k = n - 1; k >= 0; --k) {
      for (uint64_t rest = s; rest != 0; rest &= rest - 1) {
        const int32_t v = __builtin_ctzll(rest);
        const uint64_t prior = s & ~(uint64_t{1} << v);
        const Ranked& r = problem.vars[v];
        if (best[prior] + r.scores[bestFit(r, prior)] == best[s]) {
          order[k] = v;
          s = prior;
          break;
        }
      }
    }
    *work = total;
  }
  std::free(best);
  std::free(binomials);
  std::free(pool);
  return status;
}

}  // namespace tarnlow::exact
