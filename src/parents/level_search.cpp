// The parent-set search: every set of at most maxParents + 1 columns is
// counted once, and its table serves each family it holds (one per choice
// of the child); a bound skips families that the subset rule cannot keep.
//
// Roadmap:
//   1. startCache: the limits (maxParents, the largest table, alpha, memory)
//      and, per child and parent-set size below maxParents, one record per
//      candidate set (what the next level reads); kept families go to lists;
//   2. searchLevel(s): each work item is a set S of s - 1 columns; its cell
//      indices are computed once (its least member's column added to the
//      indices of the rest, which the items that follow share), then
//      extended by one column x below S's least member to count the table
//      of V = {x} u S (so every set of s columns is counted once, by one
//      item). For each child c in V, the family c | V \ {c} takes the best
//      score and the largest gap over its proper subsets from the records
//      of level s - 1, is skipped when the gap shows it cannot be kept, and
//      is otherwise scored from V's table, read as if its axes were moved
//      so that c is last, through the score's own summation (accurate
//      by default): the bits of the column entry's kBdeAccurate (or, as
//      the plain twin, findLogMargLik's) for that family. Tables are counted from the rows, in
//      batches; from row bitmaps of the item's configurations; or, for sets
//      of four, from bitmaps of the rows sorted by the item's last two
//      columns (SortedRows,
//      sorted_rows.hpp), whichever costs least;
//   3. childSets: the kept sets of a child, best first.
//
// The bound. Write the score of child c given parents W as the sum over W's
// occupied configurations j of log P_j, P_j the Dirichlet-multinomial
// probability of the child's values among the m_j observations of j:
//   P_j = prod over i < m_j of (a + n_j(k_i, i)) / (b + i),
// with a = alpha / K, b = alpha / J = r_c a (r_c the child's level count) and
// n_j(k, i) the observations of value k among the first i. The factor of
// each value's first observation is a / (b + i) <= a / b = 1 / r_c, and every
// other factor is at most 1 (n_j(k, i) <= i and a <= b), so
//   log P_j <= -d_j log r_c,   d_j the child's distinct values in j,
// and score(W) <= -d(W) log r_c, d(W) the occupied cells of W's joint table.
// A superset W of S splits each configuration of S, and every value seen in
// one is seen in at least one of its parts, so d(W) >= d(S) and
//   score(W) <= ub(S) = -d(S) log r_c   for every W containing S.
// If some U within S stores best(S) >= ub(S) + E(W), E(W) a bound on the
// rounding error of W's stored score (roundingBound), then W stores at most
// U's score and is not kept: it need not be scored. gap(S), the largest
// best(S') - ub(S') over the sets S' within S, carries the test to every
// superset at once. With another score (useScore), its own bound and
// rounding error take their place (score_bounds.hpp).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "parents/cache.hpp"
#include "parents/parent_sets.hpp"
#include "parents/score_bounds.hpp"
#include "score/log_marg_lik.hpp"

namespace tarnlow::parents {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr score::Evaluation kAccurate = score::Evaluation::kAccurate;

// The rounding error of a stored score of K joint and J marginal cells,
// bounded without its counts: the stored score is within
// (K + J + 8) 2^-52 T of the exact one (the defined order's bound), T the
// sum of the magnitudes of its 2 (K + J) log-gamma values, each at most
// `magnitude`; 1e-10 T more covers the other regimes' stated bounds, and
// the last term the roundings of a and b, which make a / b differ from
// 1 / r_c by a few units in the last place in each of at most numObs
// configurations.
double roundingBound(double jointCells, double marginalCells, double magnitude, int32_t numObs,
                     double logChildLevels) noexcept {
  const double cells = jointCells + marginalCells;
  const double terms = 2.0 * cells * magnitude;
  return (cells + 8.0) * 0x1p-52 * terms + 1e-10 * terms +
         double(numObs) * (logChildLevels > 1.0 ? logChildLevels : 1.0) * 0x1p-48;
}

// Family cell indices straight from the columns, for tables too large to
// count: the parents' configuration (ascending columns, the first slowest)
// times the child's level count plus the child's code.
struct FamilyCells {
  const Data* data;
  const int32_t* family;  // parents ascending, then the child
  int32_t numVars;
};

uint32_t fillFamilyCells(const void* context, int32_t first, int32_t count,
                         uint32_t* indices) noexcept {
  const auto* f = static_cast<const FamilyCells*>(context);
  for (int32_t i = 0; i < count; ++i) indices[i] = 0;
  for (int32_t v = 0; v < f->numVars; ++v) {
    const uint32_t levels = uint32_t(f->data->levels[f->family[v]]);
    const uint32_t* codes = columnOf(f->data, f->family[v]) + first;
    for (int32_t i = 0; i < count; ++i) indices[i] = indices[i] * levels + codes[i];
  }
  return 0;
}

class LevelSearch {
 public:
  LevelSearch(Cache* cache, int32_t level, Worker& scratch) noexcept
      : c_(cache), d_(cache->data), level_(level), scratch_(scratch) {}

