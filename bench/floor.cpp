// The floor's pieces (floor.hpp), compiled apart from the timed loops so
// that none of them is folded into a caller.
#include "floor.hpp"

#include <math.h>  // lgamma_r

#include <algorithm>
#include <map>

namespace tarnlow::bench {
namespace {

double logGamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

}  // namespace

FloorWork floorWorkOf(const int32_t* codes, int32_t numObs, int32_t numVars,
                      const int32_t* numLevels) {
  std::map<int64_t, int32_t> joint, marginal;
  const int32_t last = numLevels[numVars - 1];
  int64_t cells = 1;
  for (int32_t v = 0; v < numVars; ++v) cells *= numLevels[v];
  for (int32_t i = 0; i < numObs; ++i) {
    int64_t index = 0;
    for (int32_t v = 0; v < numVars; ++v)
      index = index * numLevels[v] + codes[std::size_t(i) * std::size_t(numVars) + std::size_t(v)];
    ++joint[index];
    ++marginal[index / last];
  }
  const bool dense = cells <= 16 * int64_t{numObs};
  FloorWork work;
  // Empty cells count too where some cell is empty.
  const auto distinct = [](const std::map<int64_t, int32_t>& table, int64_t size) {
    std::vector<int32_t> counts;
    if (int64_t(table.size()) < size) counts.push_back(0);
    for (const auto& [cell, count] : table) counts.push_back(count);
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
  };
  work.jointCounts = distinct(joint, cells);
  work.marginalCounts = distinct(marginal, cells / last);
  // Every cell where the tables are no larger than 16 cells per
  // observation; beyond, the empty cells' equal terms need not be added one
  // by one, and only the occupied cells count.
  work.jointAdditions = dense ? cells : int64_t(joint.size());
  work.marginalAdditions = dense ? cells / last : int64_t(marginal.size());
  return work;
}

int64_t sumCodes(const int32_t* codes, std::size_t count) {
  int64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += codes[i];
  return sum;
}

double floorTerms(const FloorWork& work, double jointPrior, double marginalPrior) {
  double jointTerm = 0.0, marginalTerm = 0.0;
  for (int32_t count : work.jointCounts) jointTerm += logGamma(count + jointPrior);
  for (int32_t count : work.marginalCounts) marginalTerm += logGamma(count + marginalPrior);
  double jointSum = 0.0, marginalSum = 0.0;
  int64_t k = 0;
  for (; k < work.marginalAdditions; ++k) {
    jointSum += jointTerm;
    marginalSum += marginalTerm;
  }
  for (; k < work.jointAdditions; ++k) jointSum += jointTerm;
  return jointSum - marginalSum;
}

}  // namespace tarnlow::bench
