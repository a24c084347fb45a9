// The parent-set search of one child: a depth-first walk over the candidate
// sets in which every proper subset of a set comes before it, the subset rule
// (keep a set only when its score beats every proper subset's), and a bound
// that skips the scoring of sets that cannot be kept.
//
// Roadmap of searchParentSets:
//   1. limits: maxParents, the largest family's table, alpha, the memory of
//      the bookkeeping (one best score and one gap per candidate set);
//   2. the walk: from a set S, the sets {x} u S for every x below S's least
//      member, in ascending x; so all subsets of a set are visited before it
//      (the order compares sets by their largest members first);
//   3. at each set T: the best score and the largest gap over its proper
//      subsets, from the sets T \ {y} already visited; T is skipped when the
//      gap shows it cannot be kept, else its cell indices are extended by one
//      column from its parent set's and it is scored through the score's own
//      summation (the bits of findLogMargLik for that family);
//   4. the kept sets, sorted best first.
//
// The bound. Write the score of the child c given parents W as the sum over
// W's occupied configurations j of log P_j, P_j the Dirichlet-multinomial
// probability of the child's values among the m_j observations of j:
//   P_j = prod over i < m_j of (a + n_(j, k_i)(i)) / (b + i),
// with a = alpha / K, b = alpha / J = r_c a (r_c the child's level count) and
// n_(j, k)(i) the observations of value k among the first i. Its first factor
// is a / b = 1 / r_c and every other is at most 1, so log P_j <= -log r_c,
// and score(W) <= -q(W) log r_c, q(W) the number of occupied configurations.
// A superset W of S refines S's configurations, so q(W) >= q(S) and
//   score(W) <= ub(S) = -q(S) log r_c   for every W containing S.
// If some U within S scores best(S) >= ub(S) + E(W), E(W) a bound on the
// rounding error of W's stored score, then W's stored score is at most U's
// and W is not kept: it need not be scored. gap(S) = max over S' within S of
// best(S') - ub(S') carries the test to every superset at once.
#include "parents/parent_sets.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "score/log_gamma.hpp"
#include "score/log_marg_lik.hpp"