  // The sets {x} u S for every x below S's least member; the call searches
  // the items before `last`.
  Status item(int64_t rank, int64_t last) noexcept {
    const int32_t size = level_ - 1;
    // members[0] is x, members[1 ... size] is S; searchLevel takes levels
    // up to 65.
    int32_t members[65];
    unrank(c_, rank, size, members + 1);
    members_ = members + 1;
    size_ = size;
    uint32_t configs = 1;
    bool bitmaps =
        scratch_.configRows != nullptr && !c_->rowsOnly && allowed(Strategy::kConfigBitmaps);
    for (int32_t v = 1; v <= size; ++v) {
      configs *= uint32_t(d_->levels[members[v]]);
      // Building them costs a word per row bitmap and configuration: more
      // configurations than a set's count from the rows could use.
      bitmaps = bitmaps && d_->bitmapAt[members[v]] >= 0 && configs <= kConfigBitmaps &&
                (forcedTo(Strategy::kConfigBitmaps) || configs <= 64 * c_->wordsPerRow);
    }
    scratch_.indexed = false;
    scratch_.bySorted = sortRows(last - rank);
    bitmaps = bitmaps && !scratch_.bySorted;
    scratch_.bitmaps = bitmaps;
    if (bitmaps) configBitmaps(configs);
    const int32_t least = size == 0 ? d_->numVars : members[1];
    for (int32_t x = 0; x < least;) {
      // A batch: the next sets whose tables are counted from the rows, as
      // many as fit, counted together; then every set up to the last of them.
      int32_t batched[kBatchColumns];
      uint32_t at[kBatchColumns];
      int32_t numBatched = 0;
      uint32_t used = 0;
      const int32_t from = x;
      for (; x < least && numBatched < kBatchColumns; ++x) {
        members[0] = x;
        const uint32_t cells = uint32_t(d_->levels[x]) * configs;
        FamilyBounds bounds;
        if (strategyFor(x, cells) != Strategy::kBatch || !boundsOf(members, level_, cells, bounds))
          continue;
        if (used + cells > c_->batchCells) break;
        batched[numBatched] = x;
        at[numBatched++] = used;
        used += cells;
      }
      if (numBatched > 0) countBatch(batched, at, numBatched, configs, used);
      for (int32_t y = from, k = 0; y < x; ++y) {
        members[0] = y;
        const bool inBatch = k < numBatched && batched[k] == y;
        const Status status =
            familiesOf(members, level_, configs, inBatch ? scratch_.batch + at[k++] : nullptr);
        if (status != Status::kOk) return status;
      }
    }
    return Status::kOk;
  }

 private:
  // The way V = {first} u the item, of `cells` cells, is counted: the one
  // place that weighs the ways' costs (bySorted, byBitmaps: intersections
  // of bitmap words against a pass over the rows at wordsPerRow words a
  // row), or the way a test forces where it can count V at all.
  Strategy strategyFor(int32_t first, uint32_t cells) const noexcept {
    if (cells > c_->tableCells || forcedTo(Strategy::kCells)) return Strategy::kCells;
    if (bySorted(first)) return Strategy::kSortedRows;
    if (byBitmaps(first)) return Strategy::kConfigBitmaps;
    if (d_->narrowCodes != nullptr && cells <= kBatchTableCells && allowed(Strategy::kBatch))
      return Strategy::kBatch;
    return Strategy::kRows;
  }
  bool allowed(Strategy way) const noexcept {
    return c_->forced == Strategy::kChosen || c_->forced == way;
  }
  bool forcedTo(Strategy way) const noexcept { return c_->forced == way; }
  bool screens() const noexcept {  // accurate BDeu, unless a test turned it off
    return c_->screen && c_->other.kind == BoundKind::kBdeu && c_->evaluation == kAccurate;
  }

  // Per family of V (one per member as the child): its rank among the
  // child's records, the best score and largest gap over its proper subsets,
  // the rounding bound of its stored score, and whether the bound leaves it
  // to be scored.
  struct FamilyBounds {
    bool keepable[65];
    int64_t ranks[65];
    double bestBelow[65], gapBelow[65], rounding[65];
  };

