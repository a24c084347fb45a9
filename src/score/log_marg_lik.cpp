// findLogMargLik: the log marginal likelihood of the last variable given the
// others, from the observations, without building the tables of the defined
// evaluation when they are far larger than the data.
//
// Roadmap of one call (logMargLik below):
//   1. check: the addresses, sizes, alpha and the level product K; NaN on any
//      broken contract (the codes are checked while they are indexed);
//   2. choose the path: dense (a count table, one pass over its cells) when
//      K <= kSparseRatio * numObs (kSparseRatioOccupied above
//      kDefinedOrderCells), else sparse (the sorted cell indices);
//   3. count: the cell index of every observation, then counts per cell
//      (a call of fewer than kFewRows rows with a dense table summed over
//      every cell counts as it reads, fewRowsScore, then sums as below);
//      from here on (logMargLikOfCells) the indices come from a
//      CellIndexSource, so that the host's columns (columns.cpp) share the
//      counting and the sums with the observation-major rows;
//   4. sum: up to kDefinedOrderCells cells and below kLargePrior, the running
//      sums of the defined order over every cell (empty runs added in bulk
//      with the same bits); otherwise the terms of the occupied cells only,
//      compensated (from kLargePrior on, terms that are accurate there);
//   5. combine the four terms in the defined grouping (up to the threshold),
//      and store the score once, after every input has been read.
// No observations score exactly 0 on every path: the defined order's sums
// over empty cells leave a residue of either sign, and no data is log 1.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "score/compensated_sum.hpp"
#include "score/log_gamma.hpp"
#include "score/log_gamma_ratio.hpp"
#include "score/log_marg_lik.hpp"
#include "score/repeated_sum.hpp"
#include "score/term_cache.hpp"
#include "tables/cell_index.hpp"
#include "tables/few_rows.hpp"
#include "tables/kernel_choice.hpp"
#include "tables/small_counts.hpp"
#include "tables/sort_indices.hpp"
#include "tarnlow.h"

namespace tarnlow::score {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Tuning of the score, in one place. None of these changes a stored bit
// except kDefinedOrderCells and kLargePrior, the boundaries between the
// regimes, which are part of the contract in tarnlow.h.
//
// Tables of up to this many cells keep the bits of the defined order; above,
// the running sums over every cell drift (each empty cell adds lgamma(a) to
// a sum of about K log K that the product K lgamma(a) takes off again), and
// the score is summed over the occupied cells instead.
constexpr uint32_t kDefinedOrderCells = uint32_t{1} << 20;
// From this prior per joint cell (alpha / K) on, each lgamma(n + a) -
// lgamma(a) of the defined order is a small difference of two values near
// a ln a, and the score is summed over the occupied cells from terms
// evaluated as one quantity each (score/log_gamma_ratio.hpp). Measured with
// tables of 32 to 16384 cells and 200 to 100000 observations, the defined
// order's relative error stays below 5e-11 up to here and reaches 1e-10 to
// 2e-10 at twice it. (Tables with many empty cells per observation drift
// past 1e-10 at far smaller priors, which no threshold of 64 or more helps.)
constexpr double kLargePrior = 512.0;
static_assert(kLargePrior >= kLogGammaRatioMinPrior, "the large-prior terms need a >= 64");
// Above kDefinedOrderCells, where neither path adds a term per empty cell,
// the dense one still clears and reads a table of K words that no cache
// holds (2 to 4 ns per cell, measured with 2^20 to 2^21 cells), and the sparse
// one is the cheaper from about 4 cells per observation on.
constexpr int64_t kSparseRatioOccupied = 4;
// Fewer observations than this rarely repeat a cell back to back: the extra
// copies of a small table would cost more to clear and sum than they save.
constexpr int32_t kCopiesObs = 256;
// The dense pass looks at about this many cells (whole blocks) at once
// for counts whose terms are all cached.
constexpr uint32_t kStretchCells = 4096;
// Tables of fewer cells go straight to the general loop: finding their
// counts' terms by bits costs more than the checks it saves (10 rows of 2
// binary variables: 124 ns a call with the stretches, 107 without).
constexpr uint32_t kStretchMinCells = 64;
// ... provided that the table has at least kCellsPerFilledTerm cells for
// each term that filling the caches for it evaluates (term_cache.hpp).
// Scratch of up to this many 32-bit words (4 KiB) stays on the stack, so that
// small calls make no heap call.
constexpr std::size_t kStackCells = 1024;
using tables::kStackVars;

// Scratch of `cells` 32-bit words: on the stack when few, so that small
// calls make no heap call, else from the heap. Released on every path.
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    if (heap_ != nullptr) std::free(heap_);
  }

  // Null when the heap cannot supply it.
  uint32_t* take(std::size_t cells, bool zeroed) noexcept {
    if (cells <= kStackCells) {
      if (zeroed) std::memset(stack_, 0, cells * sizeof(uint32_t));
      return stack_;
    }
    heap_ = static_cast<uint32_t*>(zeroed ? std::calloc(cells, sizeof(uint32_t))
                                          : std::malloc(cells * sizeof(uint32_t)));
    return heap_;
  }

 private:
  uint32_t* heap_ = nullptr;
  uint32_t stack_[kStackCells];
};

