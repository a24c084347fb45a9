// The local scores besides BDeu, from a counted joint table or from the
// host's columns. Every score here is a sum over the occupied cells (an
// empty cell adds exactly 0 to each), so the dense table and the sorted
// cell indices add the same terms in the same order: ascending cells, the
// sum of each block's cell terms less the block's own term added to a
// compensated sum; then the terms of the whole family (penalty, pgmpy's
// adjustments).
#include "score/local_scores.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "score/compensated_sum.hpp"
#include "score/log_gamma.hpp"
#include "score/log_gamma_ratio.hpp"
#include "score/term_cache.hpp"
#include "tables/cell_index.hpp"
#include "tables/kernel_choice.hpp"
#include "tables/small_counts.hpp"

namespace tarnlow::score {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Counts below this take their term from a cache filled as they occur.
constexpr uint32_t kCachedCounts = 128;
// Tables of more cells than kSparseRatio times the observations are scored
// from the sorted cell indices, as the BDeu score chooses its sparse path;
// kCellsPerFilledTerm (term_cache.hpp) as there.
// Tables of up to this many cells (4 KiB) are counted on the stack.
constexpr uint32_t kStackCells = 1024;
// Cell indices computed at a time while counting a dense table.
constexpr int32_t kChunk = 1024;
// The log-likelihood's terms n ln(n / N) are cached for blocks of fewer
// observations than this; dense tables of at least kCellsPerFilledLogLik
// cells for each that filling the cache evaluates have it filled first.
constexpr uint32_t kCachedTotals = 64;
constexpr uint32_t kCellsPerFilledLogLik = 16;
// Tables of up to kCopyCells cells are counted into kCopies interleaved
// copies from kCopiesObs observations on (fewer rarely repeat a cell back to
// back).
constexpr int kCopies = 4;
constexpr uint32_t kCopyCells = 256;
constexpr int32_t kCopiesObs = 256;

bool isDirichlet(ScoreType t) noexcept {
  return t != ScoreType::kLogLik && t != ScoreType::kAic && t != ScoreType::kBic;
}

bool usesIss(ScoreType t) noexcept {
  return t == ScoreType::kBde || t == ScoreType::kBdeAccurate || t == ScoreType::kBds ||
         t == ScoreType::kBdsPgmpy;
}

// The priors of a Dirichlet score per cell and per block (configuration).
struct Priors {
  double cell;
  double block;
};

Priors priorsOf(ScoreSpec spec, uint32_t lastLevels, uint32_t blocks,
                uint32_t observedBlocks) noexcept {
  const auto r = static_cast<double>(lastLevels);
  const double q = observedBlocks == 0 ? 1.0 : static_cast<double>(observedBlocks);
  switch (spec.type) {
    case ScoreType::kBds:
      return {spec.iss / (r * q), spec.iss / q};
    case ScoreType::kBdsPgmpy:
      return {spec.iss / (r * static_cast<double>(blocks)), spec.iss / q};
    case ScoreType::kBdj:
      return {0.5, 0.5 * r};
    case ScoreType::kBdjBnlearn:
      return {0.5, blocks == 1 ? r : 0.5 * r};
    case ScoreType::kK2:
    case ScoreType::kK2Pgmpy:
      return {1.0, r};
    default:  // kBde
      return {spec.iss / (r * static_cast<double>(blocks)), spec.iss / static_cast<double>(blocks)};
  }
}

// The log-likelihood's terms n ln(n / N) for 0 < n <= N, and 0 for n = 0
// (not 0 times -inf), cached for N below kCachedTotals: the same
// expression, so the same bits, as evaluated afresh.
class LogLikTerms {
 public:
  LogLikTerms() = default;
  LogLikTerms(const LogLikTerms&) = delete;
  LogLikTerms& operator=(const LogLikTerms&) = delete;

  double operator()(uint32_t n, uint32_t total) noexcept {
    const uint32_t at = total * kCachedTotals + n;
    const uint64_t bit = uint64_t{1} << (at % 64);
    if ((known_[at / 64] & bit) == 0) {
      const auto count = static_cast<double>(n);
      values_[at] = n == 0 ? 0.0 : count * log(count / static_cast<double>(total));
      known_[at / 64] |= bit;
    }
    return values_[at];
  }

  // The values of every N below `bound` (at most kCachedTotals), all filled,
  // row N at N * kCachedTotals, for loops that look them up without a check.
  const double* upTo(uint32_t bound) noexcept {
    for (uint32_t total = 0; total < bound; ++total)
      for (uint32_t n = 0; n <= total; ++n) (void)(*this)(n, total);
    return values_;
  }