  // Fills `b` for V = members[0 ... size - 1] (ascending) with a table of
  // `cells` cells; true when any family of V is to be scored.
  bool boundsOf(const int32_t* members, int32_t size, uint32_t cells,
                FamilyBounds& b) const noexcept {
    bool* keepable = b.keepable;
    int64_t* ranks = b.ranks;
    double* bestBelow = b.bestBelow;
    double* gapBelow = b.gapBelow;
    bool anyKeepable = false;
    for (int32_t j = 0; j < size; ++j) {
      const int32_t child = members[j];
      keepable[j] = false;
      if (child < c_->firstChild || child >= c_->lastChild) continue;
      // The family's parents are V without the child.
      int32_t parents[64];
      for (int32_t i = 0, p = 0; i < size; ++i)
        if (i != j) parents[p++] = members[i];
      ranks[j] = rankOf(c_, parents, size - 1, child, -1);
      bestBelow[j] = -kInfinity;
      gapBelow[j] = -kInfinity;
      if (size > 1) {
        const Record* below = recordsOf(c_, child, size - 2);
        for (int32_t y = 0; y < size - 1; ++y) {
          const Record& r = below[rankOf(c_, parents, size - 1, child, y)];
          if (r.best > bestBelow[j]) bestBelow[j] = r.best;
          if (r.gap > gapBelow[j]) gapBelow[j] = r.gap;
        }
      }
      const double childLevels = d_->levels[child];
      const double rounding = c_->other.kind == BoundKind::kBdeu
                                  ? roundingBound(double(cells), double(cells) / childLevels,
                                                  c_->magnitude, d_->numObs, std::log(childLevels))
                                  : roundingOf(c_->other, cells, uint32_t(childLevels), d_->numObs);
      b.rounding[j] = rounding;
      keepable[j] = !(gapBelow[j] >= rounding);
      anyKeepable = anyKeepable || keepable[j];
    }
    return anyKeepable;
  }

  // Whether the item (of three columns) counts its sets from the rows
  // sorted by its last two columns, sorting them when the worker holds
  // another order; then its inner column's counts in each configuration.
  // A sort costs about two words a row for each column before the last
  // two; it pays where the sets of the items that share them, among the
  // next `ahead` (this one the first), cost more from the rows, at
  // wordsPerRow words a row each.
  bool sortRows(int64_t ahead) noexcept {
    SortedRows& r = scratch_.sorted;
    if (r.bitmaps == nullptr || c_->rowsOnly || size_ != 3 || !allowed(Strategy::kSortedRows))
      return false;
    const int32_t first = members_[0], a = members_[1], b = members_[2];
    const uint64_t groups = uint64_t(d_->levels[a]) * uint64_t(d_->levels[b]);
    if (groups > kSortedGroups || d_->bitmapAt[first] < 0) return false;
    if (r.by[0] != a || r.by[1] != b) {
      // In rank order the items that share a and b follow each other, their
      // first member first, first + 1, ..., a - 1, with that many sets each.
      const int64_t sharing = ahead < int64_t(a - first) ? ahead : int64_t(a - first);
      const int64_t sets = sharing * first + sharing * (sharing - 1) / 2;
      if (!forcedTo(Strategy::kSortedRows) && sets * int64_t(c_->wordsPerRow) < 2 * int64_t(a))
        return false;
      sortRowsBy(d_, r, a, b, c_->levelBits);
    }
    // The rows of each level of the inner column in each configuration.
    const uint32_t inner = innerLevels();
    for (uint32_t l = 0; l < inner; ++l)
      c_->groupCounts(innerRows(l), innerRows(l), 1, r.starts, r.groups, std::size_t(r.words),
                      r.innerCounts + std::size_t(l) * r.groups);
    return true;
  }

  // The levels of the item's inner column, its first; the sorted rows of
  // level l of it.
  uint32_t innerLevels() const noexcept { return uint32_t(d_->levels[members_[0]]); }
  const uint64_t* innerRows(uint32_t l) const noexcept {
    const SortedRows& r = scratch_.sorted;
    return r.bitmaps + r.at[members_[0]] + std::size_t(l) * std::size_t(r.words);
  }

  // V = {first} u the item is counted from the sorted rows: their
  // intersections cost less than a pass over the rows.
  bool bySorted(int32_t first) const noexcept {
    if (!scratch_.bySorted || scratch_.sorted.at[first] < 0) return false;
    const SortedRows& r = scratch_.sorted;
    const uint64_t cost =
        uint64_t(innerLevels()) *
        (uint64_t(d_->levels[first] - 1) * uint64_t(r.words) + uint64_t(r.groups) * kGroupWords);
    return forcedTo(Strategy::kSortedRows) || cost <= c_->wordsPerRow * uint64_t(d_->numObs);
  }

  // V's table from the sorted rows: in each configuration g of the item's
  // last two columns, the rows of each level of its inner column at each
  // level of `first`, the last level by difference. V's cells are first's
  // code, then the inner column's, then g.
  void countBySorted(int32_t first) noexcept {
    const SortedRows& r = scratch_.sorted;
    uint32_t* table = scratch_.table;
    const uint32_t levels = uint32_t(d_->levels[first]);
    const uint32_t inner = innerLevels();
    const uint64_t* levelRows = r.bitmaps + r.at[first];
    const uint32_t known = levels - 1;  // levels counted, the last by difference
    uint32_t* counts = r.groupCounts;
    for (uint32_t l = 0; l < inner; ++l) {
      c_->groupCounts(innerRows(l), levelRows, known, r.starts, r.groups, std::size_t(r.words),
                      counts);
      for (uint32_t g = 0; g < r.groups; ++g) {
        uint32_t left = r.innerCounts[std::size_t(l) * r.groups + g];
        for (uint32_t k = 0; k < known; ++k) {
          const uint32_t count = counts[std::size_t(g) * known + k];
          table[(std::size_t(k) * inner + l) * r.groups + g] = count;
          left -= count;
        }
        table[(std::size_t(known) * inner + l) * r.groups + g] = left;
      }
    }
  }

