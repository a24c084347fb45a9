// The column entry against findLogMargLik on the same codes gathered
// observation-major: each column against an inaccessible page, of a width
// and base of its own. A valid call stores the bits findLogMargLik stores; a
// broken one stores a quiet NaN where findLogMargLik does, and names the
// fault that a plain scan of the arguments finds (the first bad code in
// observation order); the columns are never written.
//
// TARNLOW_FUZZ_MAX_CELLS (environment) is the largest joint table of a call
// that is made, as for fuzz_find_log_marg_lik.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_input.hpp"
#include "guarded.hpp"
#include "score/columns.hpp"
#include "tarnlow.h"

using namespace tarnlow::fuzz;
using tarnlow::score::CodeColumn;
using tarnlow::score::ColumnFault;
using tarnlow::score::ColumnScore;

namespace {

constexpr int64_t kMaxCodes = int64_t{1} << 22;
constexpr int32_t kMaxVars = 256;

int64_t maxCells() {
  static const int64_t cells = [] {
    const char* text = std::getenv("TARNLOW_FUZZ_MAX_CELLS");
    const long long value = text ? std::atoll(text) : 0;
    return value > 0 ? std::min<int64_t>(value, kInt32Max) : kInt32Max;
  }();
  return cells;
}

// A code as a column of `width` bytes holds it: the low bytes, signed.
int64_t narrowed(int64_t code, int32_t width) {
  if (width == 1) return static_cast<int8_t>(code);
  if (width == 2) return static_cast<int16_t>(code);
  return static_cast<int32_t>(code);
}

// One column in a guarded array of its own width.
class Column {
 public:
  Column(const std::vector<int64_t>& codes, int32_t width, Edge edge) : width_(width) {
    if (width == 1)
      fillAs(bytes_, codes, edge);
    else if (width == 2)
      fillAs(words_, codes, edge);
    else
      fillAs(longs_, codes, edge);
  }
  const void* data() const {
    return width_ == 1   ? static_cast<const void*>(bytes_->data())
           : width_ == 2 ? static_cast<const void*>(words_->data())
                         : static_cast<const void*>(longs_->data());
  }
  bool intact() const {
    return width_ == 1   ? bytes_->holds(bytesImage_)
           : width_ == 2 ? words_->holds(wordsImage_)
                         : longs_->holds(longsImage_);
  }

 private:
  template <typename T>
  void fillAs(std::unique_ptr<GuardedArray<T>>& array, const std::vector<int64_t>& codes,
              Edge edge) {
    std::vector<T> image(codes.size());
    for (std::size_t k = 0; k < codes.size(); ++k) image[k] = static_cast<T>(codes[k]);
    array = std::make_unique<GuardedArray<T>>(codes.size(), edge);
    array->fill(image);
    if constexpr (sizeof(T) == 1)
      bytesImage_ = image;
    else if constexpr (sizeof(T) == 2)
      wordsImage_ = image;
    else
      longsImage_ = image;
  }