// Product of the level counts, or 0 when one is below 1 or the product
// exceeds 2^31 - 1.
int32_t productOfLevels(const int32_t* numLevels, int32_t numVars) noexcept {
  int64_t product = 1;
  for (int32_t v = 0; v < numVars; ++v) {
    if (numLevels[v] < 1) return 0;
    product *= numLevels[v];  // both factors below 2^31: no 64-bit overflow
    if (product > std::numeric_limits<int32_t>::max()) return 0;
  }
  return static_cast<int32_t>(product);
}

// A checked call: where its cell indices come from, and the sizes.
struct Problem {
  CellIndexSource source;
  int32_t numObs;
  uint32_t jointSize;     // K
  uint32_t lastLevels;    // L
  uint32_t marginalSize;  // J = K / L
  bool* heapFailed;       // set when the heap cannot supply scratch, if not null
  // The small-table kernel countingFor chose, null for the increments.
  tables::SmallCountKernel countSmall = nullptr;
};

double noScratch(const Problem& p) noexcept {
  if (p.heapFailed != nullptr) *p.heapFailed = true;
  return kNaN;
}

// The four terms of the score, combined in the defined grouping: one
// multiplication per product.
double combine(double jointSum, double jointEmpty, const Problem& p, double marginalSum,
               double marginalEmpty) noexcept {
  return ((jointSum - jointEmpty * static_cast<double>(p.jointSize)) +
          marginalEmpty * static_cast<double>(p.marginalSize)) -
         marginalSum;
}

// The priors of a table of jointSize cells and the regime they put it in:
// the defined order's running sums over every cell, or (above
// kDefinedOrderCells cells, or from kLargePrior per joint cell on) the
// occupied cells only, from kLargePrior on with the large-prior terms.
struct Regime {
  double jointPrior;     // a = alpha / K
  double marginalPrior;  // b = alpha / J
  bool largePrior;
  bool largeMarginalPrior;
  double logPriorRatio;  // ln(b / a) = ln L, or ln b alone when a is small
  bool occupied;
};

Regime regimeOf(uint32_t jointSize, uint32_t lastLevels, double alpha,
                Evaluation evaluation = Evaluation::kDefinedOrder) noexcept {
  Regime r;
  r.jointPrior = alpha / static_cast<double>(jointSize);
  r.marginalPrior = alpha / static_cast<double>(jointSize / lastLevels);
  // The marginal prior, L times as large, is then large too.
  r.largePrior = r.jointPrior >= kLargePrior;
  r.occupied =
      evaluation == Evaluation::kAccurate || jointSize > kDefinedOrderCells || r.largePrior;
  // Over the occupied cells, a marginal prior from kLargePrior on takes the
  // large-prior terms whatever a: each lgamma(m + b) - lgamma(b) is then
  // E(m, b) + m ln b, and the joint terms, plain, leave out no n ln a.
  r.largeMarginalPrior = r.largePrior || (r.occupied && r.marginalPrior >= kLargePrior);
  r.logPriorRatio = r.largePrior           ? log(static_cast<double>(lastLevels))
                    : r.largeMarginalPrior ? log(r.marginalPrior)
                                           : 0.0;
  return r;
}

// The score of a table above kDefinedOrderCells, or of a prior from
// kLargePrior on, over its occupied cells: lgamma(n + a) - lgamma(a) for each
// occupied joint cell and lgamma(b) - lgamma(m + b) for each occupied
// marginal cell (for large priors the TermCache terms, whose zero terms of
// count 0 add nothing), added one term at a time in ascending cell order, a
// block's two marginal terms after the terms of its joint cells. Both paths
// add the same terms in this order, so they store the same bits. Empty
// cells cancel exactly and add nothing.
template <typename Terms = TermCache>
class OccupiedScore {
 public:
  OccupiedScore(Terms& jointTerms, Terms& marginalTerms) noexcept
      : jointTerms_(jointTerms),
        marginalTerms_(marginalTerms),
        jointEmpty_(jointTerms(0)),
        marginalEmpty_(marginalTerms(0)) {}

  void cell(uint32_t count) noexcept {
    sum_.add(jointTerms_(count));
    sum_.add(-jointEmpty_);
  }
  void block(uint32_t count) noexcept {
    sum_.add(marginalEmpty_);
    sum_.add(-marginalTerms_(count));
  }
  double value() const noexcept { return sum_.value(); }