  // V's table is counted from the bitmaps of the item and of `first`: their
  // intersections cost less than a pass over the rows.
  bool byBitmaps(int32_t first) const noexcept {
    return scratch_.bitmaps && d_->bitmapAt[first] >= 0 &&
           (forcedTo(Strategy::kConfigBitmaps) || uint64_t(scratch_.numOccupied) *
                                                          uint64_t(d_->levels[first] - 1) *
                                                          uint64_t(d_->words) <=
                                                      c_->wordsPerRow * uint64_t(d_->numObs));
  }

  // The families of V = members[0 ... size - 1] (ascending), whose first
  // member's code times `rest` plus the item's configuration indexes V's
  // table; `batched` is that table when a batch has counted it already.
  Status familiesOf(const int32_t* members, int32_t size, uint32_t rest,
                    const uint32_t* batched) noexcept {
    const uint32_t cells = uint32_t(d_->levels[members[0]]) * rest;
    FamilyBounds b;
    const bool* keepable = b.keepable;
    const int64_t* ranks = b.ranks;
    const double* bestBelow = b.bestBelow;
    const double* gapBelow = b.gapBelow;
    const double* rounding = b.rounding;
    const bool anyKeepable = boundsOf(members, size, cells, b);
    const int32_t first = members[0];
    // A set the batch could count is in one whenever it is to be counted.
    Strategy way = batched != nullptr ? Strategy::kBatch : strategyFor(first, cells);
    const bool counted = anyKeepable && way != Strategy::kCells;
    const uint32_t* table = batched != nullptr ? batched : scratch_.table;
    if (counted && batched == nullptr) {
      if (way == Strategy::kSortedRows) {
        countBySorted(first);
      } else if (way == Strategy::kConfigBitmaps) {
        countByBitmaps(first, rest, cells);
      } else {
        way = Strategy::kRows;
        count(first, rest, cells);
      }
    }
    if (counted) ++scratch_.counted[static_cast<int32_t>(way)];
    // The occupied cells and the largest count are the same for every family
    // of V: its cells in another order.
    int64_t occupiedCells = 0;
    uint32_t largest = 0;
    if (counted) {
      for (uint32_t k = 0; k < cells; ++k) {
        largest = table[k] > largest ? table[k] : largest;
        occupiedCells += table[k] != 0;
      }
      if (size <= c_->maxParents)
        c_->largestCounts[size][rankOf(c_, members, size, d_->numVars, -1)] = largest;
    }
    // Families of maxParents parents leave no record: no level reads them.
    const bool recorded = size - 1 < c_->maxParents;
    for (int32_t j = 0; j < size; ++j) {
      if (members[j] < c_->firstChild || members[j] >= c_->lastChild) continue;
      Record* record = recorded ? &recordsOf(c_, members[j], size - 1)[ranks[j]] : nullptr;
      if (!keepable[j]) {
        ++scratch_.skipped[members[j]];
        if (recorded) *record = Record{bestBelow[j], gapBelow[j]};
        continue;
      }
      // Occupied cells of the family's table (0 gives the weaker, still sound,
      // bound 0 where it is not counted).
      const int64_t occupied = counted ? occupiedCells : 0;
      if (!counted) ++scratch_.counted[static_cast<int32_t>(Strategy::kCells)];
      // A family the defined order puts below its best subset by twice the
      // rounding bound is not kept by the accurate sum either: the same records.
      bool ruledOut = false;
      if (counted && screens() && bestBelow[j] > -kInfinity) {
        const double defined = scoreFromTable(table, members, size, j, cells, largest,
                                              score::Evaluation::kDefinedOrder);
        ruledOut = defined + 2.0 * rounding[j] < bestBelow[j];
        scratch_.screenedOut += ruledOut ? 1 : 0;
      }
      const double score =
          ruledOut  ? bestBelow[j]
          : counted ? scoreFromTable(table, members, size, j, cells, largest, c_->evaluation)
                    : scoreFromCells(members, size, j, cells);
      // Every argument was checked: a NaN is a heap failure on the large
      // tables' path, or an evaluation that overflows.
      if (score != score) return heapFailed_ ? Status::kMemory : Status::kAlpha;
      const bool kept = score > bestBelow[j];
      if (kept && !keepFound(scratch_, members[j], KeptSet{score, ranks[j], size - 1}))
        return Status::kMemory;
      if (!recorded) continue;
      const double best = kept ? score : bestBelow[j];
      const double gap = gapOf(c_->other, best, occupied, cells, uint32_t(d_->levels[members[j]]));
      *record = Record{best, gap > gapBelow[j] ? gap : gapBelow[j]};
    }
    return Status::kOk;
  }

