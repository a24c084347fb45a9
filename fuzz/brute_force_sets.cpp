// The brute-force parent sets of the parent-set target: every subset
// scored, and kept when it beats each of its proper subsets.
#include "brute_force_sets.hpp"

#include <algorithm>
#include <cstdlib>

#include "score/local_scores.hpp"

namespace bruteForce {
namespace {

// The family's score from its columns, as Dataset.score(accurate=True)
// takes them.
double familyScore(const std::vector<std::vector<int32_t>>& columns,
                   const std::vector<int32_t>& levels, const std::vector<int32_t>& parents,
                   int32_t child, double alpha, int32_t numObs) {
  namespace score = tarnlow::score;
  score::CodeColumn family[8];
  int32_t numVars = 0;
  for (int32_t v : parents)
    family[numVars++] = {columns[std::size_t(v)].data(), 4, 0, levels[std::size_t(v)]};
  family[numVars++] = {columns[std::size_t(child)].data(), 4, 0, levels[std::size_t(child)]};
  const score::ColumnScore s = score::localScoreColumns(
      family, numVars, numObs, {score::ScoreType::kBdeAccurate, alpha, 0.0});
  if (s.fault != score::ColumnFault::kNone) std::abort();
  return s.score;
}

bool searchOrder(const Kept& a, const Kept& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.parents.size() != b.parents.size()) return a.parents.size() < b.parents.size();
  return std::lexicographical_compare(a.parents.rbegin(), a.parents.rend(), b.parents.rbegin(),
                                      b.parents.rend());
}

}  // namespace

std::vector<Kept> keptSets(const std::vector<std::vector<int32_t>>& columns,
                           const std::vector<int32_t>& levels, int32_t child, int32_t maxParents,
                           double alpha, int32_t numObs, int64_t& families) {
  const auto numVars = static_cast<int32_t>(levels.size());
  std::vector<Kept> all;
  for (uint32_t mask = 0; mask < (1u << numVars); ++mask) {
    if (mask & (1u << child) || __builtin_popcount(mask) > maxParents) continue;
    std::vector<int32_t> parents;
    for (int32_t v = 0; v < numVars; ++v)
      if (mask & (1u << v)) parents.push_back(v);
    all.push_back({parents, familyScore(columns, levels, parents, child, alpha, numObs)});
  }
  families = int64_t(all.size());
  std::vector<Kept> kept;
  for (const Kept& f : all) {
    bool better = true;
    for (const Kept& g : all)
      if (g.parents.size() < f.parents.size() &&
          std::includes(f.parents.begin(), f.parents.end(), g.parents.begin(), g.parents.end()) &&
          !(f.score > g.score))
        better = false;
    if (better) kept.push_back(f);
  }
  std::sort(kept.begin(), kept.end(), searchOrder);
  return kept;
}

}  // namespace bruteForce
