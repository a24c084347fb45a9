// Families of a search counted from the kept configuration of the child's
// parents: a column added to or taken from them changes each row's index by
// a fixed split of the mixed-radix number, so no family is counted from all
// of its columns. The plain twin hands every column to the column entry.
#include "search/family_scorer.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "score/log_marg_lik.hpp"

namespace tarnlow::search {

namespace {

int64_t codeAt(const score::CodeColumn& c, int32_t row) noexcept {
  const char* at = static_cast<const char*>(c.codes);
  switch (c.width) {
    case 1: {
      int8_t code;
      std::memcpy(&code, at + row, 1);
      return code;
    }
    case 2: {
      int16_t code;
      std::memcpy(&code, at + std::ptrdiff_t{row} * 2, 2);
      return code;
    }
    default: {
      int32_t code;
      std::memcpy(&code, at + std::ptrdiff_t{row} * 4, 4);
      return code;
    }
  }
}

// Division by a divisor fixed for a family, by one multiplication: exact for
// every 32-bit dividend and divisor (Lemire, Kaser and Kurz, 2019).
struct Divisor {
  uint64_t magic;
  uint32_t value;
};

Divisor divisorOf(uint32_t d) noexcept { return {d == 1 ? 0 : UINT64_MAX / d + 1, d}; }

inline uint32_t quotient(uint32_t a, Divisor d) noexcept {
  if (d.value == 1) return a;  // the magic number would be 2^64
  // The top 64 bits of the 96-bit product, in 64-bit halves (no 128-bit type
  // on 32-bit targets).
  const uint64_t low = (d.magic & 0xffffffffu) * a, high = (d.magic >> 32) * a;
  return uint32_t((high + (low >> 32)) >> 32);
}

// Where each row's cell of the requested family comes from.
struct FamilyCells {
  const uint32_t* configRow;
  const uint32_t* other;  // the added or dropped column, else null
  const uint32_t* child;
  uint32_t childLevels;
  uint32_t otherLevels;
  Divisor below;  // product of the levels of the parents after `other`
  Divisor above;  // below times otherLevels (kDrop)
  Change change;
};

uint32_t fillCells(const void* context, int32_t first, int32_t count, uint32_t* indices) noexcept {
  const auto& f = *static_cast<const FamilyCells*>(context);
  const uint32_t* cfg = f.configRow + first;
  const uint32_t* child = f.child + first;
  const uint32_t lc = f.childLevels;
  switch (f.change) {
    case Change::kSame:
      for (int32_t r = 0; r < count; ++r) indices[r] = cfg[r] * lc + child[r];
      break;
    case Change::kAdd: {
      const uint32_t* other = f.other + first;
      const uint32_t lo = f.below.value, lq = f.otherLevels;
      if (lo == 1) {
        for (int32_t r = 0; r < count; ++r) indices[r] = (cfg[r] * lq + other[r]) * lc + child[r];
      } else {
        for (int32_t r = 0; r < count; ++r) {
          const uint32_t hi = quotient(cfg[r], f.below);
          const uint32_t low = cfg[r] - hi * lo;
          indices[r] = ((hi * lq + other[r]) * lo + low) * lc + child[r];
        }
      }
      break;
    }
    case Change::kDrop: {
      const uint32_t lo = f.below.value;
      for (int32_t r = 0; r < count; ++r) {
        const uint32_t hi = quotient(cfg[r], f.above);
        const uint32_t low = cfg[r] - quotient(cfg[r], f.below) * lo;
        indices[r] = (hi * lo + low) * lc + child[r];
      }
      break;
    }
  }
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
                        double alpha) noexcept {
  const int32_t size = node.count + 2;
  auto* parents = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(size)));
  auto* family =
      static_cast<score::CodeColumn*>(std::malloc(sizeof(score::CodeColumn) * std::size_t(size)));
  double result = std::numeric_limits<double>::quiet_NaN();
  if (parents != nullptr && family != nullptr) {
    const int32_t n = familyParents(node, request, parents);
    for (int32_t k = 0; k < n; ++k) family[k] = data.columns[parents[k]];
    family[n] = data.columns[request.child];
    const score::ColumnScore s = score::logMargLikColumns(family, n + 1, data.numObs, alpha);
    if (s.fault == score::ColumnFault::kNone) result = s.score;
  }
  std::free(parents);
  std::free(family);
  return result;
}

}  // namespace

