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

#include "search/family_cache.hpp"
#include "search/score_pool.hpp"
#include "search/search_moves.hpp"

namespace tarnlow::search {

namespace {

// Deltas closer than this to the best so far do not replace it.
constexpr double kTolerance = 0x1p-26;  // sqrt(DBL_EPSILON)
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

enum class Move : int32_t { kNone = 0, kAdd, kDrop, kReverse };

struct BestMove {
  Move move;
  int32_t from;
  int32_t to;
};

struct Search {
  const Options* options;
  Counting counting;  // the path resolved once for the search
  SearchData data;
  int32_t n;
  uint8_t* adjacency;  // [i * n + j]: i -> j
  uint64_t* bits;      // the same as bit rows, for the paths
  int32_t words;       // per bit row
  uint64_t* seenBits;
  uint64_t* descendants;  // bit rows of what each node reaches, after each move
  int32_t* order;         // scratch: a topological order
  int32_t* indegree;      // scratch
  uint8_t* white;
  uint8_t* black;
  uint8_t* best;  // tabu search and restarts: the best network seen
  int32_t* numParents;
  double* delta;   // [i * n + j]: toggling i -> j, for child j
  double* rowMax;  // the largest delta of each row, unless the row is dirty
  uint8_t* rowDirty;
  double* reference;
  NodeParents* nodes;
  int32_t* parentStore;
  int64_t prefixBytes;      // held by the nodes' prefix configurations
  int64_t prefixLimit;      // what they may hold
  FamilyRequest* requests;  // 2 n slots
  int64_t* requestCell;     // where each request's delta goes
  double* scores;
  FamilyRequest* pending;  // the requests the family cache did not know
  int64_t* pendingOf;
  double* pendingScores;
  int32_t* scratchParents;
  int32_t* stack;
  uint8_t* seen;
  uint8_t* updated;
  int32_t numArcs;
  FamilyCache cache;
  ScorePool* pool;
  TabuList tabu;
  int64_t scored;
  bool stopped;
  bool heapFailed;
  bool tooLarge;
};

int64_t requestSlots(int32_t n) noexcept {
  const int64_t all = int64_t(n) * n;
  const int64_t wanted = all < (int64_t{1} << 16) ? all : (int64_t{1} << 16);
  return wanted > 2 * int64_t(n) ? wanted : 2 * int64_t(n);
}

double robustDifference(double oldScore, double newScore) noexcept {
  if (oldScore == kMinusInf) return newScore != kMinusInf ? newScore : kMinusInf;
  const double d = newScore - oldScore;
  return std::fabs(d) < kTolerance ? 0.0 : d;
}

// R's robust.score.difference, on the network totals.
double robustTotalDifference(long double newTotal, long double oldTotal) noexcept {
  const double a = double(newTotal), b = double(oldTotal);
  if (a == kMinusInf && b == kMinusInf) return kMinusInf;
  if (a != kMinusInf && b == kMinusInf) return std::fabs(a);
  const double d = a - b;
  return std::fabs(d) < kTolerance ? 0.0 : d;
}

// The total as R's sum() forms it: in extended precision where long double
// has it.
long double total(const double* values, int32_t n) noexcept {
  long double sum = 0;
  for (int32_t v = 0; v < n; ++v) sum += values[v];
  return sum;
}

bool pollStop(void* context) {
  auto* s = static_cast<Search*>(context);
  const Progress* p = s->options->progress;
  if (p == nullptr) return false;
  if (p->poll(p->context, -1, 0.0)) s->stopped = true;
  return s->stopped;
}

// Scores requests 0 ... count - 1, from the family cache where it knows them.
bool scoreRequests(Search* s, int64_t count) noexcept {
  const Options& o = *s->options;
  const bool remember = s->counting != Counting::kFromScratch;
  int64_t misses = 0;
  for (int64_t r = 0; r < count; ++r) {
    const FamilyRequest q = s->requests[r];
    const int32_t size = familyParents(s->nodes[q.child], q, s->scratchParents);
    if (remember && findFamily(s->cache, q.child, s->scratchParents, size, &s->scores[r])) continue;
    s->pending[misses] = q;
    s->pendingOf[misses++] = r;
  }
  const Poll poll{pollStop, s};
  if (!scoreBatch(s->pool, s->data, s->nodes, s->pending, misses, o.score, o.alpha, s->counting,
                  s->pendingScores, &poll))
    return false;
  s->scored += misses;
  for (int64_t m = 0; m < misses; ++m) {
    const double score = s->pendingScores[m];
    if (std::isnan(score)) {
      s->heapFailed = true;
      return false;
    }
    s->scores[s->pendingOf[m]] = score;
    if (remember) {
      const FamilyRequest q = s->pending[m];
      const int32_t size = familyParents(s->nodes[q.child], q, s->scratchParents);
      keepFamily(&s->cache, q.child, s->scratchParents, size, score);
    }
  }
  return true;
}

// The reference scores of the nodes marked in `updated`, from their families.
bool scoreNodes(Search* s) noexcept {
  if (s->heapFailed || s->tooLarge) return false;
  int64_t count = 0;
  for (int32_t v = 0; v < s->n; ++v)
    if (s->updated[v] != 0) s->requests[count++] = {v, v, Change::kSame};
  if (!scoreRequests(s, count)) return false;
  for (int64_t r = 0; r < count; ++r) s->reference[s->requests[r].child] = s->scores[r];
  return true;
}

// Writes a delta and keeps its row's maximum, or marks the row for a recount
// when its maximum may have dropped.
void setDelta(Search* s, int64_t cell, double value) noexcept {
  const int64_t i = cell / s->n;
  const double old = s->delta[cell];
  s->delta[cell] = value;
  if (s->rowDirty[i] != 0) return;
  if (value >= s->rowMax[i]) {
    s->rowMax[i] = value;
  } else if (old == s->rowMax[i]) {
    s->rowDirty[i] = 1;
  }
}

// Step 1 of the roadmap: the families to score, child by child (each
// family's score depends on the family alone, so their order does not
// matter), then the deltas reused for reverse arcs, which read only deltas
// of arcs (j, i) with j < i, never reused ones.
bool flushRequests(Search* s, int64_t count) noexcept {
  if (!scoreRequests(s, count)) return false;
  for (int64_t r = 0; r < count; ++r) {
    const FamilyRequest q = s->requests[r];
    setDelta(s, s->requestCell[r], robustDifference(s->reference[q.child], s->scores[r]));
  }
  return true;
}

bool fillDeltas(Search* s) noexcept {
  if (s->heapFailed || s->tooLarge) return false;
  const int32_t n = s->n;
  const bool equivalence = scoreEquivalent(s->options->score);
  const int64_t slots = requestSlots(n);
  int64_t count = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (s->updated[j] == 0) continue;
    for (int32_t i = 0; i < n; ++i) {
      if (i == j || s->black[i * n + j] != 0) continue;
      if (equivalence && i > j && s->numParents[i] + s->numParents[j] == 0 &&
          s->black[j * n + i] == 0)
        continue;
      if (count == slots) {
        if (!flushRequests(s, count)) return false;
        count = 0;
      }
      s->requestCell[count] = int64_t(i) * n + j;
      s->requests[count++] = {j, i, s->adjacency[i * n + j] != 0 ? Change::kDrop : Change::kAdd};
    }
  }
  if (!flushRequests(s, count)) return false;
  if (equivalence)
    for (int32_t j = 0; j < n; ++j) {
      if (s->updated[j] == 0 || s->numParents[j] != 0) continue;
      for (int32_t i = j + 1; i < n; ++i)
        if (s->black[i * n + j] == 0 && s->numParents[i] == 0 && s->black[j * n + i] == 0)
          setDelta(s, int64_t(i) * n + j, s->delta[j * n + i]);
    }
  return true;
}

bool addable(const Search& s, int32_t i, int32_t j) noexcept {
  const int32_t n = s.n;
  return i != j && s.adjacency[i * n + j] == 0 && s.adjacency[j * n + i] == 0 &&
         s.numParents[j] < s.options->maxParents && s.black[i * n + j] == 0;
}

// With the move applied to the adjacency for the look-up only.
bool tabuAfter(Search* s, int32_t i, int32_t j, Move move) noexcept {
  if (s->tabu.length == 0) return false;
  const int32_t n = s->n;
  uint8_t& ij = s->adjacency[i * n + j];
  uint8_t& ji = s->adjacency[j * n + i];
  const uint8_t oldIj = ij, oldJi = ji;
  int32_t arcs = s->numArcs;
  if (move == Move::kAdd) ij = 1, arcs += 1;
  if (move == Move::kDrop) ij = 0, arcs -= 1;
  if (move == Move::kReverse) ij = 0, ji = 1;
  const bool found = isTabu(s->tabu, s->adjacency, n, arcs);
  ij = oldIj;
  ji = oldJi;
  return found;
}

bool pathBetween(Search* s, int32_t from, int32_t to, bool excludeDirect) noexcept {
  return hasPathBits(s->bits, s->words, from, to, excludeDirect, s->stack, s->seenBits);
}

bool reaches(const Search* s, int32_t from, int32_t to) noexcept {
  return (s->descendants[std::size_t(from) * std::size_t(s->words) + std::size_t(to >> 6)] >>
          (to & 63)) &
         1;
}

// A path from -> ... -> to other than the arc from -> to itself: through a
// child of `from` other than `to`.
bool reachesIndirectly(const Search* s, int32_t from, int32_t to) noexcept {
  const uint64_t* row = s->bits + std::size_t(from) * std::size_t(s->words);
  for (int32_t w = 0; w < s->words; ++w)
    for (uint64_t b = row[w]; b != 0; b &= b - 1) {
      const int32_t c = w * 64 + __builtin_ctzll(b);
      if (c != to && reaches(s, c, to)) return true;
    }
  return false;
}

// The descendants of every node, children first in a topological order.
void refreshClosure(Search* s) noexcept {
  const int32_t n = s->n, words = s->words;
  int32_t head = 0, tail = 0;
  for (int32_t v = 0; v < n; ++v) {
    s->indegree[v] = s->numParents[v];
    if (s->indegree[v] == 0) s->order[tail++] = v;
  }
  while (head < tail) {
    const int32_t v = s->order[head++];
    const uint64_t* row = s->bits + std::size_t(v) * std::size_t(words);
    for (int32_t w = 0; w < words; ++w)
      for (uint64_t b = row[w]; b != 0; b &= b - 1) {
        const int32_t c = w * 64 + __builtin_ctzll(b);
        if (--s->indegree[c] == 0) s->order[tail++] = c;
      }
  }
  for (int32_t k = tail - 1; k >= 0; --k) {
    const int32_t v = s->order[k];
    uint64_t* out = s->descendants + std::size_t(v) * std::size_t(words);
    const uint64_t* row = s->bits + std::size_t(v) * std::size_t(words);
    for (int32_t w = 0; w < words; ++w) out[w] = row[w];
    for (int32_t w = 0; w < words; ++w)
      for (uint64_t b = row[w]; b != 0; b &= b - 1) {
        const uint64_t* below =
            s->descendants + std::size_t(w * 64 + __builtin_ctzll(b)) * std::size_t(words);
        for (int32_t x = 0; x < words; ++x) out[x] |= below[x];
      }
  }
}

// Step 2 of the roadmap; the reference scores take the chosen deltas. Each
// candidate's delta is compared first: the other conditions are costlier,
// and all must hold.
BestMove bestMove(Search* s, double baseline) noexcept {
  const int32_t n = s->n;
  const bool hillClimbing = s->tabu.length == 0;
  BestMove best{Move::kNone, 0, 0};
  double max = baseline;
  for (int32_t i = 0; i < n; ++i) {
    const double* row = s->delta + std::size_t(i) * std::size_t(n);
    if (s->rowDirty[i] != 0) {
      double largest = row[0];
      for (int32_t j = 1; j < n; ++j) largest = row[j] > largest ? row[j] : largest;
      s->rowMax[i] = largest;
      s->rowDirty[i] = 0;
    }
    // Subtraction is monotone: no delta of the row beats max if its largest
    // does not.
    if (!(s->rowMax[i] - max > kTolerance)) continue;
    for (int32_t j = 0; j < n; ++j) {
      const double d = row[j];
      if (!(d - max > kTolerance) || !addable(*s, i, j)) continue;
      if (reaches(s, j, i)) continue;
      if (tabuAfter(s, i, j, Move::kAdd)) continue;
      best = {Move::kAdd, i, j};
      max = d;
    }
  }
  // Deletions and reversals visit the arcs, parent by parent, each's
  // children in ascending order: the bit rows in order.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t w = 0; w < s->words; ++w)
      for (uint64_t b = s->bits[std::size_t(i) * std::size_t(s->words) + std::size_t(w)]; b != 0;
           b &= b - 1) {
        const int32_t j = w * 64 + __builtin_ctzll(b);
        if (s->white[i * n + j] != 0) continue;
        const double d = s->delta[i * n + j];
        if (!(d - max > kTolerance)) continue;
        if (tabuAfter(s, i, j, Move::kDrop)) continue;
        best = {Move::kDrop, i, j};
        max = d;
      }
  for (int32_t i = 0; i < n; ++i) {
    if (s->numParents[i] >= s->options->maxParents) continue;
    for (int32_t w = 0; w < s->words; ++w)
      for (uint64_t b = s->bits[std::size_t(i) * std::size_t(s->words) + std::size_t(w)]; b != 0;
           b &= b - 1) {
        const int32_t j = w * 64 + __builtin_ctzll(b);
        if (s->black[j * n + i] != 0) continue;
        double d = s->delta[i * n + j] + s->delta[j * n + i];
        // Hill climbing treats tiny sums (and -0) as none; tabu search does not.
        if (hillClimbing && std::fabs(d) < kTolerance) d = 0;
        if (!(d - max > kTolerance)) continue;
        if (reachesIndirectly(s, i, j)) continue;
        if (tabuAfter(s, i, j, Move::kReverse)) continue;
        best = {Move::kReverse, i, j};
        max = d;
      }
  }
  if (best.move != Move::kNone) {
    s->reference[best.to] += s->delta[best.from * n + best.to];
    if (best.move == Move::kReverse) s->reference[best.from] += s->delta[best.to * n + best.from];
  }
  return best;
}

void setArc(Search* s, int32_t from, int32_t to, bool present) noexcept {
  s->adjacency[from * s->n + to] = present ? 1 : 0;
  uint64_t& word = s->bits[std::size_t(from) * std::size_t(s->words) + std::size_t(to >> 6)];
  const uint64_t bit = uint64_t{1} << (to & 63);
  word = present ? word | bit : word & ~bit;
}

// Recounts node v's configurations from the adjacency; on a failure the
// search stops at the next fill.
void refreshNode(Search* s, int32_t v) noexcept {
  const int32_t n = s->n;
  int32_t count = 0;
  for (int32_t p = 0; p < n; ++p)
    if (s->adjacency[p * n + v] != 0) s->scratchParents[count++] = p;
  s->numParents[v] = count;
  const int64_t grow = count > s->nodes[v].capacity
                           ? int64_t(count + 1 - s->nodes[v].capacity) * 4 * s->data.numObs
                           : 0;
  if (s->prefixBytes + grow > s->prefixLimit) {
    s->tooLarge = true;
    return;
  }
  if (!setParents(s->data, &s->nodes[v], s->scratchParents, count, &s->prefixBytes))
    s->heapFailed = true;
}

void refreshAll(Search* s) noexcept {
  std::memset(s->bits, 0, sizeof(uint64_t) * std::size_t(s->n) * std::size_t(s->words));
  for (int32_t i = 0; i < s->n; ++i)
    for (int32_t j = 0; j < s->n; ++j)
      if (s->adjacency[i * s->n + j] != 0) setArc(s, i, j, true);
  s->numArcs = 0;
  for (int32_t v = 0; v < s->n; ++v) {
    refreshNode(s, v);
    s->numArcs += s->numParents[v];
  }
  refreshClosure(s);
}

// Step 3 of the roadmap; marks the nodes whose parents change.
void applyMove(Search* s, BestMove m) noexcept {
  const int32_t n = s->n;
  s->updated[m.to] = 1;
  (void)n;
  if (m.move == Move::kAdd) setArc(s, m.from, m.to, true), s->numArcs += 1;
  if (m.move == Move::kDrop) setArc(s, m.from, m.to, false), s->numArcs -= 1;
  if (m.move == Move::kReverse) {
    setArc(s, m.from, m.to, false);
    setArc(s, m.to, m.from, true);
    s->updated[m.from] = 1;
    refreshNode(s, m.from);
  }
  refreshNode(s, m.to);
  refreshClosure(s);
}

bool poll(Search* s, int64_t iteration) noexcept {
  const Progress* p = s->options->progress;
  if (p != nullptr && p->poll(p->context, iteration, double(total(s->reference, s->n))))
    s->stopped = true;
  return s->stopped;
}

// A random change of `perturb` arcs (at most 3 perturb attempts), marking
// the nodes whose parents changed.
void perturbNetwork(Search* s, Random* random) noexcept {
  const int32_t n = s->n;
  std::memset(s->updated, 0, std::size_t(n));
  int32_t left = s->options->perturb;
  for (int32_t attempt = 0; attempt < 3 * s->options->perturb && left > 0; ++attempt) {
    const uint64_t op = uniformBelow(random, 3);
    int64_t candidates = 0;
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) {
        const bool arc = s->adjacency[i * n + j] != 0;
        if (op == 0 ? addable(*s, i, j)
            : op == 1
                ? arc && s->white[i * n + j] == 0
                : arc && s->black[j * n + i] == 0 && s->numParents[i] < s->options->maxParents)
          candidates += 1;
      }
    if (candidates == 0) continue;
    int64_t pick = int64_t(uniformBelow(random, uint64_t(candidates)));
    int32_t from = -1, to = -1;
    for (int32_t i = 0; i < n && from < 0; ++i)
      for (int32_t j = 0; j < n; ++j) {
        const bool arc = s->adjacency[i * n + j] != 0;
        if (op == 0 ? addable(*s, i, j)
            : op == 1
                ? arc && s->white[i * n + j] == 0
                : arc && s->black[j * n + i] == 0 && s->numParents[i] < s->options->maxParents) {
          if (pick-- == 0) {
            from = i;
            to = j;
            break;
          }
        }
      }
    if (op == 0 && pathBetween(s, to, from, false)) continue;
    if (op == 2 && pathBetween(s, from, to, true)) continue;
    const Move move = op == 0 ? Move::kAdd : op == 1 ? Move::kDrop : Move::kReverse;
    applyMove(s, {move, from, to});
    left -= 1;
  }
}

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
  void* blocks[] = {s->adjacency,      s->white,     s->black,    s->best,        s->numParents,
                    s->delta,          s->reference, s->nodes,    s->parentStore, s->requests,
                    s->requestCell,    s->scores,    s->pending,  s->pendingOf,   s->pendingScores,
                    s->scratchParents, s->stack,     s->seen,     s->updated,     s->bits,
                    s->seenBits,       s->rowMax,    s->rowDirty, s->descendants, s->order,
                    s->indegree};
  for (void* b : blocks) std::free(b);
}

}  // namespace

