// Families of a search counted from the kept configuration of the child's
// parents: a column added to or taken from them changes each row's index by
// a fixed split of the mixed-radix number, so no family is counted from all
// of its columns. The plain twin hands every column to the column entry.
#include "search/family_scorer.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "score/local_scores.hpp"
#include "score/log_marg_lik.hpp"
#include "search/family_cells.hpp"
#include "tables/cpu_features.hpp"

namespace tarnlow::search {

namespace {

uint32_t fillCells(const void* context, int32_t first, int32_t count, uint32_t* indices) noexcept {
  fillFamilyCells(*static_cast<const FamilyCells*>(context), first, count, indices);
  return 0;
}

uint32_t fillCellsAvx2(const void* context, int32_t first, int32_t count,
                       uint32_t* indices) noexcept {
  fillFamilyCellsAvx2(*static_cast<const FamilyCells*>(context), first, count, indices);
  return 0;
}

}  // namespace

int32_t familyParents(const NodeParents& node, FamilyRequest request, int32_t* out) noexcept {
  int32_t n = 0;
  bool placed = request.change != Change::kAdd;
  for (int32_t k = 0; k < node.count; ++k) {
    const int32_t p = node.parents[k];
    if (request.change == Change::kDrop && p == request.other) continue;
    if (!placed && request.other < p) {
      out[n++] = request.other;
      placed = true;
    }
    out[n++] = p;
  }
  if (!placed) out[n++] = request.other;
  return n;
}

namespace {

double scoreFromScratch(const SearchData& data, const NodeParents& node, FamilyRequest request,
                        ScoreSpec spec) noexcept {
  const int32_t size = node.count + 2;
  auto* parents = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(size)));
  auto* family =
      static_cast<score::CodeColumn*>(std::malloc(sizeof(score::CodeColumn) * std::size_t(size)));
  double result = std::numeric_limits<double>::quiet_NaN();
  if (parents != nullptr && family != nullptr) {
    const int32_t n = familyParents(node, request, parents);
    for (int32_t k = 0; k < n; ++k) family[k] = data.columns[parents[k]];
    family[n] = data.columns[request.child];
    const score::ColumnScore s = score::localScoreColumns(family, n + 1, data.numObs, spec);
    if (s.fault == score::ColumnFault::kNone) result = s.score;
  }
  std::free(parents);
  std::free(family);
  return result;
}

}  // namespace

Counting resolveCounting(Counting requested) noexcept {
  if (requested == Counting::kFromScratch || requested == Counting::kPortable) return requested;
#ifdef TARNLOW_CPU_FEATURES
  if (CPU_FEATURE_ACTIVE(AVX2)) return Counting::kAvx2;
#endif
  return Counting::kPortable;
}

bool scoreEquivalent(ScoreType type) noexcept {
  switch (type) {
    case ScoreType::kBde:
    case ScoreType::kLogLik:
    case ScoreType::kAic:
    case ScoreType::kBic:
      return true;
    default:
      return false;
  }
}

score::ColumnScore prepareSearchData(const score::CodeColumn* columns, int32_t numVars,
                                     int32_t numObs, SearchData* data) noexcept {
  *data = SearchData{numVars, numObs, columns, nullptr, nullptr, nullptr};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (columns == nullptr || numVars < 1 || numObs < 0)
    return {nan, score::ColumnFault::kArgument, -1, -1};
  for (int32_t v = 0; v < numVars; ++v) {
    score::ColumnScore alone = score::logMargLikColumns(columns + v, 1, numObs, 1.0);
    if (alone.fault != score::ColumnFault::kNone) {
      alone.column = v;
      return alone;
    }
  }
  data->levels = static_cast<int32_t*>(std::calloc(std::size_t(numVars), sizeof(int32_t)));
  data->codes = static_cast<uint32_t**>(std::calloc(std::size_t(numVars), sizeof(uint32_t*)));
  data->zeros =
      static_cast<uint32_t*>(std::calloc(numObs > 0 ? std::size_t(numObs) : 1u, sizeof(uint32_t)));
  if (data->levels == nullptr || data->codes == nullptr || data->zeros == nullptr) {
    releaseSearchData(data);
    return {nan, score::ColumnFault::kMemory, -1, -1};
  }
  for (int32_t v = 0; v < numVars; ++v) {
    const score::CodeColumn& c = columns[v];
    data->levels[v] = c.levels;
    data->codes[v] = static_cast<uint32_t*>(
        std::malloc(sizeof(uint32_t) * (numObs > 0 ? std::size_t(numObs) : 1u)));
    if (data->codes[v] == nullptr) {
      releaseSearchData(data);
      return {nan, score::ColumnFault::kMemory, -1, -1};
    }
    for (int32_t r = 0; r < numObs; ++r)
      data->codes[v][r] = uint32_t(int64_t{score::codeAt(c, r)} - c.base);
  }
  return {0.0, score::ColumnFault::kNone, -1, -1};
}

