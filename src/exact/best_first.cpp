// A* over the subsets of placed variables: a hash table of the subsets
// reached (best sum so far and the variable placed last), a binary heap of
// bounds with stale entries skipped when taken, and the pattern databases
// of the bound. Roadmap: group the variables, fill each group's database
// by a dynamic program over its subsets, then search.
#include "exact/best_first.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tarnlow::exact {

namespace {

// The sets of each variable that show which others it relates to: on
// insurance, 16 gave the tightest bound of 1, 4, 8, 16 and 64.
constexpr int32_t kRelatedSets = 16;

struct Groups {
  int32_t count;
  int32_t sizes[64];
  int32_t members[64][kGroupSize];
  double* tables[64];  // 2^size best sums of each group's subsets
};

// How strongly a and b are related: how often each appears in the other's
// best few sets. The bound lets each take the other as a parent when they
// lie in different groups, which is what loosens it.
void conflicts(const Problem& p, double (*weight)[64]) noexcept {
  const int32_t n = p.numVars;
  for (int32_t u = 0; u < n; ++u)
    for (int32_t v = 0; v < n; ++v) weight[u][v] = 0.0;
  for (int32_t v = 0; v < n; ++v) {
    const Ranked& r = p.vars[v];
    for (int32_t i = 0; i < r.count && i < kRelatedSets; ++i)
      for (uint64_t m = r.masks[i]; m != 0; m &= m - 1) {
        const int32_t u = __builtin_ctzll(m);
        weight[u][v] += 1.0;
        weight[v][u] += 1.0;
      }
  }
}

// Groups of conflicting variables, so that few conflicts cross groups:
// each group grows from the variable left with the most conflict by the
// variable left with the most conflict with its members (ties: the
// lowest-numbered); then swaps between two groups that lower the
// conflict across groups, the best first, while there are any.
void formGroups(const Problem& p, Groups* g) noexcept {
  const int32_t n = p.numVars;
  const int32_t count = (n + kGroupSize - 1) / kGroupSize;
  double weight[64][64];
  conflicts(p, weight);
  int32_t groupOf[64];
  for (int32_t v = 0; v < n; ++v) groupOf[v] = -1;
  g->count = count;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t size = n / count + (k < n % count ? 1 : 0);
    g->sizes[k] = size;
    for (int32_t j = 0; j < size; ++j) {
      int32_t pick = -1;
      double pickWeight = -1.0;
      for (int32_t v = 0; v < n; ++v) {
        if (groupOf[v] >= 0) continue;
        double w = 0.0;
        for (int32_t u = 0; u < n; ++u)
          if (j == 0 ? groupOf[u] < 0 : groupOf[u] == k) w += weight[u][v];
        if (w > pickWeight) {
          pick = v;
          pickWeight = w;
        }
      }
      groupOf[pick] = k;
    }
  }
  for (int32_t round = 0; round < 4 * n; ++round) {
    int32_t bestA = -1, bestB = -1;
    double bestGain = 1e-9;
    for (int32_t a = 0; a < n; ++a)
      for (int32_t b = a + 1; b < n; ++b) {
        if (groupOf[a] == groupOf[b]) continue;
        // The conflict across groups that the swap removes, less what it adds.
        double gain = 0.0;
        for (int32_t u = 0; u < n; ++u) {
          if (u == a || u == b) continue;
          if (groupOf[u] == groupOf[b]) gain += weight[u][a] - weight[u][b];
          if (groupOf[u] == groupOf[a]) gain += weight[u][b] - weight[u][a];
        }
        if (gain > bestGain) {
          bestGain = gain;
          bestA = a;
          bestB = b;
        }
      }
    if (bestA < 0) break;
    const int32_t swap = groupOf[bestA];
    groupOf[bestA] = groupOf[bestB];
    groupOf[bestB] = swap;
  }
  for (int32_t k = 0; k < count; ++k) g->sizes[k] = 0;
  for (int32_t v = 0; v < n; ++v) g->members[groupOf[v]][g->sizes[groupOf[v]]++] = v;
}

uint64_t globalMask(const Groups& g, int32_t k, uint64_t local) noexcept {
  uint64_t mask = 0;
  for (; local != 0; local &= local - 1)
    mask |= uint64_t{1} << g.members[k][__builtin_ctzll(local)];
  return mask;
}