 private:
  Terms& jointTerms_;
  Terms& marginalTerms_;
  double jointEmpty_;
  double marginalEmpty_;
  CompensatedSum sum_;
};

// How a dense table of `cells` cells is counted, from the features the
// call's entry asked for once (tables/kernel_choice.hpp) and passed down:
// the small-table kernel, else the increments in one table or in copies.
// `forced` (tests) takes a way wherever it can count the table and the
// processor has its kernel.
struct CountingChoice {
  CountingWay way;
  tables::SmallCountKernel kernel;  // null for the increments
};

CountingChoice countingFor(uint32_t cells, int32_t numObs, tables::Features features,
                           CountingWay forced) noexcept {
  switch (forced) {
    case CountingWay::kBitPlanesAvx512:
      if (cells <= tables::kBitPlaneCells && features.avx512BitPlanes)
        return {forced, tables::countByBitPlanesAvx512};
      break;
    case CountingWay::kComparesAvx2:
      if (cells <= tables::kCompareCellsAvx2 && features.avx2)
        return {forced, tables::countSmallTableAvx2};
      break;
    case CountingWay::kComparesPortable:
      if (cells <= tables::kSmallTableCells) return {forced, tables::countSmallTablePortable};
      break;
    case CountingWay::kIncrements:
    case CountingWay::kCopies:
      return {forced, nullptr};
    default:
      break;
  }
  const tables::SmallCountKernel kernel = tables::smallCountKernel(features, cells);
  if (kernel == tables::countByBitPlanesAvx512) return {CountingWay::kBitPlanesAvx512, kernel};
  if (kernel == tables::countSmallTableAvx2) return {CountingWay::kComparesAvx2, kernel};
  if (kernel != nullptr) return {CountingWay::kComparesPortable, kernel};
  if (numObs >= kCopiesObs && int64_t{cells} * 4 <= int64_t{kStackCells})
    return {CountingWay::kCopies, nullptr};
  return {CountingWay::kIncrements, nullptr};
}

// How the dense path counts the observations of a chunk into its table.
enum class CountBy {
  kIncrements,  // one increment per observation, in kCopies interleaved copies
  kKernel,      // the Problem's small-table kernel: compares or bit planes
};

// Counts every observation into the joint table, `kCopies` interleaved
// sub-tables of K cells (several break the store-to-load chain of repeated
// counts into one small table), or, for a few cells, by compares or bit
// planes (no chain at all). Indices a chunk at a time, then the counts: the
// index pass vectorises, the counting pass spreads consecutive observations
// over the copies. False when the source reports a bad code.
template <int kCopies, CountBy kCounting>
bool countCells(const Problem& p, uint32_t* table) noexcept {
  static_assert(kCounting == CountBy::kIncrements || kCopies == 1,
                "a table counted by compares has one copy");
  const uint32_t cells = p.jointSize;
  // Counting by compares sums its counters once per call, a cost that
  // longer chunks spread over more observations.
  constexpr int32_t kChunk = kCounting == CountBy::kKernel ? 1024 : 256;
  uint32_t indices[kChunk];
  uint32_t outOfRange = 0;
  const tables::SmallCountKernel countSmall = p.countSmall;
  for (int32_t first = 0; first < p.numObs; first += kChunk) {
    const int32_t count = p.numObs - first < kChunk ? p.numObs - first : kChunk;
    outOfRange |= p.source.fill(p.source.context, first, count, indices);
    if constexpr (kCounting == CountBy::kKernel) {
      countSmall(indices, count, cells, table);
      continue;
    }
    int32_t k = 0;
    for (; count - k >= kCopies; k += kCopies)
      for (int copy = 0; copy < kCopies; ++copy)
        ++table[std::size_t{cells} * static_cast<std::size_t>(copy) + indices[k + copy]];
    for (; k < count; ++k) ++table[indices[k]];
  }
  return (outOfRange >> 31) == 0;
}

// Above kDefinedOrderCells: the occupied cells of a counted table, block by
// block.
double sumOccupiedCells(const Problem& p, const uint32_t* table, TermCache& jointTerms,
                        TermCache& marginalTerms) noexcept {
  OccupiedScore occupied(jointTerms, marginalTerms);
  uint32_t cell = 0;
  for (uint32_t block = 0; block < p.marginalSize; ++block) {
    uint32_t blockCount = 0;
    for (uint32_t k = 0; k < p.lastLevels; ++k, ++cell) {
      const uint32_t count = table[cell];
      if (count == 0) continue;
      occupied.cell(count);
      blockCount += count;
    }
    if (blockCount != 0) occupied.block(blockCount);
  }
  return occupied.value();
}