namespace tarnlow::parents {

struct Data {
  int32_t numVars;
  int32_t numObs;
  int32_t* levels;  // numVars level counts
  uint32_t* codes;  // numVars columns of numObs 0-based codes
};

namespace {

const uint32_t* columnOf(const Data* d, int32_t v) noexcept {
  return d->codes + std::size_t(v) * std::size_t(d->numObs);
}

// Code `row` of a host column, its base taken off.
int64_t hostCode(const score::CodeColumn& c, int32_t row) noexcept {
  const char* at = static_cast<const char*>(c.codes);
  switch (c.width) {
    case 1: {
      int8_t code;
      std::memcpy(&code, at + row, 1);
      return int64_t{code} - c.base;
    }
    case 2: {
      int16_t code;
      std::memcpy(&code, at + std::ptrdiff_t{row} * 2, 2);
      return int64_t{code} - c.base;
    }
    default: {
      int32_t code;
      std::memcpy(&code, at + std::ptrdiff_t{row} * 4, 4);
      return int64_t{code} - c.base;
    }
  }
}

// Binomial coefficients C(n, s) for n <= m and s <= k, saturating at
// kHuge, in a (m + 1) x (k + 2) table.
constexpr int64_t kHuge = int64_t{1} << 62;

struct Binomials {
  int64_t* values = nullptr;
  int32_t width = 0;  // k + 2
  int64_t operator()(int32_t n, int32_t s) const noexcept {
    return values[std::size_t(n) * std::size_t(width) + std::size_t(s)];
  }
};

bool fillBinomials(Binomials& c, int32_t m, int32_t k) noexcept {
  c.width = k + 2;
  c.values = static_cast<int64_t*>(
      std::calloc(std::size_t(m + 1) * std::size_t(c.width), sizeof(int64_t)));
  if (c.values == nullptr) return false;
  for (int32_t n = 0; n <= m; ++n) {
    int64_t* row = c.values + std::size_t(n) * std::size_t(c.width);
    row[0] = 1;
    if (n == 0) continue;
    const int64_t* above = row - c.width;
    for (int32_t s = 1; s < c.width; ++s) {
      const int64_t sum = above[s - 1] + above[s];
      row[s] = sum > kHuge ? kHuge : sum;
    }
  }
  return true;
}

// The score's rounding error for a family of K joint and J marginal cells,
// bounded without its counts: the stored score is within
// (K + J + 8) 2^-52 T of the exact one (the defined order's bound), T the
// sum of the magnitudes of its 2 (K + J) log-gamma values, each at most
// `magnitude`; 1e-10 T more covers the other evaluations' stated bounds,
// and the last term the roundings of a and b, which make a / b differ from
// 1 / r_c by a few units in the last place in each of at most numObs
// configurations.
double roundingBound(double jointCells, double marginalCells, double magnitude, int32_t numObs,
                     double logChildLevels) noexcept {
  const double cells = jointCells + marginalCells;
  const double terms = 2.0 * cells * magnitude;
  return (cells + 8.0) * 0x1p-52 * terms + 1e-10 * terms +
         double(numObs) * (logChildLevels > 1.0 ? logChildLevels : 1.0) * 0x1p-48;
}

// Joint cell indices of one family: parent configuration times the child's
// level count plus the child's code.
struct FamilyCells {
  const uint32_t* parentCells;  // null for no parents
  const uint32_t* childCodes;
  uint32_t childLevels;
};

uint32_t fillFamilyCells(const void* context, int32_t first, int32_t count,
                         uint32_t* indices) noexcept {
  const auto* f = static_cast<const FamilyCells*>(context);
  const uint32_t* child = f->childCodes + first;
  if (f->parentCells == nullptr) {
    for (int32_t i = 0; i < count; ++i) indices[i] = child[i];
    return 0;
  }
  const uint32_t* parents = f->parentCells + first;
  const uint32_t levels = f->childLevels;
  for (int32_t i = 0; i < count; ++i) indices[i] = parents[i] * levels + child[i];
  return 0;
}

// A growing list of kept sets.
struct Kept {
  int32_t count = 0, capacity = 0;
  int64_t parentCount = 0, parentCapacity = 0;
  double* scores = nullptr;
  int32_t* sizes = nullptr;
  int64_t* offsets = nullptr;
  int32_t* parents = nullptr;

  bool add(double score, const int32_t* set, int32_t size) noexcept {
    if (count == capacity) {
      const int32_t grown = capacity == 0 ? 64 : capacity * 2;
      if (!grow(scores, grown) || !grow(sizes, grown) || !grow(offsets, grown)) return false;
      capacity = grown;
    }
    if (parentCount + size > parentCapacity) {
      int64_t grown = parentCapacity == 0 ? 256 : parentCapacity * 2;
      while (grown < parentCount + size) grown *= 2;
      if (!grow(parents, grown)) return false;
      parentCapacity = grown;
    }
    scores[count] = score;
    sizes[count] = size;
    offsets[count] = parentCount;
    for (int32_t i = 0; i < size; ++i) parents[parentCount + i] = set[i];
    parentCount += size;
    ++count;
    return true;
  }

  template <typename T>
  static bool grow(T*& array, int64_t size) noexcept {
    void* grown = std::realloc(array, std::size_t(size) * sizeof(T));
    if (grown == nullptr) return false;
    array = static_cast<T*>(grown);
    return true;
  }