// table[X] for X a subset of the group: the best sum of placing X when all
// else is placed; the first of X to be placed sees everything outside X.
void fillTable(const Problem& p, const Groups& g, int32_t k) noexcept {
  double* table = g.tables[k];
  table[0] = 0.0;
  const uint64_t subsets = uint64_t{1} << g.sizes[k];
  for (uint64_t x = 1; x < subsets; ++x) {
    const uint64_t outside = p.all & ~globalMask(g, k, x);
    double best = -INFINITY;
    for (uint64_t rest = x; rest != 0; rest &= rest - 1) {
      const int32_t j = __builtin_ctzll(rest);
      const Ranked& r = p.vars[g.members[k][j]];
      const double sum = r.scores[bestFit(r, outside)] + table[x & ~(uint64_t{1} << j)];
      if (sum > best) best = sum;
    }
    table[x] = best;
  }
}

// The bound of the variables not in `placed`, raised by a margin above the
// rounding of the sums it stands for, so that it never falls below the
// best completion as the search adds it up.
double bound(const Groups& g, uint64_t placed, double sum) noexcept {
  double h = 0.0;
  for (int32_t k = 0; k < g.count; ++k) {
    uint64_t local = 0;
    for (int32_t j = 0; j < g.sizes[k]; ++j)
      if (((placed >> g.members[k][j]) & 1) == 0) local |= uint64_t{1} << j;
    h += g.tables[k][local];
  }
  return sum + h + 1e-12 * (std::fabs(sum) + std::fabs(h)) + 1e-300;
}

struct Node {
  uint64_t key;
  double sum;
  int32_t last;
  int32_t state;  // 0 empty, 1 reached, 2 expanded at this sum
};

struct Entry {
  double f;
  double sum;
  uint64_t key;
};

// The heap's order: greatest bound, then greatest sum, then lowest mask.
bool above(const Entry& a, const Entry& b) noexcept {
  if (a.f != b.f) return a.f > b.f;
  if (a.sum != b.sum) return a.sum > b.sum;
  return a.key < b.key;
}

struct Search {
  Node* nodes = nullptr;
  uint64_t capacity = 0;  // a power of two
  uint64_t used = 0;
  Entry* heap = nullptr;
  int64_t heapSize = 0, heapCapacity = 0;
  int64_t fixedBytes = 0, limit = 0, needed = 0;
  bool refused = false;

  ~Search() {
    std::free(nodes);
    std::free(heap);
  }
  int64_t bytes(uint64_t nodeCapacity, int64_t entries) const noexcept {
    return fixedBytes + int64_t(nodeCapacity * sizeof(Node)) + entries * int64_t(sizeof(Entry));
  }
  // False when the memory limit or the heap refuses.
  bool reserveNodes(uint64_t want) noexcept {
    if (2 * want <= capacity) return true;
    const uint64_t grown = capacity == 0 ? 1u << 16 : 2 * capacity;
    if (bytes(grown, heapCapacity) > limit) return refuse(bytes(grown, heapCapacity));
    auto* fresh = static_cast<Node*>(std::calloc(std::size_t(grown), sizeof(Node)));
    if (fresh == nullptr) return false;
    for (uint64_t i = 0; i < capacity; ++i)
      if (nodes[i].state != 0) *slot(fresh, grown, nodes[i].key) = nodes[i];
    std::free(nodes);
    nodes = fresh;
    capacity = grown;
    return true;
  }
  bool refuse(int64_t want) noexcept {
    refused = true;
    needed = want;
    return false;
  }
  // The top bits of a Fibonacci hash: well mixed, and a doubled table
  // sends slot i to 2i or 2i + 1, so that growing keeps the runs short.
  static Node* slot(Node* table, uint64_t cap, uint64_t key) noexcept {
    const int shift = 64 - __builtin_ctzll(cap);
    uint64_t i = (key * 0x9E3779B97F4A7C15ull) >> shift;
    while (table[i].state != 0 && table[i].key != key) i = (i + 1) & (cap - 1);
    return table + i;
  }
  bool push(const Entry& e) noexcept {
    if (heapSize == heapCapacity) {
      const int64_t grown = heapCapacity == 0 ? 1 << 16 : 2 * heapCapacity;
      if (bytes(capacity, grown) > limit) return refuse(bytes(capacity, grown));
      auto* fresh = static_cast<Entry*>(std::realloc(heap, std::size_t(grown) * sizeof(Entry)));
      if (fresh == nullptr) return false;
      heap = fresh;
      heapCapacity = grown;
    }
    int64_t i = heapSize++;
    while (i > 0 && above(e, heap[(i - 1) / 2])) {
      heap[i] = heap[(i - 1) / 2];
      i = (i - 1) / 2;
    }
    heap[i] = e;
    return true;
  }
  Entry pop() noexcept {
    const Entry top = heap[0];
    const Entry last = heap[--heapSize];
    int64_t i = 0;
    for (;;) {
      int64_t c = 2 * i + 1;
      if (c >= heapSize) break;
      if (c + 1 < heapSize && above(heap[c + 1], heap[c])) ++c;
      if (!above(heap[c], last)) break;
      heap[i] = heap[c];
      i = c;
    }
    if (heapSize > 0) heap[i] = last;
    return top;
  }
};

}  // namespace