// Running sums in the defined order over the cells of a table in one copy,
// from block `block` (cell `cell`) on: whole blocks of about kStretchCells
// cells at a time, as long as every count of the stretch (and so every
// block count, at most L times the largest) has its term in the caches.
// There the terms are looked up without a check or a call, which keeps both
// sums in registers. Stops at the first stretch that has a larger count,
// leaving the rest to the general loop: the same terms, in the same order.
struct SumsSoFar {
  uint32_t cell, block;
  double jointSum, marginalSum;
};

// Locals throughout, so that no store through a reference (which could
// alias the table) keeps the sums out of registers.
SumsSoFar sumCachedStretches(const Problem& p, const uint32_t* table, TermCache& jointTerms,
                             TermCache& marginalTerms) noexcept {
  const uint32_t lastLevels = p.lastLevels, marginalSize = p.marginalSize;
  const uint32_t stretchBlocks = lastLevels <= kStretchCells ? kStretchCells / lastLevels : 0;
  uint32_t cell = 0, block = 0;
  double jointSum = 0.0, marginalSum = 0.0;
  for (; stretchBlocks != 0 && block < marginalSize;) {
    const uint32_t blocks =
        marginalSize - block < stretchBlocks ? marginalSize - block : stretchBlocks;
    const uint32_t end = cell + blocks * lastLevels;
    // The bitwise or of the counts bounds the largest one (below twice it)
    // at a fraction of the cost of a maximum; the maximum is taken only
    // where the bound is too loose.
    uint32_t largest = 0;
    for (uint32_t k = cell; k < end; ++k) largest |= table[k];
    if (uint64_t{largest} * lastLevels >= TermCache::kSize) {
      largest = 0;
      for (uint32_t k = cell; k < end; ++k) largest = table[k] > largest ? table[k] : largest;
    }
    // Block counts are at most L times the largest count.
    const uint64_t largestBlock = uint64_t{largest} * lastLevels;
    if (largestBlock >= TermCache::kSize) break;
    const auto lastBlock = static_cast<uint32_t>(largestBlock);
    if (!jointTerms.knowsUpTo(largest) || !marginalTerms.knowsUpTo(lastBlock)) {
      if (p.jointSize / kCellsPerFilledTerm >= largest + lastBlock + 2) {
        // Filling the caches up to the bounds may evaluate terms of counts
        // that no cell holds, a small part of the pass in a table this large.
        (void)jointTerms.upTo(largest);
        (void)marginalTerms.upTo(lastBlock);
      } else {
        // Where it is not, as in small tables, only the counts that occur
        // are evaluated, as many log-gamma calls as the general loop makes.
        TermCache::CountSet jointSeen(largest), marginalSeen(lastBlock);
        for (uint32_t k = cell; k < end;) {
          uint32_t blockCount = 0;
          for (uint32_t level = 0; level < lastLevels; ++level, ++k) {
            jointSeen.add(table[k]);
            blockCount += table[k];
          }
          marginalSeen.add(blockCount);
        }
        (void)jointTerms.forSeen(jointSeen);
        (void)marginalTerms.forSeen(marginalSeen);
      }
    }
    const double* joint = jointTerms.values();
    const double* marginal = marginalTerms.values();
    for (; cell < end; ++block) {
      uint32_t blockCount = 0;
      for (uint32_t k = 0; k < lastLevels; ++k, ++cell) {
        const uint32_t count = table[cell];
        jointSum += joint[count];
        blockCount += count;
      }
      marginalSum += marginal[blockCount];
    }
  }
  return {cell, block, jointSum, marginalSum};
}

// Log-gamma terms that the caller has evaluated for every count that occurs,
// exactly as TermCache would: terms[n] = logGamma(n + prior).
struct GivenTerms {
  const double* terms;
  double operator()(uint32_t count) const noexcept { return terms[count]; }
};

// Up to kDefinedOrderCells: one pass over every cell of a counted table
// (its copies added up) that forms both running sums, each in its own
// ascending order, and the marginal counts block by block.
template <int kCopies, typename Terms = TermCache>
double sumAllCells(const Problem& p, const uint32_t* table, Terms& jointTerms,
                   Terms& marginalTerms) noexcept {
  const uint32_t cells = p.jointSize;
  SumsSoFar sums{0, 0, 0.0, 0.0};
  if constexpr (kCopies == 1 && std::is_same_v<Terms, TermCache>)
    if (cells >= kStretchMinCells) sums = sumCachedStretches(p, table, jointTerms, marginalTerms);
  double jointSum = sums.jointSum, marginalSum = sums.marginalSum;
  uint32_t cell = sums.cell, block = sums.block;
  for (; block < p.marginalSize; ++block) {
    uint32_t blockCount = 0;
    for (uint32_t k = 0; k < p.lastLevels; ++k, ++cell) {
      uint32_t count = table[cell];
      for (std::size_t copy = 1; copy < kCopies; ++copy)
        count += table[std::size_t{cells} * copy + cell];
      jointSum += jointTerms(count);
      blockCount += count;
    }
    marginalSum += marginalTerms(blockCount);
  }
  return combine(jointSum, jointTerms(0), p, marginalSum, marginalTerms(0));
}