  void release() noexcept {
    std::free(scores);
    std::free(sizes);
    std::free(offsets);
    std::free(parents);
    *this = Kept{};
  }
};

// Per candidate set: the best score over it and its subsets, and the
// largest gap best(S') - ub(S') over them; colex rank within its size.
struct SetRecord {
  double best;
  double gap;
};

class Walk {
 public:
  const Data* data;
  int32_t child;
  int32_t maxParents;
  double alpha;
  int32_t numCandidates;     // m = numVars - 1
  const int32_t* candidate;  // candidate position -> column
  Binomials binomial;
  SetRecord** records;  // records[s]: the C(m, s) sets of size s
  uint32_t** cells;     // cells[s]: cell indices of the current set of size s
  uint64_t* seen;       // bitmap of parent configurations, for counting them
  uint32_t seenCells;   // configurations the bitmap covers
  double magnitude;     // bound on every log-gamma value's magnitude
  double logChildLevels;
  double largestBound;  // the rounding bound of the largest family
  Kept kept;
  int64_t scored = 0, skipped = 0;
  Status failure = Status::kOk;  // kAlpha: a score came out NaN; kMemory

  int64_t rankWithout(const int32_t* set, int32_t size, int32_t without) const noexcept {
    int64_t rank = 0;
    for (int32_t i = 0, place = 1; i < size; ++i) {
      if (i == without) continue;
      rank += binomial(set[i], place++);
    }
    return rank;
  }

  // Occupied configurations among the observations, or `atLeast` when the
  // bitmap cannot hold the configurations.
  int64_t occupied(const uint32_t* configs, uint32_t numConfigs, int64_t atLeast) noexcept {
    const int32_t n = data->numObs;
    if (configs == nullptr) return n > 0 ? 1 : 0;
    if (numConfigs > seenCells) return atLeast;
    int64_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
      uint64_t& word = seen[configs[i] / 64];
      const uint64_t bit = uint64_t{1} << (configs[i] % 64);
      count += (word & bit) == 0;
      word |= bit;
    }
    for (int32_t i = 0; i < n; ++i) seen[configs[i] / 64] = 0;
    return count;
  }

  double scoreOf(const uint32_t* configs, uint32_t numConfigs) noexcept {
    const uint32_t childLevels = uint32_t(data->levels[child]);
    FamilyCells family{configs, columnOf(data, child), childLevels};
    ++scored;
    return score::logMargLikOfCells({fillFamilyCells, &family}, data->numObs,
                                    numConfigs * childLevels, childLevels, alpha,
                                    score::Path::kChosen);
  }

  // Visits the set `set` (positions, ascending) of `size` members, whose
  // configurations are `configs` (numConfigs of them; null for the empty
  // set), then its extensions. `score` false: neither it nor any of its
  // extensions can be kept, and only their records are filled in.
  void visit(int32_t* set, int32_t size, const uint32_t* configs, uint32_t numConfigs,
             int64_t occupiedBelow, bool score) noexcept {
    if (failure != Status::kOk) return;
    double bestBelow = -std::numeric_limits<double>::infinity();
    double gapBelow = -std::numeric_limits<double>::infinity();
    for (int32_t y = 0; y < size; ++y) {
      const SetRecord& r = records[size - 1][rankWithout(set, size, y)];
      if (r.best > bestBelow) bestBelow = r.best;
      if (r.gap > gapBelow) gapBelow = r.gap;
    }
    const double jointCells = double(numConfigs) * data->levels[child];
    const bool keepable = score && !(gapBelow >= roundingBound(jointCells, numConfigs, magnitude,
                                                               data->numObs, logChildLevels));
    SetRecord& record = records[size][rankWithout(set, size, -1)];
    int64_t configsSeen = occupiedBelow;
    if (keepable) {
      const double value = scoreOf(configs, numConfigs);
      // Every argument was checked: a NaN is a prior so large that a
      // log-gamma value overflows.
      if (value != value) {
        failure = Status::kAlpha;
        return;
      }
      if (value > bestBelow) {
        int32_t columns[64];
        int32_t* members =
            size <= 64 ? columns : static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size));
        if (members == nullptr) {
          failure = Status::kMemory;
          return;
        }
        for (int32_t i = 0; i < size; ++i) members[i] = candidate[set[i]];
        const bool added = kept.add(value, members, size);
        if (members != columns) std::free(members);
        if (!added) {
          failure = Status::kMemory;
          return;
        }
      }
      configsSeen = occupied(configs, numConfigs, occupiedBelow);
      record.best = value > bestBelow ? value : bestBelow;
      const double gap = record.best - (-double(configsSeen) * logChildLevels);
      record.gap = gap > gapBelow ? gap : gapBelow;
    } else {
      ++skipped;
      record.best = bestBelow;
      record.gap = gapBelow;
    }
    if (size == maxParents) return;
    // Every extension is skipped when the gap beats the largest family's
    // rounding bound.
    const bool scoreExtensions = score && !(record.gap >= largestBound);
    const int32_t least = size == 0 ? numCandidates : set[0];
    // The extension {x} u set, positions ascending, at set - 1.
    int32_t* extended = set - 1;
    for (int32_t x = 0; x < least && failure == Status::kOk; ++x) {
      extended[0] = x;
      const uint32_t xLevels = uint32_t(data->levels[candidate[x]]);
      const uint32_t* xCodes = columnOf(data, candidate[x]);
      uint32_t* next = nullptr;
      if (scoreExtensions) {
        // x is the first (slowest) parent: its code times the configurations
        // of the rest.
        next = cells[size + 1];
        const int32_t n = data->numObs;
        if (configs == nullptr)
          for (int32_t i = 0; i < n; ++i) next[i] = xCodes[i];
        else
          for (int32_t i = 0; i < n; ++i) next[i] = xCodes[i] * numConfigs + configs[i];
      }
      visit(extended, size + 1, next, numConfigs * xLevels, configsSeen, scoreExtensions);
    }
  }
};

}  // namespace