int64_t searchBytes(int32_t numVars, int32_t numObs, int32_t tabu) noexcept {
  if (numVars < 1 || numObs < 0 || tabu < 0) return -1;
  const int64_t n = numVars, cells = n * n;
  const int64_t perRequest = sizeof(FamilyRequest) * 2 + 3 * 8;
  return cells * (4 + int64_t(sizeof(double))) + n * int64_t(numObs) * 8 +
         n * (n * 4 + int64_t(sizeof(NodeParents)) + 32) + requestSlots(numVars) * perRequest +
         int64_t(tabu) * (cells / 2 + 1) * 4;
}

Result greedySearch(const score::CodeColumn* columns, int32_t numVars, int32_t numObs,
                    const Options& o) noexcept {
  if (!(o.alpha > 0) || !std::isfinite(o.alpha) || o.maxParents < 0 || o.maxIter < 0 ||
      o.tabu < 0 || o.maxTabu < 0 || (o.tabu > 0 && o.maxTabu > o.tabu) || o.restart < 0 ||
      o.perturb < 1 || o.threads < 0 || o.startArcs < 0 || o.whiteArcs < 0 || o.blackArcs < 0)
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
  s->pending = static_cast<FamilyRequest*>(take(sizeof(FamilyRequest) * slots, &failed));
  s->pendingOf = static_cast<int64_t*>(take(sizeof(int64_t) * slots, &failed));
  s->pendingScores = static_cast<double*>(take(sizeof(double) * slots, &failed));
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