 private:
  uint64_t known_[kCachedTotals * kCachedTotals / 64] = {};
  double values_[kCachedTotals * kCachedTotals];
};

// The sum over the blocks of a family, fed block by block in ascending
// order. addsZero: adding +0 to the compensated sum changes no bit of it,
// since neither of its parts is ever -0 (each starts +0, and a rounded sum
// is -0 only when both addends are, which no term here is: every term is a
// sum that starts at +0, or such a sum less +0).
class FamilySum {
 public:
  FamilySum(ScoreSpec spec, Priors priors) noexcept
      : dirichlet_(isDirichlet(spec.type)), cellTerms_(priors.cell), blockTerms_(priors.block) {}

  // The counts of one block (zeros allowed) and their sum.
  void block(const uint32_t* counts, uint32_t numCells, uint32_t blockCount) noexcept {
    double cells = 0.0;
    if (!dirichlet_ && blockCount < kCachedTotals) {
      // An empty cell adds exactly +0 (no other term is -0: n = N gives
      // +0), and so does an empty block (see addsZero): no branch tells
      // them apart.
      for (uint32_t k = 0; k < numCells; ++k) cells += logTerms_(counts[k], blockCount);
      sum_.add(cells);
      return;
    }
    if (blockCount == 0) return;
    if (dirichlet_) {
      // An empty cell's term is exactly +0, which changes no bit of the
      // sum: a dense table's zeros and the sorted indices' gaps agree.
      for (uint32_t k = 0; k < numCells; ++k) cells += cellTerms_(counts[k]);
      // The cancellation is between the block's cells and its own term:
      // their difference goes into the compensated sum.
      sum_.add(cells - blockTerms_(blockCount));
      return;
    }
    // Terms of one sign: a plain sum loses nothing to cancellation.
    const auto total = static_cast<double>(blockCount);
    for (uint32_t k = 0; k < numCells; ++k) {
      if (counts[k] == 0) continue;
      const auto n = static_cast<double>(counts[k]);
      cells += n * log(n / total);
    }
    sum_.add(cells);
  }

  // block() for every block of a dense table of Dirichlet terms whose
  // counts are all below `bound` and block counts below `blockBound` (both
  // at most kCachedCounts): the terms looked up without a check, the same
  // terms in the same order.
  template <bool kSkipEmpty>
  void cachedBlocks(const uint32_t* counts, uint32_t blocks, uint32_t lastLevels, uint32_t bound,
                    uint32_t blockBound) noexcept {
    const double* cell = cellTerms_.upTo(bound - 1);
    const double* block = blockTerms_.upTo(blockBound - 1);
    for (uint32_t b = 0; b < blocks; ++b, counts += lastLevels) {
      double cells = 0.0;
      uint32_t blockCount = 0;
      for (uint32_t k = 0; k < lastLevels; ++k) {
        cells += cell[counts[k]];
        blockCount += counts[k];
      }
      // An empty block's terms are +0 (n = 0 gives lgamma(a) - lgamma(a)):
      // adding it changes no bit (addsZero). Skipping it costs less where
      // most blocks are occupied, adding it less than a branch that
      // mostly empty tables mispredict.
      if (!kSkipEmpty || blockCount != 0) sum_.add(cells - block[blockCount]);
    }
  }

  // block() for every block of a dense table of log-likelihood terms
  // whose block counts are all below `blockBound` (at most kCachedTotals):
  // the terms looked up without a check, the same terms in the same order.
  void cachedLogLik(const uint32_t* counts, uint32_t blocks, uint32_t lastLevels,
                    uint32_t blockBound) noexcept {
    const double* terms = logTerms_.upTo(blockBound);
    for (uint32_t b = 0; b < blocks; ++b, counts += lastLevels) {
      uint32_t blockCount = 0;
      for (uint32_t k = 0; k < lastLevels; ++k) blockCount += counts[k];
      const double* row = terms + std::size_t{blockCount} * kCachedTotals;
      double cells = 0.0;
      for (uint32_t k = 0; k < lastLevels; ++k) cells += row[counts[k]];
      sum_.add(cells);
    }
  }

  double value() const noexcept { return sum_.value(); }

