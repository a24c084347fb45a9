// The C glue's doors to the library's column entries (BDeu and the other
// local scores): the C view of a family's columns copied into the
// library's own, the fault handed back as a plain number. No exceptions and
// no allocation beyond malloc, as in the library.
#include "columns.h"

#include <cstddef>
#include <cstdlib>
#include <limits>

#include "local_scores.h"
#include "score/columns.hpp"
#include "score/local_scores.hpp"

namespace {

using tarnlow::score::CodeColumn;
using tarnlow::score::ColumnFault;
using tarnlow::score::ScoreType;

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

constexpr bool same(ScoreType library, int32_t glue) {
  return static_cast<int32_t>(library) == glue;
}
static_assert(same(ScoreType::kBde, kScoreBde) && same(ScoreType::kBds, kScoreBds) &&
                  same(ScoreType::kBdjBnlearn, kScoreBdj) && same(ScoreType::kK2, kScoreK2) &&
                  same(ScoreType::kLogLik, kScoreLogLik) && same(ScoreType::kAic, kScoreAic) &&
                  same(ScoreType::kBic, kScoreBic) &&
                  same(ScoreType::kBdeAccurate, kScoreBdeAccurate),
              "the glue's score numbers are the library's");
static_assert(static_cast<int32_t>(ColumnFault::kPenalty) == kFaultPenalty,
              "the glue's fault numbers are the library's");

constexpr int32_t kStackColumns = 16;

// The family's columns as the library takes them (on the stack up to
// kStackColumns), scored by `score`; the library checks the sizes and the
// NULL array itself.
template <class Score>
TarnlowColumnScore scoreFamily(const TarnlowColumn* columns, int32_t numVars, Score score) {
  CodeColumn stack[kStackColumns];
  CodeColumn* family = stack;
  if (columns != nullptr && numVars > kStackColumns) {
    family = static_cast<CodeColumn*>(std::malloc(sizeof(CodeColumn) * std::size_t(numVars)));
    if (family == nullptr)
      return TarnlowColumnScore{std::numeric_limits<double>::quiet_NaN(), kFaultMemory, -1, -1};
  }
  for (int32_t v = 0; columns != nullptr && v < numVars; ++v)
    family[v] = CodeColumn{columns[v].codes, columns[v].width, columns[v].base, columns[v].levels};
  const tarnlow::score::ColumnScore scored = score(columns == nullptr ? nullptr : family);
  if (family != stack) std::free(family);
  return TarnlowColumnScore{scored.score, static_cast<int32_t>(scored.fault), scored.column,
                            scored.row};
}

}  // namespace

extern "C" TarnlowColumnScore tarnlowScoreColumns(const TarnlowColumn* columns, int32_t numVars,
                                                  int32_t numObs, double alpha) {
  return scoreFamily(columns, numVars, [&](const CodeColumn* family) {
    return tarnlow::score::logMargLikColumns(family, numVars, numObs, alpha);
  });
}

extern "C" TarnlowColumnScore tarnlowLocalScoreColumns(const TarnlowColumn* columns,
                                                       int32_t numVars, int32_t numObs,
                                                       int32_t type, double iss, double k) {
  return scoreFamily(columns, numVars, [&](const CodeColumn* family) {
    return tarnlow::score::localScoreColumns(family, numVars, numObs,
                                             {static_cast<ScoreType>(type), iss, k});
  });
}