void releaseSearchData(SearchData* data) noexcept {
  if (data->codes != nullptr)
    for (int32_t v = 0; v < data->numVars; ++v) std::free(data->codes[v]);
  std::free(data->codes);
  std::free(data->levels);
  std::free(data->zeros);
  data->codes = nullptr;
  data->levels = nullptr;
  data->zeros = nullptr;
}

uint64_t familyCells(const SearchData& data, const NodeParents& node,
                     FamilyRequest request) noexcept {
  uint64_t cells = node.configs * uint64_t(data.levels[request.child]);
  if (request.change == Change::kAdd) cells *= uint64_t(data.levels[request.other]);
  if (request.change == Change::kDrop) cells /= uint64_t(data.levels[request.other]);
  return cells > kMaxCells ? kMaxCells + 1 : cells;
}

double scoreFamily(const SearchData& data, const NodeParents& node, FamilyRequest request,
                   ScoreSpec spec, Counting counting) noexcept {
  // configs fits kMaxCells, levels are below 2^31: the product fits 64 bits.
  const uint64_t cells = familyCells(data, node, request);
  if (cells > kMaxCells) return -std::numeric_limits<double>::infinity();
  if (counting == Counting::kFromScratch) return scoreFromScratch(data, node, request, spec);

  const int32_t k = node.count;
  FamilyCells f{prefixRows(data, node, k),
                nullptr,
                nullptr,
                nullptr,
                data.codes[request.child],
                uint32_t(data.levels[request.child]),
                0,
                0,
                0,
                request.change};
  if (request.change != Change::kSame) {
    // The place of `other` among the parents, and the levels after it.
    int32_t place = k;
    while (place > 0 && node.parents[place - 1] >= request.other) --place;
    uint64_t after = 1;
    for (int32_t j = k - 1; j >= place; --j)
      if (node.parents[j] != request.other) after *= uint64_t(data.levels[node.parents[j]]);
    f.other = data.codes[request.other];
    f.low = prefixRows(data, node, place);
    if (request.change == Change::kAdd) {
      f.addLow = uint32_t((uint64_t(data.levels[request.other]) - 1) * after);
      f.addOther = uint32_t(after);
    } else {
      f.high = prefixRows(data, node, place + 1);
      f.dropScale = uint32_t(after);
    }
  }
  bool heapFailed = false;
  return score::localScoreOfCells({counting == Counting::kAvx2 ? fillCellsAvx2 : fillCells, &f},
                                  data.numObs, uint32_t(cells), f.childLevels, spec,
                                  score::Path::kChosen, &heapFailed);
}

bool setParents(const SearchData& data, NodeParents* node, const int32_t* parents, int32_t count,
                int64_t* bytes) noexcept {
  const std::size_t rows = std::size_t(data.numObs);
  // The prefixes over the parents that stay in place are kept.
  int32_t same = 0;
  if (node->parents != parents)
    while (same < count && same < node->count && node->parents[same] == parents[same]) ++same;
  if (count > node->capacity) {
    same = 0;
    // Room to grow: pages of a large block are only mapped when first
    // touched, and the prefixes are recounted, never copied.
    const int32_t capacity = count < 4 ? 4 : 2 * count;
    auto* grown =
        static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * rows * std::size_t(capacity) + 1));
    if (grown == nullptr) return false;
    std::free(node->prefix);
    *bytes += int64_t(sizeof(uint32_t) * rows) * (capacity - node->capacity);
    node->prefix = grown;
    node->capacity = capacity;
  }
  if (node->parents != parents)
    std::memmove(node->parents, parents, sizeof(int32_t) * std::size_t(count));
  node->count = count;
  node->configs = 1;
  for (int32_t s = 0; s < count; ++s) {
    const int32_t p = node->parents[s];
    const uint32_t l = uint32_t(data.levels[p]);
    node->configs *= l;
    if (s < same) continue;
    const uint32_t* __restrict codes = data.codes[p];
    const uint32_t* __restrict before = prefixRows(data, *node, s);
    uint32_t* __restrict out = node->prefix + std::size_t(s) * rows;
    for (std::size_t r = 0; r < rows; ++r) out[r] = before[r] * l + codes[r];
  }
  return true;
}

void releaseParents(NodeParents* node) noexcept {
  std::free(node->prefix);
  node->prefix = nullptr;
  node->capacity = 0;
}

}  // namespace tarnlow::search