 private:
  bool dirichlet_;
  GammaTerms cellTerms_;
  GammaTerms blockTerms_;
  LogLikTerms logTerms_;
  CompensatedSum sum_;
};

// The family's terms after the sum of its blocks.
double finish(double sum, ScoreSpec spec, int32_t numObs, uint32_t lastLevels, uint32_t blocks,
              uint32_t observedBlocks, Priors priors) noexcept {
  const auto unobserved = static_cast<double>(blocks - observedBlocks);
  switch (spec.type) {
    case ScoreType::kAic:
    case ScoreType::kBic: {
      double k = spec.k;
      if (k != k)
        k = spec.type == ScoreType::kAic ? 1.0
            : numObs > 0                 ? log(static_cast<double>(numObs)) / 2.0
                                         : 0.0;
      const double parameters = static_cast<double>(lastLevels - 1) * static_cast<double>(blocks);
      return sum - k * parameters;
    }
    case ScoreType::kK2Pgmpy:
      return sum + unobserved * logGamma(static_cast<double>(lastLevels));
    case ScoreType::kBdsPgmpy:
      return sum - unobserved * logGamma(priors.block);
    default:
      return sum;
  }
}

// The blocks of a dense table with a count (q+), and the bitwise or of its
// counts into *largest; kLevels is lastLevels where known at compile time
// (0 where not), so that the common child level counts unroll.
template <uint32_t kLevels>
uint32_t observedBlocks(const uint32_t* counts, uint32_t blocks, uint32_t lastLevels,
                        uint32_t* largest) noexcept {
  const uint32_t r = kLevels != 0 ? kLevels : lastLevels;
  uint32_t observed = 0, all = 0;
  for (uint32_t b = 0; b < blocks; ++b, counts += r) {
    uint32_t any = 0;
    for (uint32_t k = 0; k < r; ++k) any |= counts[k];
    observed += any != 0 ? 1u : 0u;
    all |= any;
  }
  *largest = all;
  return observed;
}

// Dense: a counted table, block by block; a first pass finds q+ where the
// score needs it.
double scoreTable(const uint32_t* counts, int32_t numObs, uint32_t jointSize, uint32_t lastLevels,
                  ScoreSpec spec) noexcept {
  const uint32_t blocks = jointSize / lastLevels;
  uint32_t observed = 0;
  // The bitwise or of the counts bounds the largest (below twice it): found
  // in the same pass as q+ where the score needs that.
  uint32_t largest = 0;
  const bool bounded = jointSize >= kCellsPerFilledLogLik;
  if (spec.type == ScoreType::kBds || spec.type == ScoreType::kBdsPgmpy ||
      spec.type == ScoreType::kK2Pgmpy) {
    switch (lastLevels) {
      case 2:
        observed = observedBlocks<2>(counts, blocks, lastLevels, &largest);
        break;
      case 3:
        observed = observedBlocks<3>(counts, blocks, lastLevels, &largest);
        break;
      case 4:
        observed = observedBlocks<4>(counts, blocks, lastLevels, &largest);
        break;
      default:
        observed = observedBlocks<0>(counts, blocks, lastLevels, &largest);
        break;
    }
  } else if (bounded) {
    for (uint32_t k = 0; k < jointSize; ++k) largest |= counts[k];
  }
  const Priors priors = priorsOf(spec, lastLevels, blocks, observed);
  FamilySum sum(spec, priors);
  if (isDirichlet(spec.type) && jointSize >= kCellsPerFilledTerm) {
    const uint64_t bound = uint64_t{largest} + 1, blockBound = uint64_t{largest} * lastLevels + 1;
    if (blockBound <= kCachedCounts && jointSize / kCellsPerFilledTerm >= bound + blockBound) {
      if (uint64_t(numObs) >= blocks)
        sum.cachedBlocks<true>(counts, blocks, lastLevels, static_cast<uint32_t>(bound),
                               static_cast<uint32_t>(blockBound));
      else
        sum.cachedBlocks<false>(counts, blocks, lastLevels, static_cast<uint32_t>(bound),
                                static_cast<uint32_t>(blockBound));
      return finish(sum.value(), spec, numObs, lastLevels, blocks, observed, priors);
    }
  }
  if (!isDirichlet(spec.type) && bounded) {
    // Filling costs a log for each pair (n, N) up to the bound.
    const uint64_t blockBound = uint64_t{largest} * lastLevels + 1;
    if (blockBound <= kCachedTotals &&
        jointSize / kCellsPerFilledLogLik >= blockBound * (blockBound + 1) / 2) {
      sum.cachedLogLik(counts, blocks, lastLevels, static_cast<uint32_t>(blockBound));
      return finish(sum.value(), spec, numObs, lastLevels, blocks, observed, priors);
    }
  }
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t* block = counts + std::size_t{b} * lastLevels;
    uint32_t blockCount = 0;
    for (uint32_t k = 0; k < lastLevels; ++k) blockCount += block[k];
    sum.block(block, lastLevels, blockCount);
  }
  return finish(sum.value(), spec, numObs, lastLevels, blocks, observed, priors);
}