Prepared prepareData(const score::CodeColumn* columns, int32_t numVars, int32_t numObs) noexcept {
  Prepared result{nullptr, Status::kOk, {0.0, score::ColumnFault::kNone, -1, -1}};
  if (columns == nullptr || numVars < 1 || numObs < 0) {
    result.status = Status::kFault;
    result.fault.fault = score::ColumnFault::kArgument;
    return result;
  }
  // Each column alone, through the column entry: its checks and its report.
  for (int32_t v = 0; v < numVars; ++v) {
    const score::ColumnScore check = score::logMargLikColumns(columns + v, 1, numObs, 1.0);
    if (check.fault != score::ColumnFault::kNone && check.fault != score::ColumnFault::kMemory) {
      result.status = Status::kFault;
      result.fault = check;
      result.fault.column = v;
      return result;
    }
  }
  auto* data = static_cast<Data*>(std::malloc(sizeof(Data)));
  if (data == nullptr) {
    result.status = Status::kMemory;
    return result;
  }
  data->numVars = numVars;
  data->numObs = numObs;
  data->levels = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(numVars)));
  data->codes = static_cast<uint32_t*>(
      std::malloc(sizeof(uint32_t) * (std::size_t(numVars) * std::size_t(numObs) + 1)));
  if (data->levels == nullptr || data->codes == nullptr) {
    releaseData(data);
    result.status = Status::kMemory;
    return result;
  }
  for (int32_t v = 0; v < numVars; ++v) {
    data->levels[v] = columns[v].levels;
    uint32_t* column = data->codes + std::size_t(v) * std::size_t(numObs);
    for (int32_t i = 0; i < numObs; ++i) column[i] = uint32_t(hostCode(columns[v], i));
  }
  result.data = data;
  return result;
}

void releaseData(Data* data) noexcept {
  if (data == nullptr) return;
  std::free(data->levels);
  std::free(data->codes);
  std::free(data);
}