// Every block of a table whose cells are read `inner` apart (block
// h * inner + i, in ascending order): cell(count) for each of its cells in
// order, then block(its total).
template <class Cell, class Block>
void forEachMovedBlock(const Problem& p, const uint32_t* table, uint32_t inner, Cell&& cell,
                       Block&& block) noexcept {
  const std::size_t stride = inner;
  const uint32_t outer = p.marginalSize / inner;
  for (uint32_t h = 0; h < outer; ++h) {
    const uint32_t* blocks = table + std::size_t(h) * p.lastLevels * stride;
    for (uint32_t i = 0; i < inner; ++i) {
      const uint32_t* cells = blocks + i;
      uint32_t blockCount = 0;
      for (uint32_t k = 0; k < p.lastLevels; ++k) {
        const uint32_t count = cells[std::size_t(k) * stride];
        cell(count);
        blockCount += count;
      }
      block(blockCount);
    }
  }
}

// sumAllCells over given terms, the cells of each block read `inner` apart
// (logMargLikOfMovedCounts): the same terms added in the same order.
double sumMovedCells(const Problem& p, const uint32_t* table, uint32_t inner,
                     const GivenTerms& jointTerms, const GivenTerms& marginalTerms) noexcept {
  double jointSum = 0.0, marginalSum = 0.0;
  forEachMovedBlock(
      p, table, inner, [&](uint32_t count) { jointSum += jointTerms(count); },
      [&](uint32_t total) { marginalSum += marginalTerms(total); });
  return combine(jointSum, jointTerms(0), p, marginalSum, marginalTerms(0));
}

// sumOccupiedCells over given terms, the cells of each block read `inner`
// apart: the same terms added in the same order.
double sumOccupiedMovedCells(const Problem& p, const uint32_t* table, uint32_t inner,
                             GivenTerms& jointTerms, GivenTerms& marginalTerms) noexcept {
  OccupiedScore<GivenTerms> occupied(jointTerms, marginalTerms);
  forEachMovedBlock(
      p, table, inner,
      [&](uint32_t count) {
        if (count != 0) occupied.cell(count);
      },
      [&](uint32_t total) {
        if (total != 0) occupied.block(total);
      });
  return occupied.value();
}

// Dense tables: count (countCells), then sum over the cells of the table,
// every cell up to kDefinedOrderCells, the occupied ones above (kOccupied).
template <int kCopies, bool kOccupied = false, CountBy kCounting = CountBy::kIncrements>
double denseScore(const Problem& p, TermCache& jointTerms, TermCache& marginalTerms) noexcept {
  static_assert(!kOccupied || kCopies == 1, "tables above the threshold are counted in one copy");
  Scratch scratch;
  uint32_t* table = scratch.take(std::size_t{p.jointSize} * kCopies, true);
  if (table == nullptr) return noScratch(p);
  if (!countCells<kCopies, kCounting>(p, table)) return kNaN;
  if constexpr (kOccupied) return sumOccupiedCells(p, table, jointTerms, marginalTerms);
  return sumAllCells<kCopies>(p, table, jointTerms, marginalTerms);
}