// Sparse: the occupied cells in ascending order, cells[i] holding counts[i]
// observations; the blocks are the cell indices divided by lastLevels.
double scoreOccupied(const uint32_t* cells, const uint32_t* counts, uint32_t occupied,
                     int32_t numObs, uint32_t jointSize, uint32_t lastLevels,
                     ScoreSpec spec) noexcept {
  const uint32_t blocks = jointSize / lastLevels;
  uint32_t observed = 0;
  for (uint32_t i = 0; i < occupied; ++i)
    observed += i == 0 || cells[i] / lastLevels != cells[i - 1] / lastLevels ? 1u : 0u;
  const Priors priors = priorsOf(spec, lastLevels, blocks, observed);
  FamilySum sum(spec, priors);
  for (uint32_t i = 0; i < occupied;) {
    const uint32_t block = cells[i] / lastLevels;
    uint32_t end = i, blockCount = 0;
    for (; end < occupied && cells[end] / lastLevels == block; ++end) blockCount += counts[end];
    sum.block(counts + i, end - i, blockCount);
    i = end;
  }
  return finish(sum.value(), spec, numObs, lastLevels, blocks, observed, priors);
}

// Frees on every path.
struct HeapBlock {
  void* p = nullptr;
  ~HeapBlock() { std::free(p); }
};

// Counts the observations of `source` into a zeroed table of jointSize
// cells, as the BDeu score counts its dense tables: by the small-table
// kernel of the call's features (tables::smallCountKernel, the choice the
// BDeu score makes too), else an increment per observation, into kCopies interleaved
// copies of a small table (which break the chain of repeated increments of
// one cell) that are then added into the first.
bool countInto(CellIndexSource source, int32_t numObs, uint32_t jointSize,
               tables::Features features, uint32_t* table) noexcept {
  const tables::SmallCountKernel small = tables::smallCountKernel(features, jointSize);
  uint32_t copies[kCopies * kCopyCells];
  const bool copied = small == nullptr && numObs >= kCopiesObs && jointSize <= kCopyCells;
  if (copied) std::memset(copies, 0, sizeof(uint32_t) * kCopies * jointSize);
  uint32_t indices[kChunk];
  uint32_t bad = 0;
  for (int32_t first = 0; first < numObs; first += kChunk) {
    const int32_t count = numObs - first < kChunk ? numObs - first : kChunk;
    bad |= source.fill(source.context, first, count, indices);
    if (small != nullptr) {
      small(indices, count, jointSize, table);
    } else if (copied) {
      int32_t k = 0;
      for (; count - k >= kCopies; k += kCopies)
        for (int copy = 0; copy < kCopies; ++copy)
          ++copies[std::size_t{jointSize} * static_cast<std::size_t>(copy) + indices[k + copy]];
      for (; k < count; ++k) ++copies[indices[k]];
    } else {
      for (int32_t k = 0; k < count; ++k) ++table[indices[k]];
    }
  }
  if (copied)
    for (uint32_t cell = 0; cell < jointSize; ++cell)
      for (int copy = 0; copy < kCopies; ++copy)
        table[cell] += copies[std::size_t{jointSize} * static_cast<std::size_t>(copy) + cell];
  return (bad >> 31) == 0;
}

struct Scored {
  double score;
  bool badCode;
  bool heapFailed;
};

Scored scoreCells(CellIndexSource source, int32_t numObs, uint32_t jointSize, uint32_t lastLevels,
                  ScoreSpec spec, Path path, tables::Features features) noexcept {
  const bool sparse =
      path == Path::kChosen ? int64_t{jointSize} > kSparseRatio * numObs : path == Path::kSparse;
  HeapBlock heap;
  if (!sparse) {
    uint32_t stack[kStackCells];
    uint32_t* table = stack;
    if (jointSize <= kStackCells) {
      std::memset(stack, 0, sizeof(uint32_t) * jointSize);
    } else {
      heap.p = std::calloc(jointSize, sizeof(uint32_t));
      if (heap.p == nullptr) return {kNaN, false, true};
      table = static_cast<uint32_t*>(heap.p);
    }
    if (!countInto(source, numObs, jointSize, features, table)) return {kNaN, true, false};
    return {scoreTable(table, numObs, jointSize, lastLevels, spec), false, false};
  }
  const auto n = static_cast<std::size_t>(numObs);
  heap.p = std::malloc((2 * n + 1) * sizeof(uint32_t));
  if (heap.p == nullptr) return {kNaN, false, true};
  auto* keys = static_cast<uint32_t*>(heap.p);
  uint32_t* counts = keys + n;
  if (numObs > 0 && (source.fill(source.context, 0, numObs, keys) >> 31) != 0)
    return {kNaN, true, false};
  std::sort(keys, keys + n);
  // Runs of equal indices become (cell, count) pairs in place: the pair
  // written never passes the index read.
  uint32_t occupied = 0;
  for (std::size_t i = 0; i < n;) {
    const uint32_t cell = keys[i];
    uint32_t count = 0;
    for (; i < n && keys[i] == cell; ++i) ++count;
    keys[occupied] = cell;
    counts[occupied] = count;
    ++occupied;
  }
  return {scoreOccupied(keys, counts, occupied, numObs, jointSize, lastLevels, spec), false, false};
}