bool scoreEquivalent(ScoreType type) noexcept {
  switch (type) {
    case ScoreType::kBdeu:
      return true;
  }
  return false;
}

score::ColumnScore prepareSearchData(const score::CodeColumn* columns, int32_t numVars,
                                     int32_t numObs, SearchData* data) noexcept {
  *data = SearchData{numVars, numObs, columns, nullptr, nullptr};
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
  if (data->levels == nullptr || data->codes == nullptr) {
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
    for (int32_t r = 0; r < numObs; ++r) data->codes[v][r] = uint32_t(codeAt(c, r) - c.base);
  }
  return {0.0, score::ColumnFault::kNone, -1, -1};
}

void releaseSearchData(SearchData* data) noexcept {
  if (data->codes != nullptr)
    for (int32_t v = 0; v < data->numVars; ++v) std::free(data->codes[v]);
  std::free(data->codes);
  std::free(data->levels);
  data->codes = nullptr;
  data->levels = nullptr;
}

uint64_t familyCells(const SearchData& data, const NodeParents& node,
                     FamilyRequest request) noexcept {
  uint64_t cells = node.configs * uint64_t(data.levels[request.child]);
  if (request.change == Change::kAdd) cells *= uint64_t(data.levels[request.other]);
  if (request.change == Change::kDrop) cells /= uint64_t(data.levels[request.other]);
  return cells > kMaxCells ? kMaxCells + 1 : cells;
}

double scoreFamily(const SearchData& data, const NodeParents& node, FamilyRequest request,
                   ScoreType type, double alpha, Counting counting) noexcept {
  // configs fits kMaxCells, levels are below 2^31: the product fits 64 bits.
  const uint64_t cells = familyCells(data, node, request);
  if (cells > kMaxCells) return -std::numeric_limits<double>::infinity();
  if (counting == Counting::kFromScratch) return scoreFromScratch(data, node, request, alpha);

  FamilyCells f{node.configRow,
                nullptr,
                data.codes[request.child],
                uint32_t(data.levels[request.child]),
                1,
                divisorOf(1),
                divisorOf(1),
                request.change};
  if (request.change != Change::kSame) {
    f.other = data.codes[request.other];
    f.otherLevels = uint32_t(data.levels[request.other]);
    uint64_t below = 1;
    for (int32_t k = node.count - 1; k >= 0 && node.parents[k] > request.other; --k)
      below *= uint64_t(data.levels[node.parents[k]]);
    f.below = divisorOf(uint32_t(below));
    if (request.change == Change::kDrop) f.above = divisorOf(uint32_t(below * f.otherLevels));
  }
  switch (type) {
    case ScoreType::kBdeu: {
      bool heapFailed = false;
      const double s =
          score::logMargLikOfCells({fillCells, &f}, data.numObs, uint32_t(cells), f.childLevels,
                                   alpha, score::Path::kChosen, &heapFailed);
      return s;
    }
  }
  return std::numeric_limits<double>::quiet_NaN();
}

void setParents(const SearchData& data, NodeParents* node, const int32_t* parents,
                int32_t count) noexcept {
  if (node->parents != parents)
    std::memmove(node->parents, parents, sizeof(int32_t) * std::size_t(count));
  node->count = count;
  node->configs = 1;
  for (int32_t r = 0; r < data.numObs; ++r) node->configRow[r] = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t p = node->parents[k];
    const uint32_t l = uint32_t(data.levels[p]);
    const uint32_t* codes = data.codes[p];
    for (int32_t r = 0; r < data.numObs; ++r)
      node->configRow[r] = node->configRow[r] * l + codes[r];
    node->configs *= l;
  }
}

}  // namespace tarnlow::search