// Sparse tables: time and scratch grow with numObs, not K. The occupied
// cells in ascending order; up to kDefinedOrderCells, every run of empty
// cells between them adds the same term, which addRepeated adds with the
// bits of the plain loop; above (kOccupied), the occupied cells are all that
// is added. Blocks (marginal cells) are the cell index divided by L, so the
// same walk gives the marginal counts and the runs of empty blocks.
template <bool kOccupied>
double sparseScore(const Problem& p, TermCache& jointTerms, TermCache& marginalTerms) noexcept {
  const auto n = static_cast<uint32_t>(p.numObs);
  Scratch scratch;
  uint32_t* keys = scratch.take(std::size_t{n} * 2, false);
  if (keys == nullptr) return noScratch(p);
  const uint32_t outOfRange = p.source.fill(p.source.context, 0, p.numObs, keys);
  if ((outOfRange >> 31) != 0) return kNaN;
  int bits = 0;
  while (bits < 32 && (uint64_t{p.jointSize - 1} >> bits) != 0) ++bits;
  const uint32_t* sorted = tables::sortIndices(keys, keys + n, n, bits);

  if constexpr (kOccupied) {
    OccupiedScore occupied(jointTerms, marginalTerms);
    uint32_t block = 0, blockCount = 0;
    for (uint32_t i = 0; i < n;) {
      const uint32_t cell = sorted[i];
      uint32_t count = 0;
      for (; i < n && sorted[i] == cell; ++i) ++count;
      const uint32_t cellBlock = cell / p.lastLevels;
      if (blockCount != 0 && cellBlock != block) {
        occupied.block(blockCount);
        blockCount = 0;
      }
      occupied.cell(count);
      block = cellBlock;
      blockCount += count;
    }
    if (blockCount != 0) occupied.block(blockCount);
    return occupied.value();
  }
  const double jointEmpty = jointTerms(0), marginalEmpty = marginalTerms(0);
  double jointSum = 0.0, marginalSum = 0.0;
  uint32_t nextCell = 0, nextBlock = 0;  // the first cell / block not yet added
  uint32_t block = 0, blockCount = 0;
  for (uint32_t i = 0; i < n;) {
    const uint32_t cell = sorted[i];
    uint32_t count = 0;
    for (; i < n && sorted[i] == cell; ++i) ++count;
    jointSum = addRepeated(jointSum, jointEmpty, cell - nextCell);
    jointSum += jointTerms(count);
    nextCell = cell + 1;
    const uint32_t cellBlock = cell / p.lastLevels;
    if (blockCount != 0 && cellBlock != block) {
      marginalSum = addRepeated(marginalSum, marginalEmpty, block - nextBlock);
      marginalSum += marginalTerms(blockCount);
      nextBlock = block + 1;
      blockCount = 0;
    }
    block = cellBlock;
    blockCount += count;
  }
  if (blockCount != 0) {
    marginalSum = addRepeated(marginalSum, marginalEmpty, block - nextBlock);
    marginalSum += marginalTerms(blockCount);
    nextBlock = block + 1;
  }
  jointSum = addRepeated(jointSum, jointEmpty, p.jointSize - nextCell);
  marginalSum = addRepeated(marginalSum, marginalEmpty, p.marginalSize - nextBlock);
  return combine(jointSum, jointEmpty, p, marginalSum, marginalEmpty);
}

// The cell indices of observation-major codes, the layout findLogMargLik
// takes.
struct RowCells {
  const int32_t* data;
  int32_t numVars;
  tables::Radix radix;
  uint32_t cells;
  tables::CellIndexKernel kernel;
};

uint32_t fillFromRows(const void* context, int32_t first, int32_t count,
                      uint32_t* indices) noexcept {
  const auto& rows = *static_cast<const RowCells*>(context);
  return rows.kernel(rows.data + std::ptrdiff_t{first} * rows.numVars, count, rows.numVars,
                     rows.radix, rows.cells, indices);
}

// logMargLikOfCells with the counting way as logMargLikCounting takes it,
// and the way that counted stored through `counted` when it is not null.
double scoreCells(CellIndexSource source, int32_t numObs, uint32_t jointSize, uint32_t lastLevels,
                  double alpha, Path path, tables::Features features, CountingWay forced,
                  bool* heapFailed, CountingWay* counted,
                  Evaluation evaluation = Evaluation::kDefinedOrder) noexcept {
  if (numObs == 0) {  // nothing is counted
    if (counted != nullptr) *counted = CountingWay::kChosen;
    return 0.0;
  }
  Problem problem{source, numObs, jointSize, lastLevels, jointSize / lastLevels, heapFailed};
  const Regime regime = regimeOf(jointSize, lastLevels, alpha, evaluation);
  TermCache jointTerms(regime.jointPrior, regime.largePrior);
  TermCache marginalTerms(regime.marginalPrior, regime.largeMarginalPrior, regime.logPriorRatio);
  const bool occupied = regime.occupied;
  const int64_t sparseRatio = occupied ? kSparseRatioOccupied : kSparseRatio;
  if (forced == CountingWay::kSorted) path = Path::kSparse;
  if (forced != CountingWay::kChosen && forced != CountingWay::kSorted && path == Path::kChosen)
    path = Path::kDense;
  const bool sparse =
      path == Path::kChosen ? int64_t{jointSize} > sparseRatio * numObs : path == Path::kSparse;
  CountingWay way = CountingWay::kIncrements;
  double score;
  if (sparse) {
    way = CountingWay::kSorted;
    score = occupied ? sparseScore<true>(problem, jointTerms, marginalTerms)
                     : sparseScore<false>(problem, jointTerms, marginalTerms);
  } else if (occupied) {
    // Counted in one copy: the occupied cells are read once, block by block.
    score = denseScore<1, true>(problem, jointTerms, marginalTerms);
  } else {
    const CountingChoice choice = countingFor(jointSize, numObs, features, forced);
    way = choice.way;
    problem.countSmall = choice.kernel;
    if (choice.kernel != nullptr)
      score = denseScore<1, false, CountBy::kKernel>(problem, jointTerms, marginalTerms);
    else if (choice.way == CountingWay::kCopies)
      score = denseScore<4>(problem, jointTerms, marginalTerms);
    else
      score = denseScore<1>(problem, jointTerms, marginalTerms);
  }
  if (counted != nullptr) *counted = way;
  return score;
}