ColumnScore fault(ColumnFault why, int32_t column = -1, int32_t row = -1) noexcept {
  return ColumnScore{kNaN, why, column, row};
}

}  // namespace

ColumnFault checkScoreSpec(ScoreSpec spec) noexcept {
  const auto type = static_cast<int32_t>(spec.type);
  if (type < 0 || type > static_cast<int32_t>(ScoreType::kBdeAccurate))
    return ColumnFault::kArgument;
  if (usesIss(spec.type) && !(spec.iss > 0.0 && spec.iss <= std::numeric_limits<double>::max()))
    return ColumnFault::kAlpha;
  if ((spec.type == ScoreType::kAic || spec.type == ScoreType::kBic) && spec.k == spec.k &&
      !(spec.k >= 0.0 && spec.k <= std::numeric_limits<double>::max()))
    return ColumnFault::kPenalty;
  return ColumnFault::kNone;
}

double localScoreOfCounts(const uint32_t* counts, int32_t numObs, uint32_t jointSize,
                          uint32_t lastLevels, ScoreSpec spec) noexcept {
  if (checkScoreSpec(spec) != ColumnFault::kNone) return kNaN;
  if (spec.type == ScoreType::kBde || spec.type == ScoreType::kBdeAccurate) {
    if (spec.iss / static_cast<double>(jointSize) == 0.0) return kNaN;
    return logMargLikOfCounts(
        counts, numObs, jointSize, lastLevels, spec.iss,
        spec.type == ScoreType::kBde ? Evaluation::kDefinedOrder : Evaluation::kAccurate);
  }
  return scoreTable(counts, numObs, jointSize, lastLevels, spec);
}

double localScoreOfCells(CellIndexSource source, int32_t numObs, uint32_t jointSize,
                         uint32_t lastLevels, ScoreSpec spec, Path path,
                         bool* heapFailed) noexcept {
  if (checkScoreSpec(spec) != ColumnFault::kNone) return kNaN;
  if (spec.type == ScoreType::kBde)
    return logMargLikOfCells(source, numObs, jointSize, lastLevels, spec.iss, path, heapFailed);
  const Scored scored =
      scoreCells(source, numObs, jointSize, lastLevels, spec, path, tables::featuresFor(numObs));
  if (scored.heapFailed) *heapFailed = true;
  return scored.score;
}

ColumnScore localScoreColumns(const CodeColumn* columns, int32_t numVars, int32_t numObs,
                              ScoreSpec spec, Path path) noexcept {
  const ColumnFault specFault = checkScoreSpec(spec);
  if (specFault == ColumnFault::kArgument) return fault(specFault);
  if (spec.type == ScoreType::kBde || spec.type == ScoreType::kBdeAccurate)
    return logMargLikColumns(
        columns, numVars, numObs, spec.iss, path,
        spec.type == ScoreType::kBde ? Evaluation::kDefinedOrder : Evaluation::kAccurate);
  uint32_t jointSize = 0;
  const ColumnScore shape = checkColumnShape(columns, numVars, numObs, &jointSize);
  if (shape.fault != ColumnFault::kNone) return shape;
  if (specFault != ColumnFault::kNone) return fault(specFault);
  // The call's one question to the processor, for the column kernel and
  // the counting alike.
  const tables::Features features = tables::featuresFor(numObs);
  ColumnCellSource cells;
  if (!cells.start(columns, numVars, jointSize, features)) return fault(ColumnFault::kMemory);
  const Scored scored =
      scoreCells(cells.source(), numObs, jointSize,
                 static_cast<uint32_t>(columns[numVars - 1].levels), spec, path, features);
  if (scored.heapFailed) return fault(ColumnFault::kMemory);
  if (scored.badCode) {
    const ColumnScore bad = firstBadCodeFault(columns, numVars, numObs);
    if (bad.fault != ColumnFault::kNone) return bad;
  }
  return ColumnScore{scored.score, ColumnFault::kNone, -1, -1};
}

}  // namespace tarnlow::score
