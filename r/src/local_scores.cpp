// The C glue's door to the library's local scores: the C view of a family
// copied into the library's own, the score type checked against the
// library's numbering at compile time.
#include "local_scores.h"

#include <cstddef>
#include <cstdlib>
#include <limits>

#include "score/local_scores.hpp"

namespace {

using tarnlow::score::CodeColumn;
using tarnlow::score::ColumnFault;
using tarnlow::score::ScoreType;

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

}  // namespace

extern "C" TarnlowColumnScore tarnlowLocalScoreColumns(const TarnlowColumn* columns,
                                                       int32_t numVars, int32_t numObs,
                                                       int32_t type, double iss, double k) {
  CodeColumn stack[kStackColumns];
  CodeColumn* family = stack;
  if (columns != nullptr && numVars > kStackColumns) {
    family = static_cast<CodeColumn*>(std::malloc(sizeof(CodeColumn) * std::size_t(numVars)));
    if (family == nullptr)
      return TarnlowColumnScore{std::numeric_limits<double>::quiet_NaN(), kFaultMemory, -1, -1};
  }
  for (int32_t v = 0; columns != nullptr && v < numVars; ++v)
    family[v] = CodeColumn{columns[v].codes, columns[v].width, columns[v].base, columns[v].levels};
  const tarnlow::score::ColumnScore score =
      tarnlow::score::localScoreColumns(columns == nullptr ? nullptr : family, numVars, numObs,
                                        {static_cast<ScoreType>(type), iss, k});
  if (family != stack) std::free(family);
  return TarnlowColumnScore{score.score, static_cast<int32_t>(score.fault), score.column,
                            score.row};
}