// Calls of fewer rows than this whose table is dense and summed over every
// cell are counted in one pass of their own (fewRowsScore): the general
// path's chunks, kernel calls and cached stretches cost more there than
// the counting itself. Measured on 10 rows of 2 binary variables (one core,
// medians of five interleaved runs): 98 ns a call (1.6 times the floor)
// against 134 before, of which six log-gamma calls take about 70.
constexpr int32_t kFewRows = 32;
constexpr uint32_t kFewRowsCells = static_cast<uint32_t>(kFewRows * kSparseRatio);
static_assert(kFewRows <= 32 && kFewRowsCells >= tables::kPackedCells, "a count is a bit");

// True when a call takes the few-rows path, its regime stored in `regime`.
bool takesFewRowsPath(int32_t numObs, uint32_t jointSize, uint32_t lastLevels, double alpha,
                      Regime* regime) noexcept {
  if (numObs <= 0 || numObs >= kFewRows || int64_t{jointSize} > kSparseRatio * numObs) return false;
  *regime = regimeOf(jointSize, lastLevels, alpha);
  return !regime->occupied;
}

// The score of a call that takesFewRowsPath: its counts, then the sums of
// the general path over the same counts and terms, so the same bits.
double fewRowsScore(const int32_t* data, int32_t numObs, int32_t numVars, tables::Radix radix,
                    uint32_t jointSize, const Regime& regime) noexcept {
  uint32_t table[kFewRowsCells];
  if (!tables::countFewRows(data, numObs, numVars, radix, jointSize, table)) return kNaN;
  const uint32_t lastLevels = radix.levels[numVars - 1];
  const Problem problem{{nullptr, nullptr},     numObs, jointSize, lastLevels,
                        jointSize / lastLevels, nullptr};
  // The terms of the counts that occur, and of count 0 that combine takes,
  // evaluated in one run before the sums look them up.
  auto [jointSeen, marginalSeen] = tables::countsSeen(table, jointSize, lastLevels);
  double joint[kFewRows], marginal[kFewRows];
  for (; jointSeen != 0; jointSeen &= jointSeen - 1) {
    const int count = std::countr_zero(jointSeen);
    joint[count] = logGamma(static_cast<double>(count) + regime.jointPrior);
  }
  for (; marginalSeen != 0; marginalSeen &= marginalSeen - 1) {
    const int count = std::countr_zero(marginalSeen);
    marginal[count] = logGamma(static_cast<double>(count) + regime.marginalPrior);
  }
  GivenTerms jointTerms{joint}, marginalTerms{marginal};
  return sumAllCells<1>(problem, table, jointTerms, marginalTerms);
}

// logMargLik with the counting way as logMargLikCounting takes it.
double scoreRows(const int32_t* data, const int32_t* numObsAt, const int32_t* numVarsAt,
                 const int32_t* numLevels, const double* alphaAt, Path path, CountingWay forced,
                 CountingWay* counted) noexcept {
  if (numObsAt == nullptr || numVarsAt == nullptr || numLevels == nullptr || alphaAt == nullptr)
    return kNaN;
  const int32_t numObs = *numObsAt;
  const int32_t numVars = *numVarsAt;
  const double alpha = *alphaAt;
  if (numVars < 1 || numObs < 0) return kNaN;
  if (int64_t{numObs} * numVars > std::numeric_limits<int32_t>::max()) return kNaN;
  if (numObs > 0 && data == nullptr) return kNaN;
  // Rejects zero, negatives, infinities and NaN in one test.
  if (!(alpha > 0.0 && alpha <= std::numeric_limits<double>::max())) return kNaN;
  const int32_t jointSize = productOfLevels(numLevels, numVars);
  if (jointSize == 0) return kNaN;

  // Level counts and place values, last variable fastest; on the stack for
  // a few variables.
  uint32_t stackRadix[2 * kStackVars];
  uint32_t* radix = stackRadix;
  if (numVars > kStackVars) {
    radix = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 2 * std::size_t(numVars)));
    if (radix == nullptr) return kNaN;
  }
  uint32_t* levels = radix;
  uint32_t* places = radix + numVars;
  uint32_t place = 1;
  for (int32_t v = numVars - 1; v >= 0; --v) {
    levels[v] = static_cast<uint32_t>(numLevels[v]);
    places[v] = place;
    place *= levels[v];  // at most K: no wrap
  }

  const auto cells = static_cast<uint32_t>(jointSize);
  Regime regime;
  if (path == Path::kChosen && forced == CountingWay::kChosen &&
      takesFewRowsPath(numObs, cells, levels[numVars - 1], alpha, &regime)) {
    const double score = fewRowsScore(data, numObs, numVars, {levels, places}, cells, regime);
    if (counted != nullptr) *counted = CountingWay::kIncrements;
    if (radix != stackRadix) std::free(radix);
    return score;
  }
  // The call's one question to the processor, for both of its kernels.
  const tables::Features features = tables::featuresFor(numObs);
  const RowCells rows{data,
                      numVars,
                      {levels, places},
                      static_cast<uint32_t>(jointSize),
                      tables::cellIndexKernel(features)};
  const double score =
      scoreCells({fillFromRows, &rows}, numObs, static_cast<uint32_t>(jointSize),
                 levels[numVars - 1], alpha, path, features, forced, nullptr, counted);
  if (radix != stackRadix) std::free(radix);
  return score;
}

}  // namespace

