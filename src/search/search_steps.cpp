// The steps of the greedy search: the delta cache filled from family
// scores (looked up or counted on the pool), the first best move within
// the tolerance, the move applied to the adjacency, its bit rows, the
// descendants' closure and the nodes' configurations.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "search/search_state.hpp"

namespace tarnlow::search::steps {

int64_t requestSlots(int32_t n) noexcept {
  const int64_t all = int64_t(n) * n;
  const int64_t wanted = all < (int64_t{1} << 16) ? all : (int64_t{1} << 16);
  return wanted > 2 * int64_t(n) ? wanted : 2 * int64_t(n);
}

static double robustDifference(double oldScore, double newScore) noexcept {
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

static bool pollStop(void* context) {
  auto* s = static_cast<Search*>(context);
  const Progress* p = s->options->progress;
  if (p == nullptr) return false;
  if (p->poll(p->context, -1, 0.0)) s->stopped = true;
  return s->stopped;
}

// Scores requests 0 ... count - 1, from the family cache where it knows
// them: the pool looks them up, and the families it counted join the cache
// here, in request order, their slots fetched a few ahead.
static bool scoreRequests(Search* s, int64_t count) noexcept {
  const Options& o = *s->options;
  const bool remember = s->counting != Counting::kFromScratch;
  const CacheLookup lookup{&s->cache, s->hashes, s->found};
  const Poll poll{pollStop, s};
  if (!scoreBatch(s->pool, s->data, s->nodes, s->requests, count, {o.score, o.alpha, o.k},
                  s->counting, s->scores, remember ? &lookup : nullptr, &poll))
    return false;
  constexpr int64_t kAhead = 8;
  for (int64_t r = 0; r < count; ++r) {
    if (remember && s->found[r] != 0) continue;
    const double score = s->scores[r];
    if (std::isnan(score)) {
      s->heapFailed = true;
      return false;
    }
    s->scored += 1;
    if (!remember) continue;
    if (r + kAhead < count) prefetchFamily(s->cache, s->hashes[r + kAhead]);
    const FamilyRequest q = s->requests[r];
    const int32_t size = familyParents(s->nodes[q.child], q, s->scratchParents);
    keepFamily(&s->cache, q.child, s->scratchParents, size, s->hashes[r], score);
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

// Whether cell (i, j) could be an addition now: no arc either way between
// them and none blacklisted. A row's maximum covers these cells alone (the
// others are arcs and their reverses, whose deltas serve deletions and
// reversals), so that a row of learned arcs' reverses, each a large delta no
// addition may take, is not scanned at every step; a move marks its two
// rows for a recount.
static bool eligible(const Search& s, int32_t i, int32_t j) noexcept {
  const int32_t n = s.n;
  return i != j && s.adjacency[i * n + j] == 0 && s.adjacency[j * n + i] == 0 &&
         s.black[i * n + j] == 0;
}

// Writes a delta and keeps its row's maximum, or marks the row for a recount
// when its maximum may have dropped.
static void setDelta(Search* s, int64_t cell, double value) noexcept {
  const int64_t i = cell / s->n;
  const double old = s->delta[cell];
  s->delta[cell] = value;
  if (s->rowDirty[i] != 0 || !eligible(*s, int32_t(i), int32_t(cell - i * s->n))) return;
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
static bool flushRequests(Search* s, int64_t count) noexcept {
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

static bool addable(const Search& s, int32_t i, int32_t j) noexcept {
  const int32_t n = s.n;
  return i != j && s.adjacency[i * n + j] == 0 && s.adjacency[j * n + i] == 0 &&
         s.numParents[j] < s.options->maxParents && s.black[i * n + j] == 0;
}

// With the move applied to the adjacency for the look-up only.
static bool tabuAfter(Search* s, int32_t i, int32_t j, Move move) noexcept {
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

static bool pathBetween(Search* s, int32_t from, int32_t to, bool excludeDirect) noexcept {
  return hasPathBits(s->bits, s->words, from, to, excludeDirect, s->stack, s->seenBits);
}

static bool reaches(const Search* s, int32_t from, int32_t to) noexcept {
  return (s->descendants[std::size_t(from) * std::size_t(s->words) + std::size_t(to >> 6)] >>
          (to & 63)) &
         1;
}

// A path from -> ... -> to other than the arc from -> to itself: through a
// child of `from` other than `to`.
static bool reachesIndirectly(const Search* s, int32_t from, int32_t to) noexcept {
  const uint64_t* row = s->bits + std::size_t(from) * std::size_t(s->words);
  for (int32_t w = 0; w < s->words; ++w)
    for (uint64_t b = row[w]; b != 0; b &= b - 1) {
      const int32_t c = w * 64 + __builtin_ctzll(b);
      if (c != to && reaches(s, c, to)) return true;
    }
  return false;
}

// The descendants of every node, children first in a topological order.
static void refreshClosure(Search* s) noexcept {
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
      double largest = kMinusInf;
      for (int32_t j = 0; j < n; ++j)
        if (row[j] > largest && eligible(*s, i, j)) largest = row[j];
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

static void setArc(Search* s, int32_t from, int32_t to, bool present) noexcept {
  s->adjacency[from * s->n + to] = present ? 1 : 0;
  uint64_t& word = s->bits[std::size_t(from) * std::size_t(s->words) + std::size_t(to >> 6)];
  const uint64_t bit = uint64_t{1} << (to & 63);
  word = present ? word | bit : word & ~bit;
}

// Recounts node v's configurations from the adjacency; on a failure the
// search stops at the next fill.
static void refreshNode(Search* s, int32_t v) noexcept {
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
  std::memset(s->rowDirty, 1, std::size_t(s->n));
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
  s->updated[m.to] = 1;
  s->rowDirty[m.from] = 1;
  s->rowDirty[m.to] = 1;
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

}  // namespace tarnlow::search::steps