  // The item's cell indices, on first need: its members' codes, the first
  // slowest, that is the first member's code times the configurations of
  // the rest, plus the rest's index (restIndices).
  const uint32_t* itemIndices() noexcept {
    if (scratch_.indexed) return scratch_.configs;
    const int32_t n = d_->numObs;
    uint32_t* configs = scratch_.configs;
    if (size_ == 0) {
      for (int32_t i = 0; i < n; ++i) configs[i] = 0;
    } else {
      const uint32_t* codes = columnOf(d_, members_[0]);
      const uint32_t* rest = restIndices();
      if (rest == nullptr) {
        for (int32_t i = 0; i < n; ++i) configs[i] = codes[i];
      } else {
        uint32_t restCells = 1;  // the configurations of the rest
        for (int32_t v = 1; v < size_; ++v) restCells *= uint32_t(d_->levels[members_[v]]);
        for (int32_t i = 0; i < n; ++i) configs[i] = codes[i] * restCells + rest[i];
      }
    }
    scratch_.indexed = true;
    return configs;
  }

  // The cell indices of the item's members after its first (null when it
  // has no other), as the worker keeps them from an earlier item or
  // computed afresh.
  const uint32_t* restIndices() noexcept {
    const int32_t restSize = size_ - 1;
    if (restSize < 1) return nullptr;
    uint32_t* rest = scratch_.restConfigs;
    bool kept = scratch_.restSize == restSize;
    for (int32_t v = 0; kept && v < restSize; ++v)
      kept = scratch_.restMembers[v] == members_[v + 1];
    if (kept) return rest;
    const int32_t n = d_->numObs;
    for (int32_t i = 0; i < n; ++i) rest[i] = 0;
    for (int32_t v = 1; v < size_; ++v) {
      const uint32_t levels = uint32_t(d_->levels[members_[v]]);
      const uint32_t* codes = columnOf(d_, members_[v]);
      for (int32_t i = 0; i < n; ++i) rest[i] = rest[i] * levels + codes[i];
      scratch_.restMembers[v - 1] = members_[v];
    }
    scratch_.restSize = restSize;
    return rest;
  }

  // Row bitmaps of the item's configurations, from its members' level
  // bitmaps: from the last member to the first, each configuration of the
  // members so far split by the next member's levels (that member slowest).
  void configBitmaps(uint32_t configs) noexcept {
    const int32_t words = d_->words;
    uint64_t* rows = size_ % 2 == 0 ? scratch_.configRows : scratch_.spareRows;
    uint64_t* other = size_ % 2 == 0 ? scratch_.spareRows : scratch_.configRows;
    for (int32_t w = 0; w < words; ++w) rows[w] = ~uint64_t{0};
    if (d_->numObs % 64 != 0) rows[words - 1] = (uint64_t{1} << (d_->numObs % 64)) - 1;
    uint32_t known = 1;
    for (int32_t v = size_ - 1; v >= 0; --v) {
      const uint32_t levels = uint32_t(d_->levels[members_[v]]);
      const uint64_t* levelRows = d_->bitmaps + d_->bitmapAt[members_[v]];
      for (uint32_t l = 0; l < levels; ++l)
        for (uint32_t c = 0; c < known; ++c) {
          const uint64_t* a = levelRows + std::size_t(l) * std::size_t(words);
          const uint64_t* b = rows + std::size_t(c) * std::size_t(words);
          uint64_t* to = other + (std::size_t(l) * known + c) * std::size_t(words);
          for (int32_t w = 0; w < words; ++w) to[w] = a[w] & b[w];
        }
      known *= levels;
      uint64_t* swap = rows;
      rows = other;
      other = swap;
    }
    scratch_.numOccupied = 0;
    for (uint32_t c = 0; c < configs; ++c) {
      // A bitmap's rows are the rows in both it and itself.
      const uint64_t* these = rows + std::size_t(c) * std::size_t(words);
      uint32_t count;
      c_->rowsInEach(these, these, 1, words, std::size_t(words), &count);
      scratch_.configCounts[c] = count;
      if (count != 0) scratch_.occupiedConfigs[scratch_.numOccupied++] = c;
    }
  }