  int32_t width_;
  std::unique_ptr<GuardedArray<int8_t>> bytes_;
  std::unique_ptr<GuardedArray<int16_t>> words_;
  std::unique_ptr<GuardedArray<int32_t>> longs_;
  std::vector<int8_t> bytesImage_;
  std::vector<int16_t> wordsImage_;
  std::vector<int32_t> longsImage_;
};

// What a plain scan of the arguments finds, in the order of ColumnFault.
ColumnScore expectedFault(const std::vector<CodeColumn>& columns, int32_t numObs, double alpha,
                          const std::vector<std::vector<int64_t>>& codes) {
  const double nan = std::nan("");
  const auto numVars = static_cast<int32_t>(columns.size());
  if (numVars < 1 || numObs < 0 || int64_t{numObs} * numVars > kInt32Max)
    return {nan, ColumnFault::kArgument, -1, -1};
  for (int32_t v = 0; v < numVars; ++v) {
    const CodeColumn& c = columns[std::size_t(v)];
    if ((c.width != 1 && c.width != 2 && c.width != 4) || (c.base != 0 && c.base != 1))
      return {nan, ColumnFault::kArgument, v, -1};
  }
  for (int32_t v = 0; v < numVars; ++v)
    if (columns[std::size_t(v)].levels < 1) return {nan, ColumnFault::kLevels, v, -1};
  double cells = 1.0;
  int64_t product = 1;
  for (const CodeColumn& c : columns) {
    product *= c.levels;
    if (product > kInt32Max) return {nan, ColumnFault::kTableSize, -1, -1};
  }
  cells = static_cast<double>(product);
  if (!(alpha > 0.0 && alpha <= std::numeric_limits<double>::max()) || alpha / cells == 0.0)
    return {nan, ColumnFault::kAlpha, -1, -1};
  for (int32_t row = 0; row < numObs; ++row) {
    for (int32_t v = 0; v < numVars; ++v) {
      const CodeColumn& c = columns[std::size_t(v)];
      const int64_t code = codes[std::size_t(v)][std::size_t(row)];
      if (code >= c.base && code < int64_t{c.levels} + c.base) continue;
      const bool missing =
          (c.base == 0 && code == -1) || (c.base == 1 && c.width == 4 && code == kInt32Min);
      return {nan, missing ? ColumnFault::kMissing : ColumnFault::kOutOfRange, v, row};
    }
  }
  return {0.0, ColumnFault::kNone, -1, -1};
}

void fuzzOne(FuzzInput in) {
  const uint8_t flags = in.byte();
  const int32_t numVars = in.numVars();
  int32_t numObs = in.numObs();
  if (numVars < 1 || numVars > kMaxVars) return;  // no array of descriptors could hold them
  if (numObs > 0 && int64_t{numObs} * numVars <= kInt32Max && int64_t{numObs} * numVars > kMaxCodes)
    numObs = static_cast<int32_t>(kMaxCodes / numVars);
  const int64_t numCodes =
      numObs > 0 && int64_t{numObs} * numVars <= kMaxCodes ? int64_t{numObs} * numVars : 0;
  const int32_t rows = numCodes > 0 ? numObs : 0;

  std::vector<int32_t> levels(static_cast<std::size_t>(numVars));
  for (auto& level : levels) level = in.levelCount();
  const std::vector<int32_t> gatheredCodes = carveCodes(in, numCodes, numVars, levels);

  // Each column's width and base; breaking the contract, now and then one
  // outside it.
  std::vector<CodeColumn> columns(static_cast<std::size_t>(numVars));
  std::vector<std::vector<int64_t>> hostCodes(static_cast<std::size_t>(numVars));
  for (int32_t v = 0; v < numVars; ++v) {
    const uint8_t shape = in.byte();
    int32_t width = shape % 3 == 0 ? 1 : shape % 3 == 1 ? 2 : 4;
    int32_t base = (shape / 3) % 2;
    if (!in.keepsContract() && shape >= 250) {
      width = shape % 2 == 0 ? 3 : 4;
      base = shape % 2 == 0 ? 0 : 2;
    }
    columns[std::size_t(v)] = {nullptr, width, base, levels[std::size_t(v)]};
    std::vector<int64_t>& codes = hostCodes[std::size_t(v)];
    codes.resize(std::size_t(rows));
    for (int32_t row = 0; row < rows; ++row)
      codes[std::size_t(row)] = narrowed(
          int64_t{gatheredCodes[std::size_t(row) * std::size_t(numVars) + std::size_t(v)]} + base,
          width == 3 ? 4 : width);
  }
  const double alpha = in.alpha();

  {
    int64_t product = 1;
    for (int32_t level : levels) {
      product = level < 1 ? kInt32Max + int64_t{1} : product * level;
      if (product > kInt32Max) break;
    }
    if (product <= kInt32Max && product > maxCells()) return;
  }

  std::vector<std::unique_ptr<Column>> held;
  for (int32_t v = 0; v < numVars; ++v) {
    const Edge edge = (flags >> (v % 8)) & 1 ? Edge::kBegin : Edge::kEnd;
    const int32_t width = columns[std::size_t(v)].width;
    held.push_back(
        std::make_unique<Column>(hostCodes[std::size_t(v)], width == 3 ? 4 : width, edge));
    columns[std::size_t(v)].codes = rows > 0 ? held.back()->data() : nullptr;
  }

  const ColumnScore got = tarnlow::score::logMargLikColumns(columns.data(), numVars, numObs, alpha);
  for (const auto& column : held)
    if (!column->intact()) fail("logMargLikColumns wrote into a column");

  const ColumnScore expected = expectedFault(columns, numObs, alpha, hostCodes);
  if (got.fault != expected.fault || got.column != expected.column || got.row != expected.row) {
    std::fprintf(stderr,
                 "numObs %d numVars %d alpha %a: fault %d column %d row %d, expected fault %d "
                 "column %d row %d\n",
                 numObs, numVars, alpha, static_cast<int>(got.fault), got.column, got.row,
                 static_cast<int>(expected.fault), expected.column, expected.row);
    fail("logMargLikColumns names another fault than the scan of its arguments");
  }
  if (got.fault != ColumnFault::kNone) {
    if (!std::isnan(got.score) || (bitsOf(got.score) & (uint64_t{1} << 51)) == 0)
      fail("logMargLikColumns stored other than a quiet NaN with a fault");
    return;
  }

  // The same codes, less their bases, observation-major.
  std::vector<int32_t> gathered(static_cast<std::size_t>(numCodes));
  for (int32_t row = 0; row < rows; ++row)
    for (int32_t v = 0; v < numVars; ++v)
      gathered[std::size_t(row) * std::size_t(numVars) + std::size_t(v)] = static_cast<int32_t>(
          hostCodes[std::size_t(v)][std::size_t(row)] - columns[std::size_t(v)].base);
  double stored = 0.0;
  findLogMargLik(gathered.data(), &numObs, &numVars, levels.data(), &alpha, &stored);
  if (bitsOf(stored) != bitsOf(got.score)) {
    std::fprintf(stderr, "numObs %d numVars %d: columns %a, rows %a\n", numObs, numVars, got.score,
                 stored);
    fail("logMargLikColumns differs from findLogMargLik on the gathered codes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  return runBothWays(bytes, size, fuzzOne);
}