namespace {

// The number of sets of at most k of m candidates, saturating at kHuge.
int64_t candidateSets(const Binomials& c, int32_t m, int32_t k) noexcept {
  int64_t total = 0;
  for (int32_t s = 0; s <= k; ++s) {
    total += c(m, s);
    if (total > kHuge) return kHuge;
  }
  return total;
}

// A kept set's score and its place in the search, for sorting.
struct Ranked {
  double score;
  int32_t index;
};

int bestFirst(const void* left, const void* right) noexcept {
  const auto* a = static_cast<const Ranked*>(left);
  const auto* b = static_cast<const Ranked*>(right);
  if (a->score != b->score) return a->score > b->score ? -1 : 1;
  return a->index < b->index ? -1 : a->index > b->index;
}

// Configurations a bitmap of at most this many bits counts (1 MiB).
constexpr uint32_t kSeenBits = uint32_t{1} << 23;

}  // namespace

int64_t searchBytes(const Data* data, int32_t maxParents) noexcept {
  if (data == nullptr || maxParents < 0 || maxParents > data->numVars - 1) return -1;
  Binomials c;
  if (!fillBinomials(c, data->numVars - 1, maxParents)) return std::numeric_limits<int64_t>::max();
  const int64_t sets = candidateSets(c, data->numVars - 1, maxParents);
  std::free(c.values);
  if (sets >= kHuge / 64) return std::numeric_limits<int64_t>::max();
  return sets * int64_t{sizeof(SetRecord)} +
         int64_t{maxParents + 1} * data->numObs * int64_t{sizeof(uint32_t)} + kSeenBits / 8;
}