  // V's table from the bitmaps: the rows of each occupied configuration of
  // the item at each level of the first member, the last level by
  // difference.
  void countByBitmaps(int32_t first, uint32_t rest, uint32_t cells) noexcept {
    uint32_t* table = scratch_.table;
    std::memset(table, 0, sizeof(uint32_t) * std::size_t(cells));
    const int32_t words = d_->words;
    const uint32_t levels = uint32_t(d_->levels[first]);
    const uint64_t* levelRows = d_->bitmaps + d_->bitmapAt[first];
    for (uint32_t k = 0; k < scratch_.numOccupied; ++k) {
      const uint32_t c = scratch_.occupiedConfigs[k];
      const uint64_t* rows = scratch_.configRows + std::size_t(c) * std::size_t(words);
      uint32_t counts[kBitmapLevels];
      c_->rowsInEach(rows, levelRows, levels - 1, words, std::size_t(words), counts);
      uint32_t left = scratch_.configCounts[c];
      for (uint32_t l = 0; l + 1 < levels; ++l) {
        table[l * rest + c] = counts[l];
        left -= counts[l];
      }
      table[(levels - 1) * rest + c] = left;
    }
  }

  // V's table: cell = code of its first member * rest + the item's index.
  // The indices a chunk at a time (a pass that vectorises), then the
  // increments, spread over four copies of a small table so that a cell
  // that repeats does not wait for its own last increment.
  void count(int32_t first, uint32_t rest, uint32_t cells) noexcept {
    uint32_t* table = scratch_.table;
    const uint32_t* codes = columnOf(d_, first);
    const uint32_t* configs = itemIndices();
    const int32_t n = d_->numObs;
    const bool copied = cells <= kCopiedTableCells;
    std::memset(table, 0, sizeof(uint32_t) * (copied ? 4 : 1) * std::size_t(cells));
    constexpr int32_t kChunk = 512;
    uint32_t indices[kChunk];
    for (int32_t at = 0; at < n; at += kChunk) {
      const int32_t chunk = n - at < kChunk ? n - at : kChunk;
      for (int32_t i = 0; i < chunk; ++i) indices[i] = codes[at + i] * rest + configs[at + i];
      int32_t i = 0;
      if (copied)
        for (; i + 4 <= chunk; i += 4) {
          ++table[indices[i]];
          ++table[cells + indices[i + 1]];
          ++table[2 * std::size_t(cells) + indices[i + 2]];
          ++table[3 * std::size_t(cells) + indices[i + 3]];
        }
      for (; i < chunk; ++i) ++table[indices[i]];
    }
    if (copied)
      for (uint32_t k = 0; k < cells; ++k)
        table[k] += table[cells + k] + table[2 * std::size_t(cells) + k] +
                    table[3 * std::size_t(cells) + k];
  }

  // The increments of `chunk` rows to kTables tables, a row's to each table
  // in turn.
  template <int32_t kTables, int32_t kGroup, int32_t kChunk>
  static void incrementRows(uint32_t* batch, const uint32_t (&indices)[kGroup][kChunk],
                            int32_t chunk) noexcept {
    static_assert(kTables <= kGroup, "a group's tables");
    for (int32_t i = 0; i < chunk; ++i)
      for (int32_t k = 0; k < kTables; ++k) ++batch[indices[k][i]];
  }