int64_t patternBytes(int32_t numVars) noexcept {
  const int32_t count = (numVars + kGroupSize - 1) / kGroupSize;
  int64_t bytes = int64_t(sizeof(Groups));
  for (int32_t k = 0; k < count; ++k) {
    const int32_t size = numVars / count + (k < numVars % count ? 1 : 0);
    bytes += int64_t{8} << size;
  }
  return bytes;
}

Status solveBestFirst(const Problem& p, int64_t memoryLimit, const Progress* progress,
                      int32_t* order, int64_t* work, int64_t* bytes) noexcept {
  const int32_t n = p.numVars;
  *bytes = patternBytes(n);
  if (*bytes > memoryLimit) return Status::kTooLarge;
  auto* g = static_cast<Groups*>(std::calloc(1, sizeof(Groups)));
  if (g == nullptr) return Status::kMemory;
  formGroups(p, g);
  Status status = Status::kOk;
  for (int32_t k = 0; k < g->count; ++k) {
    g->tables[k] = static_cast<double*>(std::malloc(sizeof(double) << g->sizes[k]));
    if (g->tables[k] == nullptr) status = Status::kMemory;
  }
  Search s;
  s.fixedBytes = *bytes;
  s.limit = memoryLimit;
  if (status == Status::kOk) {
    for (int32_t k = 0; k < g->count; ++k) fillTable(p, *g, k);
    if (!s.reserveNodes(1) || !s.push(Entry{bound(*g, 0, 0.0), 0.0, 0}))
      status = s.refused ? Status::kTooLarge : Status::kMemory;
    else
      *Search::slot(s.nodes, s.capacity, 0) = Node{0, 0.0, -1, 1}, s.used = 1;
  }
  int64_t expanded = 0;
  double lastPoll = seconds();
  bool found = false;
  while (status == Status::kOk && s.heapSize > 0) {
    const Entry e = s.pop();
    Node* node = Search::slot(s.nodes, s.capacity, e.key);
    if (node->state != 1 || node->sum != e.sum) continue;  // stale
    if (e.key == p.all) {
      found = true;
      break;
    }
    node->state = 2;
    const double sum = node->sum;
    if (++expanded % 1024 == 0 && progress != nullptr && seconds() - lastPoll > 0.1) {
      if (progress->poll(progress->context, expanded, 0)) status = Status::kStopped;
      lastPoll = seconds();
    }
    for (uint64_t rest = p.all & ~e.key; status == Status::kOk && rest != 0; rest &= rest - 1) {
      const int32_t v = __builtin_ctzll(rest);
      const Ranked& r = p.vars[v];
      const double next = sum + r.scores[bestFit(r, e.key)];
      const uint64_t key = e.key | (uint64_t{1} << v);
      if (!s.reserveNodes(s.used + 1)) {
        status = s.refused ? Status::kTooLarge : Status::kMemory;
        break;
      }
      Node* child = Search::slot(s.nodes, s.capacity, key);
      if (child->state != 0 && !(next > child->sum)) continue;
      if (child->state == 0) ++s.used;
      *child = Node{key, next, v, 1};
      const double f = key == p.all ? next : bound(*g, key, next);
      if (!s.push(Entry{f, next, key})) status = s.refused ? Status::kTooLarge : Status::kMemory;
    }
  }
  if (status == Status::kTooLarge) *bytes = s.needed;
  if (status == Status::kOk && !found)
    status = Status::kMemory;  // unreachable: the full set is always reached
  if (status == Status::kOk) {
    uint64_t placed = p.all;
    for (int32_t k = n - 1; k >= 0; --k) {
      const int32_t v = Search::slot(s.nodes, s.capacity, placed)->last;
      order[k] = v;
      placed &= ~(uint64_t{1} << v);
    }
    *work = expanded;
  }
  for (int32_t k = 0; k < g->count; ++k) std::free(g->tables[k]);
  std::free(g);
  return status;
}

}  // namespace tarnlow::exact