Search searchParentSets(const Data* data, int32_t child, int32_t maxParents, double alpha,
                        int64_t memoryLimit) noexcept {
  Search result{Status::kOk, ChildSets{0, nullptr, nullptr, nullptr, nullptr, 0, 0}};
  if (data == nullptr || child < 0 || child >= data->numVars || maxParents < 0 ||
      maxParents > data->numVars - 1) {
    result.status = Status::kMaxParents;
    return result;
  }
  const int32_t m = data->numVars - 1;
  // The largest family: the child and its maxParents most numerous
  // candidates' level counts.
  int64_t largestConfigs = 1;
  {
    int32_t* sorted = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(m + 1)));
    if (sorted == nullptr) {
      result.status = Status::kMemory;
      return result;
    }
    int32_t count = 0;
    for (int32_t v = 0; v < data->numVars; ++v)
      if (v != child) sorted[count++] = data->levels[v];
    for (int32_t s = 0; s < maxParents; ++s) {
      int32_t top = s;
      for (int32_t i = s + 1; i < count; ++i) top = sorted[i] > sorted[top] ? i : top;
      const int32_t swap = sorted[s];
      sorted[s] = sorted[top];
      sorted[top] = swap;
      largestConfigs *= sorted[s];
      if (largestConfigs * data->levels[child] > std::numeric_limits<int32_t>::max()) break;
    }
    std::free(sorted);
  }
  const int64_t largestCells = largestConfigs * data->levels[child];
  if (largestCells > std::numeric_limits<int32_t>::max()) {
    result.status = Status::kTableSize;
    return result;
  }
  if (!(alpha > 0.0 && alpha <= std::numeric_limits<double>::max()) ||
      alpha / double(largestCells) == 0.0) {
    result.status = Status::kAlpha;
    return result;
  }
  const int64_t bytes = searchBytes(data, maxParents);
  if (bytes < 0 || bytes > memoryLimit) {
    result.status = Status::kTooLarge;
    return result;
  }

  Walk walk{};
  walk.data = data;
  walk.child = child;
  walk.maxParents = maxParents;
  walk.alpha = alpha;
  walk.numCandidates = m;
  const double smallest = alpha / double(largestCells);
  const double values[] = {score::logGamma(smallest), score::logGamma(alpha),
                           score::logGamma(double(data->numObs) + alpha), 0.13};
  for (double v : values)
    walk.magnitude = std::fabs(v) > walk.magnitude ? std::fabs(v) : walk.magnitude;
  walk.logChildLevels = std::log(double(data->levels[child]));
  walk.largestBound = roundingBound(double(largestCells), double(largestConfigs), walk.magnitude,
                                    data->numObs, walk.logChildLevels);

  int32_t* candidate = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(m + 1)));
  int32_t* setStack =
      static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(maxParents + 1)));
  walk.records =
      static_cast<SetRecord**>(std::calloc(std::size_t(maxParents + 1), sizeof(SetRecord*)));
  walk.cells = static_cast<uint32_t**>(std::calloc(std::size_t(maxParents + 1), sizeof(uint32_t*)));
  walk.seen = static_cast<uint64_t*>(std::calloc(kSeenBits / 64, sizeof(uint64_t)));
  walk.seenCells = kSeenBits;
  bool ready = candidate != nullptr && setStack != nullptr && walk.records != nullptr &&
               walk.cells != nullptr && walk.seen != nullptr &&
               fillBinomials(walk.binomial, m, maxParents);
  for (int32_t s = 0; ready && s <= maxParents; ++s) {
    walk.records[s] =
        static_cast<SetRecord*>(std::malloc(sizeof(SetRecord) * std::size_t(walk.binomial(m, s))));
    walk.cells[s] =
        static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (std::size_t(data->numObs) + 1)));
    ready = walk.records[s] != nullptr && walk.cells[s] != nullptr;
  }
  if (ready) {
    for (int32_t p = 0, v = 0; v < data->numVars; ++v)
      if (v != child) candidate[p++] = v;
    walk.candidate = candidate;
    // The walk writes each extension's first member below the set's, so the
    // current set always ends at the stack's top.
    walk.visit(setStack + maxParents, 0, nullptr, 1, 0, true);
  }
  const Status failure = ready ? walk.failure : Status::kMemory;
  for (int32_t s = 0; walk.records != nullptr && s <= maxParents; ++s) std::free(walk.records[s]);
  for (int32_t s = 0; walk.cells != nullptr && s <= maxParents; ++s) std::free(walk.cells[s]);
  std::free(walk.records);
  std::free(walk.cells);
  std::free(walk.seen);
  std::free(walk.binomial.values);
  std::free(candidate);
  std::free(setStack);
  if (failure != Status::kOk) {
    walk.kept.release();
    result.status = failure;
    return result;
  }

  // Best first; equal scores in the order of the search.
  Kept& k = walk.kept;
  auto* order = static_cast<Ranked*>(std::malloc(sizeof(Ranked) * std::size_t(k.count + 1)));
  ChildSets sets{k.count, nullptr, nullptr, nullptr, nullptr, walk.scored, walk.skipped};
  sets.scores = static_cast<double*>(std::malloc(sizeof(double) * std::size_t(k.count + 1)));
  sets.sizes = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(k.count + 1)));
  sets.offsets = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * std::size_t(k.count + 1)));
  sets.parents =
      static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(k.parentCount + 1)));
  if (order == nullptr || sets.scores == nullptr || sets.sizes == nullptr ||
      sets.offsets == nullptr || sets.parents == nullptr) {
    std::free(order);
    releaseSets(sets);
    k.release();
    result.status = Status::kMemory;
    return result;
  }
  for (int32_t i = 0; i < k.count; ++i) order[i] = Ranked{k.scores[i], i};
  std::qsort(order, std::size_t(k.count), sizeof(Ranked), bestFirst);
  int64_t at = 0;
  for (int32_t i = 0; i < k.count; ++i) {
    const int32_t from = order[i].index;
    sets.scores[i] = k.scores[from];
    sets.sizes[i] = k.sizes[from];
    sets.offsets[i] = at;
    for (int32_t p = 0; p < k.sizes[from]; ++p) sets.parents[at++] = k.parents[k.offsets[from] + p];
  }
  std::free(order);
  k.release();
  result.sets = sets;
  return result;
}

void releaseSets(ChildSets& sets) noexcept {
  std::free(sets.scores);
  std::free(sets.sizes);
  std::free(sets.offsets);
  std::free(sets.parents);
  sets = ChildSets{0, nullptr, nullptr, nullptr, nullptr, 0, 0};
}

}  // namespace tarnlow::parents