  // The tables of the sets {x} u S, x = batched[0 ... numBatched - 1], at
  // batch + at[k]. Up to three neighbours in the batch go together where
  // their joint table is small (kJointRowsPerCell). A chunk of rows at a
  // time, kGroup tables at a time: their cell indices (a pass that
  // vectorises), then the increments of a row to the kGroup tables in turn,
  // so that a cell that repeats from row to row does not wait for its own
  // last increment.
  void countBatch(const int32_t* batched, const uint32_t* at, int32_t numBatched, uint32_t rest,
                  uint32_t used) noexcept {
    constexpr int32_t kGroup = 8;
    constexpr int32_t kChunk = 256;
    const int32_t n = d_->numObs;
    // The tables counted: each from the codes of its members, the first
    // slowest, times rest, at batch + offset: one set's table, or the table
    // of two or three neighbours in the batch together.
    struct Counted {
      const uint8_t* codes[3];
      uint16_t levels[3];
      int32_t members;
      uint32_t offset;
      int32_t k;  // the batch's set (the first of several)
    };
    Counted counted[kBatchColumns];
    int32_t numCounted = 0;
    uint32_t jointUsed = 0;
    for (int32_t k = 0; k < numBatched;) {
      Counted c{};
      c.k = k;
      c.members = 1;
      uint32_t cells = rest;
      for (int32_t m = 0; m < 3 && k + m < numBatched; ++m) {
        const uint32_t more = cells * uint32_t(d_->levels[batched[k + m]]);
        if (m > 0 &&
            !(more <= kBatchTableCells && uint64_t(more) * kJointRowsPerCell <= uint64_t(n) &&
              jointUsed + more <= c_->jointCells))
          break;
        c.codes[m] = d_->narrowCodes + std::size_t(batched[k + m]) * std::size_t(n);
        c.levels[m] = uint16_t(d_->levels[batched[k + m]]);
        c.members = m + 1;
        cells = more;
      }
      if (c.members == 1) {
        c.offset = at[k];
      } else {
        c.offset = c_->batchCells + jointUsed;
        jointUsed += cells;
      }
      counted[numCounted++] = c;
      k += c.members;
    }
    uint32_t* batch = scratch_.batch;
    std::memset(batch, 0, sizeof(uint32_t) * std::size_t(used));
    std::memset(batch + c_->batchCells, 0, sizeof(uint32_t) * std::size_t(jointUsed));
    const uint32_t* configs = itemIndices();
    uint32_t indices[kGroup][kChunk];
    for (int32_t first = 0; first < n; first += kChunk) {
      const int32_t chunk = n - first < kChunk ? n - first : kChunk;
      const uint32_t* config = configs + first;
      for (int32_t g = 0; g < numCounted; g += kGroup) {
        const int32_t group = numCounted - g < kGroup ? numCounted - g : kGroup;
        for (int32_t k = 0; k < group; ++k) {
          const Counted& c = counted[g + k];
          const uint8_t* codes = c.codes[0] + first;
          uint32_t* to = indices[k];
          // The members' code * rest < the table's cells <= 2^16: 16-bit
          // products.
          if (c.members == 1) {
            for (int32_t i = 0; i < chunk; ++i)
              to[i] = c.offset + config[i] + uint16_t(uint16_t(codes[i]) * uint16_t(rest));
          } else if (c.members == 2) {
            const uint8_t* second = c.codes[1] + first;
            for (int32_t i = 0; i < chunk; ++i)
              to[i] =
                  c.offset + config[i] +
                  uint16_t(uint16_t(uint16_t(codes[i]) * c.levels[1] + second[i]) * uint16_t(rest));
          } else {
            const uint8_t* second = c.codes[1] + first;
            const uint8_t* third = c.codes[2] + first;
            for (int32_t i = 0; i < chunk; ++i)
              to[i] = c.offset + config[i] +
                      uint16_t(uint16_t(uint16_t(uint16_t(codes[i]) * c.levels[1] + second[i]) *
                                            c.levels[2] +
                                        third[i]) *
                               uint16_t(rest));
          }
        }
        switch (group) {
          case 1:
            incrementRows<1>(batch, indices, chunk);
            break;
          case 2:
            incrementRows<2>(batch, indices, chunk);
            break;
          case 3:
            incrementRows<3>(batch, indices, chunk);
            break;
          case 4:
            incrementRows<4>(batch, indices, chunk);
            break;
          case 5:
            incrementRows<5>(batch, indices, chunk);
            break;
          case 6:
            incrementRows<6>(batch, indices, chunk);
            break;
          case 7:
            incrementRows<7>(batch, indices, chunk);
            break;
          default:
            incrementRows<8>(batch, indices, chunk);
            break;
        }
      }
    }
    // Each joint table summed over all its members but one, for each one.
    for (int32_t u = 0; u < numCounted; ++u) {
      const Counted& c = counted[u];
      if (c.members == 1) continue;
      const uint32_t la = c.levels[0], lb = c.levels[1];
      const uint32_t lc = c.members == 3 ? c.levels[2] : 1;
      const uint32_t* joint = batch + c.offset;
      uint32_t* tableA = batch + at[c.k];
      uint32_t* tableB = batch + at[c.k + 1];
      uint32_t* tableC = c.members == 3 ? batch + at[c.k + 2] : nullptr;
      for (uint32_t a = 0; a < la; ++a)
        for (uint32_t b = 0; b < lb; ++b)
          for (uint32_t e = 0; e < lc; ++e) {
            const uint32_t* from = joint + ((std::size_t(a) * lb + b) * lc + e) * rest;
            uint32_t* toA = tableA + std::size_t(a) * rest;
            uint32_t* toB = tableB + std::size_t(b) * rest;
            for (uint32_t r = 0; r < rest; ++r) {
              toA[r] += from[r];
              toB[r] += from[r];
            }
            if (tableC != nullptr) {
              uint32_t* toC = tableC + std::size_t(e) * rest;
              for (uint32_t r = 0; r < rest; ++r) toC[r] += from[r];
            }
          }
    }
  }

