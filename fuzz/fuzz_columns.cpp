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

#include "column_codes.hpp"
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

// One column's host codes against an inaccessible page.
class Column {
 public:
  Column(const std::vector<unsigned char>& bytes, Edge edge)
      : array_(bytes.size(), edge), image_(bytes) {
    array_.fill(bytes);
  }
  const void* data() const { return array_.data(); }
  bool intact() const { return array_.holds(image_); }

 private:
  GuardedArray<unsigned char> array_;
  const std::vector<unsigned char>& image_;
};

// What a plain scan of the arguments finds, in the order of ColumnFault.
ColumnScore expectedFault(const std::vector<CodeColumn>& columns, int32_t numObs, double alpha,
                          const std::vector<std::vector<unsigned char>>& bytes) {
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
  const BadHostCode bad = firstBadHostCode(columns, bytes, numObs);
  if (bad.column < 0) return {0.0, ColumnFault::kNone, -1, -1};
  return {nan, bad.missing ? ColumnFault::kMissing : ColumnFault::kOutOfRange, bad.column, bad.row};
}

// Buffers kept from one input to the next: a large call's codes run to
// tens of megabytes, which fresh allocations would fault in page by page
// on every input. The target runs one input at a time, on one thread.
struct Scratch {
  std::vector<int32_t> codes;                    // carved, then gathered back
  std::vector<std::vector<unsigned char>> bytes  // each column's host codes
      = std::vector<std::vector<unsigned char>>(kMaxVars);
};
Scratch scratch;

// One call of the column entry as the input describes it: the level counts,
// each column's width and base, the host's codes (base added, narrowed to
// the width, in scratch.bytes) and the prior.
struct ColumnCall {
  uint8_t edges = 0;  // bit v % 8: column v against the page before it, not after
  int32_t numVars = 0, numObs = 0, rows = 0;
  int64_t numCodes = 0;
  std::vector<int32_t> levels;
  std::vector<CodeColumn> columns;
  double alpha = 0.0;
};

// Carves the call from the input; false when no call is to be made (more
// variables than descriptors, or a table above TARNLOW_FUZZ_MAX_CELLS).
bool carveCall(FuzzInput& in, ColumnCall& call) {
  call.edges = in.byte();
  const int32_t numVars = call.numVars = in.numVars();
  int32_t numObs = in.numObs();
  if (numVars < 1 || numVars > kMaxVars) return false;
  if (numObs > 0 && int64_t{numObs} * numVars <= kInt32Max && int64_t{numObs} * numVars > kMaxCodes)
    numObs = static_cast<int32_t>(kMaxCodes / numVars);
  call.numObs = numObs;
  call.numCodes =
      numObs > 0 && int64_t{numObs} * numVars <= kMaxCodes ? int64_t{numObs} * numVars : 0;
  const int32_t rows = call.rows = call.numCodes > 0 ? numObs : 0;

  call.levels.resize(static_cast<std::size_t>(numVars));
  for (auto& level : call.levels) level = in.levelCount();
  carveCodes(in, call.numCodes, numVars, call.levels, scratch.codes);

  // Each column's width and base; breaking the contract, now and then one
  // outside it.
  call.columns.resize(static_cast<std::size_t>(numVars));
  for (int32_t v = 0; v < numVars; ++v) {
    const uint8_t shape = in.byte();
    int32_t width = shape % 3 == 0 ? 1 : shape % 3 == 1 ? 2 : 4;
    int32_t base = (shape / 3) % 2;
    if (!in.keepsContract() && shape >= 250) {
      width = shape % 2 == 0 ? 3 : 4;
      base = shape % 2 == 0 ? 0 : 2;
    }
    call.columns[std::size_t(v)] = {nullptr, width, base, call.levels[std::size_t(v)]};
  }
  spreadColumns(scratch.codes, call.columns, rows, scratch.bytes);
  call.alpha = in.alpha();

  int64_t product = 1;
  for (int32_t level : call.levels) {
    product = level < 1 ? kInt32Max + int64_t{1} : product * level;
    if (product > kInt32Max) break;
  }
  return product > kInt32Max || product <= maxCells();
}

// A fault must be the one the plain scan finds, with a quiet NaN.
void checkFault(const ColumnCall& call, const ColumnScore& got) {
  const ColumnScore expected = expectedFault(call.columns, call.numObs, call.alpha, scratch.bytes);
  if (got.fault != expected.fault || got.column != expected.column || got.row != expected.row) {
    std::fprintf(stderr,
                 "numObs %d numVars %d alpha %a: fault %d column %d row %d, expected fault %d "
                 "column %d row %d\n",
                 call.numObs, call.numVars, call.alpha, static_cast<int>(got.fault), got.column,
                 got.row, static_cast<int>(expected.fault), expected.column, expected.row);
    fail("logMargLikColumns names another fault than the scan of its arguments");
  }
  if (got.fault != ColumnFault::kNone &&
      (!std::isnan(got.score) || (bitsOf(got.score) & (uint64_t{1} << 51)) == 0))
    fail("logMargLikColumns stored other than a quiet NaN with a fault");
}

// A valid call stores the bits of findLogMargLik on the same codes, less
// their bases, observation-major.
void checkAgainstGathered(const ColumnCall& call, double score) {
  std::vector<int32_t>& gathered = scratch.codes;
  gatherColumns(call.columns, scratch.bytes, call.rows, gathered);
  int32_t numObs = call.numObs, numVarsArg = call.numVars;
  double alpha = call.alpha, stored = 0.0;
  findLogMargLik(gathered.data(), &numObs, &numVarsArg, call.levels.data(), &alpha, &stored);
  if (bitsOf(stored) != bitsOf(score)) {
    std::fprintf(stderr, "numObs %d numVars %d: columns %a, rows %a\n", call.numObs, call.numVars,
                 score, stored);
    fail("logMargLikColumns differs from findLogMargLik on the gathered codes");
  }
}

void fuzzOne(FuzzInput in) {
  ColumnCall call;
  if (!carveCall(in, call)) return;
  std::vector<CodeColumn> columns = call.columns;
  std::vector<std::unique_ptr<Column>> held;
  for (int32_t v = 0; v < call.numVars; ++v) {
    const Edge edge = (call.edges >> (v % 8)) & 1 ? Edge::kBegin : Edge::kEnd;
    held.push_back(std::make_unique<Column>(scratch.bytes[std::size_t(v)], edge));
    columns[std::size_t(v)].codes = call.rows > 0 ? held.back()->data() : nullptr;
  }

  const ColumnScore got =
      tarnlow::score::logMargLikColumns(columns.data(), call.numVars, call.numObs, call.alpha);
  for (const auto& column : held)
    if (!column->intact()) fail("logMargLikColumns wrote into a column");
  checkFault(call, got);
  if (got.fault == ColumnFault::kNone) checkAgainstGathered(call, got.score);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  return runBothWays(bytes, size, fuzzOne);
}