double logMargLik(const int32_t* data, const int32_t* numObsAt, const int32_t* numVarsAt,
                  const int32_t* numLevels, const double* alphaAt, Path path) noexcept {
  return scoreRows(data, numObsAt, numVarsAt, numLevels, alphaAt, path, CountingWay::kChosen,
                   nullptr);
}

double logMargLikCounting(const int32_t* data, const int32_t* numObsAt, const int32_t* numVarsAt,
                          const int32_t* numLevels, const double* alphaAt, CountingWay counting,
                          CountingWay* counted) noexcept {
  return scoreRows(data, numObsAt, numVarsAt, numLevels, alphaAt, Path::kChosen, counting, counted);
}

double logMargLikOfCells(CellIndexSource source, int32_t numObs, uint32_t jointSize,
                         uint32_t lastLevels, double alpha, Path path, bool* heapFailed,
                         Evaluation evaluation) noexcept {
  return scoreCells(source, numObs, jointSize, lastLevels, alpha, path, tables::featuresFor(numObs),
                    CountingWay::kChosen, heapFailed, nullptr, evaluation);
}

double logMargLikOfCells(CellIndexSource source, int32_t numObs, uint32_t jointSize,
                         uint32_t lastLevels, double alpha, Path path, tables::Features features,
                         bool* heapFailed, Evaluation evaluation) noexcept {
  return scoreCells(source, numObs, jointSize, lastLevels, alpha, path, features,
                    CountingWay::kChosen, heapFailed, nullptr, evaluation);
}

double logMargLikOfCounts(const uint32_t* counts, int32_t numObs, uint32_t jointSize,
                          uint32_t lastLevels, double alpha, Evaluation evaluation) noexcept {
  if (numObs == 0) return 0.0;
  const Problem problem{{nullptr, nullptr},     numObs, jointSize, lastLevels,
                        jointSize / lastLevels, nullptr};
  const Regime regime = regimeOf(jointSize, lastLevels, alpha, evaluation);
  TermCache jointTerms(regime.jointPrior, regime.largePrior);
  TermCache marginalTerms(regime.marginalPrior, regime.largeMarginalPrior, regime.logPriorRatio);
  if (regime.occupied) return sumOccupiedCells(problem, counts, jointTerms, marginalTerms);
  return sumAllCells<1>(problem, counts, jointTerms, marginalTerms);
}

bool sumsEveryCell(uint32_t jointSize, uint32_t lastLevels, double alpha) noexcept {
  return !regimeOf(jointSize, lastLevels, alpha).occupied;
}

bool takesGivenTerms(uint32_t jointSize, uint32_t lastLevels, double alpha,
                     Evaluation evaluation) noexcept {
  const Regime regime = regimeOf(jointSize, lastLevels, alpha, evaluation);
  return evaluation == Evaluation::kAccurate ? !regime.largeMarginalPrior : !regime.occupied;
}

double logMargLikOfMovedCounts(const uint32_t* counts, int32_t numObs, uint32_t jointSize,
                               uint32_t lastLevels, uint32_t inner, double alpha,
                               const double* jointTerms, const double* marginalTerms,
                               Evaluation evaluation) noexcept {
  if (!takesGivenTerms(jointSize, lastLevels, alpha, evaluation)) return kNaN;
  if (numObs == 0) return 0.0;
  const Problem problem{{nullptr, nullptr},     numObs, jointSize, lastLevels,
                        jointSize / lastLevels, nullptr};
  GivenTerms joint{jointTerms}, marginal{marginalTerms};
  if (evaluation == Evaluation::kAccurate)
    return sumOccupiedMovedCells(problem, counts, inner, joint, marginal);
  return sumMovedCells(problem, counts, inner, joint, marginal);
}

}  // namespace tarnlow::score

extern "C" void findLogMargLik(const int32_t* data, const int32_t* numObs, const int32_t* numVars,
                               const int32_t* numLevels, const double* alpha, double* logMargLik) {
  if (logMargLik == nullptr) return;
  // Computed in full before the one store: the output may alias an input.
  const double score = tarnlow::score::logMargLik(data, numObs, numVars, numLevels, alpha,
                                                  tarnlow::score::Path::kChosen);
  *logMargLik = score;
}
