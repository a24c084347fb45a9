// Hill climbing and tabu search. Roadmap of one step:
//   1. fill the delta cache for the nodes whose parents changed: the score of
//      each family one arc away, looked up by family or counted on the pool,
//      less the node's reference score (zero when within the tolerance);
//      between two parentless nodes the delta of the reverse arc is reused
//      when the score is score equivalent;
//   2. take the first best move within the tolerance: additions, then
//      deletions, then reversals, each over (from, to) with `from` outer;
//   3. apply it, add its deltas to the reference scores and recount the
//      configurations of the nodes whose parents changed.
#include "search/greedy_search.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "search/search_state.hpp"

namespace tarnlow::search {

namespace {

using namespace steps;

// bnlearn's hill climbing, with its random restarts.
Status hillClimb(Search* s, int64_t* iterations) noexcept {
  const Options& o = *s->options;
  const int32_t n = s->n;
  Random random{o.seed};
  int32_t restartsLeft = o.restart;
  long double bestTotal = 0;
  int64_t iter = 1;
  for (;;) {
    if (!fillDeltas(s)) break;
    const BestMove m = bestMove(s, 0.0);
    if (m.move == Move::kNone) {
      if (o.restart == 0) break;
      if (restartsLeft == o.restart ||
          !(robustTotalDifference(bestTotal, total(s->reference, n)) > 0)) {
        std::memcpy(s->best, s->adjacency, std::size_t(n) * std::size_t(n));
        bestTotal = total(s->reference, n);
      } else {
        std::memcpy(s->adjacency, s->best, std::size_t(n) * std::size_t(n));
        refreshAll(s);
      }
      if (restartsLeft == 0 || iter >= o.maxIter) break;
      iter += 1;
      restartsLeft -= 1;
      const bool fromBest = robustTotalDifference(bestTotal, total(s->reference, n)) > 0;
      perturbNetwork(s, &random);
      if (fromBest) std::memset(s->updated, 1, std::size_t(n));
      if (!scoreNodes(s)) break;
      continue;
    }
    std::memset(s->updated, 0, std::size_t(n));
    applyMove(s, m);
    *iterations += 1;
    if (poll(s, *iterations)) break;
    if (iter >= o.maxIter) break;
    iter += 1;
  }
  if (s->stopped) return Status::kStopped;
  if (s->heapFailed) return Status::kMemory;
  if (s->tooLarge) return Status::kTooLarge;
  return Status::kOk;
}

// bnlearn's tabu search: the best network seen is kept, and a step that
// improves nothing takes the least bad move not in the tabu list.
Status tabuSearch(Search* s, int64_t* iterations) noexcept {
  const Options& o = *s->options;
  const int32_t n = s->n;
  const int32_t maxLoss = o.maxTabu > 0 ? o.maxTabu : o.tabu;
  const std::size_t cells = std::size_t(n) * std::size_t(n);
  long double bestTotal = kMinusInf;
  int32_t loss = 0;
  bool restoreBest = false;
  for (int64_t iter = 1;; ++iter) {
    const int32_t current = int32_t((iter - 1) % o.tabu);
    if (iter == 1 || robustTotalDifference(total(s->reference, n), bestTotal) > 0) {
      std::memcpy(s->best, s->adjacency, cells);
      bestTotal = total(s->reference, n);
    }
    if (!keepNetwork(&s->tabu, current, s->adjacency, n)) {
      s->heapFailed = true;
      break;
    }
    if (!fillDeltas(s)) break;
    BestMove m = bestMove(s, 0.0);
    if (m.move == Move::kNone) {
      if (loss >= maxLoss) {
        restoreBest = true;
        break;
      }
      loss += 1;
      m = bestMove(s, kMinusInf);
      if (m.move == Move::kNone) {
        restoreBest = loss > 0;
        break;
      }
    } else if (robustTotalDifference(total(s->reference, n), bestTotal) > 0) {
      loss = 0;
    }
    std::memset(s->updated, 0, std::size_t(n));
    applyMove(s, m);
    *iterations += 1;
    if (poll(s, *iterations)) break;
    if (iter >= o.maxIter) {
      restoreBest = loss > 0;
      break;
    }
  }
  if (s->stopped) return Status::kStopped;
  if (s->heapFailed) return Status::kMemory;
  if (s->tooLarge) return Status::kTooLarge;
  if (restoreBest) {
    std::memcpy(s->adjacency, s->best, cells);
    refreshAll(s);
  }
  return Status::kOk;
}

Result failure(Status status, Arc arc = {-1, -1}) noexcept {
  Result r{};
  r.status = status;
  r.fault = {std::numeric_limits<double>::quiet_NaN(), score::ColumnFault::kNone, -1, -1};
  r.arc = arc;
  r.score = std::numeric_limits<double>::quiet_NaN();
  return r;
}

bool validArc(Arc a, int32_t n) noexcept {
  return a.from >= 0 && a.from < n && a.to >= 0 && a.to < n && a.from != a.to;
}

void* take(std::size_t bytes, bool* failed) noexcept {
  void* p = std::calloc(bytes > 0 ? bytes : 1, 1);
  if (p == nullptr) *failed = true;
  return p;
}

void releaseSearch(Search* s) noexcept {
  releaseScorePool(s->pool);
  releaseTabuList(&s->tabu);
  releaseFamilyCache(&s->cache);
  for (int32_t v = 0; s->nodes != nullptr && v < s->n; ++v) releaseParents(&s->nodes[v]);
  releaseSearchData(&s->data);
  void* blocks[] = {s->adjacency,   s->white,     s->black,       s->best,        s->numParents,
                    s->delta,       s->reference, s->nodes,       s->parentStore, s->requests,
                    s->requestCell, s->scores,    s->hashes,      s->found,       s->scratchParents,
                    s->stack,       s->seen,      s->updated,     s->bits,        s->seenBits,
                    s->rowMax,      s->rowDirty,  s->descendants, s->order,       s->indegree};
  for (void* b : blocks) std::free(b);
}

}  // namespace

int64_t searchBytes(int32_t numVars, int32_t numObs, int32_t tabu) noexcept {
  if (numVars < 1 || numObs < 0 || tabu < 0) return -1;
  const int64_t n = numVars, cells = n * n;
  // The request, its cell, score and hash, and whether the cache knew it.
  const int64_t perRequest = sizeof(FamilyRequest) + 3 * 8 + 1;
  // Four byte matrices, the deltas, two bit matrices (a byte a cell covers
  // them), the parents of each node.
  return cells * (4 + int64_t(sizeof(double)) + 1) + n * int64_t(numObs) * 8 +
         n * (n * 4 + int64_t(sizeof(NodeParents)) + 32) + requestSlots(numVars) * perRequest +
         int64_t(tabu) * (cells / 2 + 1) * 4;
}

Result greedySearch(const score::CodeColumn* columns, int32_t numVars, int32_t numObs,
                    const Options& o) noexcept {
  if (score::checkScoreSpec({o.score, o.alpha, o.k}) != score::ColumnFault::kNone ||
      o.maxParents < 0 || o.maxIter < 0 || o.tabu < 0 || o.maxTabu < 0 ||
      (o.tabu > 0 && o.maxTabu > o.tabu) || o.restart < 0 || o.perturb < 1 || o.threads < 0 ||
      o.startArcs < 0 || o.whiteArcs < 0 || o.blackArcs < 0)
    return failure(Status::kArgument);
  if (numVars < 1 || numObs < 0) return failure(Status::kArgument);
  const int32_t n = numVars;
  const Arc* lists[] = {o.start, o.whitelist, o.blacklist};
  const int32_t sizes[] = {o.startArcs, o.whiteArcs, o.blackArcs};
  for (int32_t l = 0; l < 3; ++l) {
    if (sizes[l] > 0 && lists[l] == nullptr) return failure(Status::kArgument);
    for (int32_t a = 0; a < sizes[l]; ++a)
      if (!validArc(lists[l][a], n)) return failure(Status::kUnknownNode, lists[l][a]);
  }
  const int64_t need = searchBytes(numVars, numObs, o.tabu);
  // Adjacency positions are 32-bit.
  if (need > o.memoryLimit || n > 46340) return failure(Status::kTooLarge);

  Search search{};
  Search* s = &search;
  s->options = &o;
  s->n = n;
  startFamilyCache(&s->cache, 0);
  const score::ColumnScore prepared = prepareSearchData(columns, numVars, numObs, &s->data);
  if (prepared.fault != score::ColumnFault::kNone) {
    Result r =
        failure(prepared.fault == score::ColumnFault::kMemory ? Status::kMemory : Status::kFault);
    r.fault = prepared;
    return r;
  }
  const std::size_t cells = std::size_t(n) * std::size_t(n);
  const std::size_t slots = std::size_t(requestSlots(n));
  bool failed = false;
  s->adjacency = static_cast<uint8_t*>(take(cells, &failed));
  s->white = static_cast<uint8_t*>(take(cells, &failed));
  s->black = static_cast<uint8_t*>(take(cells, &failed));
  s->best = static_cast<uint8_t*>(take(cells, &failed));
  s->numParents = static_cast<int32_t*>(take(sizeof(int32_t) * std::size_t(n), &failed));
  s->delta = static_cast<double*>(take(sizeof(double) * cells, &failed));
  s->reference = static_cast<double*>(take(sizeof(double) * std::size_t(n), &failed));
  s->rowMax = static_cast<double*>(take(sizeof(double) * std::size_t(n), &failed));
  s->rowDirty = static_cast<uint8_t*>(take(std::size_t(n), &failed));
  s->nodes = static_cast<NodeParents*>(take(sizeof(NodeParents) * std::size_t(n), &failed));
  s->parentStore = static_cast<int32_t*>(take(sizeof(int32_t) * cells, &failed));
  s->requests = static_cast<FamilyRequest*>(take(sizeof(FamilyRequest) * slots, &failed));
  s->requestCell = static_cast<int64_t*>(take(sizeof(int64_t) * slots, &failed));
  s->scores = static_cast<double*>(take(sizeof(double) * slots, &failed));
  s->hashes = static_cast<uint64_t*>(take(sizeof(uint64_t) * slots, &failed));
  s->found = static_cast<uint8_t*>(take(slots, &failed));
  s->scratchParents = static_cast<int32_t*>(take(sizeof(int32_t) * std::size_t(n + 1), &failed));
  s->stack = static_cast<int32_t*>(take(sizeof(int32_t) * std::size_t(n), &failed));
  s->seen = static_cast<uint8_t*>(take(std::size_t(n), &failed));
  s->words = (n + 63) / 64;
  s->bits = static_cast<uint64_t*>(
      take(sizeof(uint64_t) * std::size_t(n) * std::size_t(s->words), &failed));
  s->seenBits = static_cast<uint64_t*>(take(sizeof(uint64_t) * std::size_t(s->words), &failed));
  s->descendants = static_cast<uint64_t*>(
      take(sizeof(uint64_t) * std::size_t(n) * std::size_t(s->words), &failed));
  s->order = static_cast<int32_t*>(take(sizeof(int32_t) * std::size_t(n), &failed));
  s->indegree = static_cast<int32_t*>(take(sizeof(int32_t) * std::size_t(n), &failed));
  s->updated = static_cast<uint8_t*>(take(std::size_t(n), &failed));
  if (!failed && o.tabu > 0) failed = !startTabuList(&s->tabu, o.tabu);
  s->counting = resolveCounting(o.counting);
  const int32_t threads =
      s->counting == Counting::kFromScratch ? 1 : (o.threads < 1 ? 1 : o.threads);
  if (!failed) s->pool = startScorePool(threads);
  if (failed || s->pool == nullptr) {
    releaseSearch(s);
    return failure(Status::kMemory);
  }
  for (int32_t v = 0; v < n; ++v) {
    s->nodes[v].parents = s->parentStore + std::size_t(v) * std::size_t(n);
    s->nodes[v].configs = 1;
  }
  // What is left of the limit goes to the nodes' configurations, and half of
  // it at most to the family cache, up to a gigabyte.
  const int64_t left = o.memoryLimit - need;
  s->prefixLimit = left;
  s->cache.limit = left / 2 < (int64_t{1} << 30) ? left / 2 : (int64_t{1} << 30);
  // The first fill scores a family for about every pair of nodes: the table
  // is sized for them at once rather than doubled and rehashed on the way.
  if (s->counting != Counting::kFromScratch) reserveFamilies(&s->cache, int64_t(n) * (n - 1) / 2);

  // The lists as bnlearn builds them: a whitelisted arc's reverse is
  // blacklisted, whitelisted arcs join the start network (replacing their
  // reverses) and blacklisted arcs leave it.
  Result r = failure(Status::kOk);
  for (int32_t a = 0; a < o.blackArcs; ++a)
    s->black[o.blacklist[a].from * n + o.blacklist[a].to] = 1;
  for (int32_t a = 0; a < o.whiteArcs; ++a) {
    const Arc w = o.whitelist[a];
    if (s->black[w.from * n + w.to] != 0) r = failure(Status::kWhiteBlack, w);
    s->white[w.from * n + w.to] = 1;
  }
  for (int32_t a = 0; a < o.whiteArcs && r.status == Status::kOk; ++a) {
    const Arc w = o.whitelist[a];
    if (s->white[w.to * n + w.from] != 0) r = failure(Status::kWhiteBoth, w);
    s->black[w.to * n + w.from] = 1;
  }
  for (int32_t a = 0; a < o.startArcs; ++a) s->adjacency[o.start[a].from * n + o.start[a].to] = 1;
  for (int32_t a = 0; a < o.whiteArcs; ++a) {
    s->adjacency[o.whitelist[a].to * n + o.whitelist[a].from] = 0;
    s->adjacency[o.whitelist[a].from * n + o.whitelist[a].to] = 1;
  }
  for (std::size_t c = 0; c < cells; ++c)
    if (s->black[c] != 0) s->adjacency[c] = 0;
  if (r.status == Status::kOk && !isAcyclic(s->adjacency, n, s->stack, s->seen))
    r = failure(Status::kCycle);
  for (int32_t v = 0; v < n && r.status == Status::kOk; ++v) {
    int32_t count = 0;
    uint64_t tableCells = uint64_t(s->data.levels[v]);
    for (int32_t p = 0; p < n; ++p)
      if (s->adjacency[p * n + v] != 0) {
        count += 1;
        tableCells *= uint64_t(s->data.levels[p]);
        if (tableCells > kMaxCells) tableCells = kMaxCells + 1;
      }
    if (count > o.maxParents) r = failure(Status::kMaxParents, {-1, v});
    if (tableCells > kMaxCells) r = failure(Status::kTableSize, {-1, v});
  }
  if (r.status != Status::kOk) {
    releaseSearch(s);
    return r;
  }

  refreshAll(s);
  std::memset(s->updated, 1, std::size_t(n));
  int64_t iterations = 0;
  Status status = scoreNodes(s) ? Status::kOk : s->tooLarge ? Status::kTooLarge : Status::kMemory;
  if (s->stopped) status = Status::kStopped;
  if (status == Status::kOk && o.maxIter > 0)
    status = o.tabu > 0 ? tabuSearch(s, &iterations) : hillClimb(s, &iterations);

  // The network's score from its families, each as the column entry stores it.
  if (status == Status::kOk) {
    std::memset(s->updated, 1, std::size_t(n));
    if (!scoreNodes(s))
      status = s->stopped ? Status::kStopped : s->tooLarge ? Status::kTooLarge : Status::kMemory;
  }
  r = failure(status);
  r.iterations = iterations;
  r.familiesScored = s->scored;
  r.counted = s->counting;
  r.threadsUsed = poolThreads(s->pool);
  if (status == Status::kOk) {
    double sum = 0;
    for (int32_t v = 0; v < n; ++v) sum += s->reference[v];
    r.score = sum;
    r.arcs =
        static_cast<Arc*>(std::malloc(sizeof(Arc) * std::size_t(s->numArcs > 0 ? s->numArcs : 1)));
    if (r.arcs == nullptr) {
      r.status = Status::kMemory;
    } else {
      for (int32_t v = 0; v < n; ++v)
        for (int32_t p = 0; p < n; ++p)
          if (s->adjacency[p * n + v] != 0) r.arcs[r.numArcs++] = {p, v};
    }
  }
  releaseSearch(s);
  return r;
}

void releaseResult(Result* result) noexcept {
  std::free(result->arcs);
  result->arcs = nullptr;
  result->numArcs = 0;
}

}  // namespace tarnlow::search