  // The family of members[j] given the others, from V's table: the score's
  // summation over the counts (the cache's evaluation), the child's axis
  // read as if moved last (or moved, where the terms are not plain).
  double scoreFromTable(const uint32_t* table, const int32_t* members, int32_t size, int32_t j,
                        uint32_t cells, uint32_t largest, score::Evaluation evaluation) noexcept {
    const uint32_t childLevels = uint32_t(d_->levels[members[j]]);
    uint32_t inner = 1;  // cells of the members after the child
    for (int32_t i = j + 1; i < size; ++i) inner *= uint32_t(d_->levels[members[i]]);
    const bool bdeu = c_->other.kind == BoundKind::kBdeu;
    if (bdeu && score::takesGivenTerms(cells, childLevels, c_->alpha, evaluation)) {
      // The largest count of the parents' configurations, as their own
      // table counted it or summed here: the terms are filled that far.
      uint32_t largestBlock =
          size > 1 ? c_->largestCounts[size - 1][rankOf(c_, members, size, d_->numVars, j)]
                   : uint32_t(d_->numObs);
      const uint32_t outer = largestBlock == kUnknown ? cells / (childLevels * inner) : 0;
      if (outer > 0) largestBlock = 0;
      uint32_t* sums = scratch_.moved;
      for (uint32_t h = 0; h < outer; ++h) {
        const uint32_t* from = table + std::size_t(h) * childLevels * inner;
        for (uint32_t lo = 0; lo < inner; ++lo) sums[lo] = from[lo];
        for (uint32_t k = 1; k < childLevels; ++k)
          for (uint32_t lo = 0; lo < inner; ++lo) sums[lo] += from[std::size_t(k) * inner + lo];
        for (uint32_t lo = 0; lo < inner; ++lo)
          largestBlock = sums[lo] > largestBlock ? sums[lo] : largestBlock;
      }
      const double* joint = scratch_.terms.upTo(cells, largest, c_->alpha);
      const double* marginal =
          joint == nullptr ? nullptr
                           : scratch_.terms.upTo(cells / childLevels, largestBlock, c_->alpha);
      // The child's axis read in place, as if moved last.
      if (marginal != nullptr)
        return score::logMargLikOfMovedCounts(table, d_->numObs, cells, childLevels, inner,
                                              c_->alpha, joint, marginal, evaluation);
    }
    const uint32_t* counts = table;
    if (j != size - 1) {
      uint32_t* moved = scratch_.moved;
      const uint32_t outer = cells / (childLevels * inner);
      for (uint32_t h = 0; h < outer; ++h)
        for (uint32_t k = 0; k < childLevels; ++k) {
          const uint32_t* from = counts + (std::size_t(h) * childLevels + k) * inner;
          uint32_t* to = moved + std::size_t(h) * inner * childLevels + k;
          for (uint32_t lo = 0; lo < inner; ++lo) to[std::size_t(lo) * childLevels] = from[lo];
        }
      counts = moved;
    }
    if (!bdeu)
      return score::localScoreOfCounts(counts, d_->numObs, cells, childLevels, c_->other.spec);
    return score::logMargLikOfCounts(counts, d_->numObs, cells, childLevels, c_->alpha, evaluation);
  }

  // A family too large for a table: its cell indices, as findLogMargLik
  // takes them. Its occupied cells are not counted (0 gives the weaker,
  // still sound, bound 0).
  double scoreFromCells(const int32_t* members, int32_t size, int32_t j, uint32_t cells) noexcept {
    int32_t family[65];
    for (int32_t i = 0, p = 0; i < size; ++i)
      if (i != j) family[p++] = members[i];
    family[size - 1] = members[j];
    const FamilyCells source{d_, family, size};
    if (c_->other.kind != BoundKind::kBdeu)
      return score::localScoreOfCells({fillFamilyCells, &source}, d_->numObs, cells,
                                      uint32_t(d_->levels[members[j]]), c_->other.spec,
                                      score::Path::kChosen, &heapFailed_);
    return score::logMargLikOfCells({fillFamilyCells, &source}, d_->numObs, cells,
                                    uint32_t(d_->levels[members[j]]), c_->alpha,
                                    score::Path::kChosen, &heapFailed_, c_->evaluation);
  }

  Cache* c_;
  const Data* d_;
  int32_t level_;
  Worker& scratch_;
  const int32_t* members_ = nullptr;  // the item's set, ascending
  int32_t size_ = 0;
  bool heapFailed_ = false;
};

}  // namespace

Status searchLevel(Cache* cache, Worker* worker, int32_t level, int64_t first,
                   int64_t last) noexcept {
  if (cache == nullptr || worker == nullptr || level < 1 || level > cache->maxParents + 1 ||
      level > 65)
    return Status::kMaxParents;
  LevelSearch search(cache, level, *worker);
  Status status = Status::kOk;
  for (int64_t rank = first; status == Status::kOk && rank < last; ++rank)
    status = search.item(rank, last);
  // Handed over after every call: the worker holds no more than one
  // chunk's kept sets.
  if (!flushKept(cache, worker) && status == Status::kOk) status = Status::kMemory;
  return status;
}

Status searchAll(Cache* cache) noexcept {
  if (cache == nullptr) return Status::kMaxParents;
  Worker* worker = startWorker(cache);
  if (worker == nullptr) return Status::kMemory;
  Status status = Status::kOk;
  for (int32_t level = 1; status == Status::kOk && level <= cache->maxParents + 1; ++level)
    status = searchLevel(cache, worker, level, 0, levelItems(cache, level));
  releaseWorker(worker);
  return status;
}
}  // namespace tarnlow::parents
