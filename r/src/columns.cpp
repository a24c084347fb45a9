// The C glue's door to the library's column entry: the C view of a column
// copied into the library's own, the fault handed back as a plain number.
// No exceptions and no allocation beyond malloc, as in the library.
#include "columns.h"

#include <cstddef>
#include <cstdlib>
#include <limits>

#include "score/columns.hpp"

namespace {

using tarnlow::score::CodeColumn;
using tarnlow::score::ColumnFault;

constexpr bool sameFault(ColumnFault library, int32_t glue) {
  return static_cast<int32_t>(library) == glue;
}
static_assert(sameFault(ColumnFault::kNone, kFaultNone) &&
                  sameFault(ColumnFault::kArgument, kFaultArgument) &&
                  sameFault(ColumnFault::kLevels, kFaultLevels) &&
                  sameFault(ColumnFault::kTableSize, kFaultTableSize) &&
                  sameFault(ColumnFault::kAlpha, kFaultAlpha) &&
                  sameFault(ColumnFault::kMissing, kFaultMissing) &&
                  sameFault(ColumnFault::kOutOfRange, kFaultOutOfRange) &&
                  sameFault(ColumnFault::kMemory, kFaultMemory),
              "the glue's fault numbers are the library's");

constexpr int32_t kStackColumns = 16;

}  // namespace

extern "C" TarnlowColumnScore tarnlowScoreColumns(const TarnlowColumn* columns, int32_t numVars,
                                                  int32_t numObs, double alpha) {
  CodeColumn stack[kStackColumns];
  CodeColumn* family = stack;
  if (columns != nullptr && numVars > kStackColumns) {
    family = static_cast<CodeColumn*>(std::malloc(sizeof(CodeColumn) * std::size_t(numVars)));
    if (family == nullptr)
      return TarnlowColumnScore{std::numeric_limits<double>::quiet_NaN(), kFaultMemory, -1, -1};
  }
  // The library checks the sizes and the NULL array itself.
  for (int32_t v = 0; columns != nullptr && v < numVars; ++v)
    family[v] = CodeColumn{columns[v].codes, columns[v].width, columns[v].base, columns[v].levels};
  const tarnlow::score::ColumnScore score = tarnlow::score::logMargLikColumns(
      columns == nullptr ? nullptr : family, numVars, numObs, alpha);
  if (family != stack) std::free(family);
  return TarnlowColumnScore{score.score, static_cast<int32_t>(score.fault), score.column,
                            score.row};
}
