// The plain contract of each routine, written from tarnlow.h alone.
#include "plain_reference.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tarnlow::fuzz {

namespace {

constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin = std::numeric_limits<int32_t>::min();

// Sorting brings equal cells together, so each run becomes one pair of cell and length: {5, 2, 5}
// gives (2, 1), (5, 2). The cells must be non-negative, since they are cast to an unsigned index;
// plainTabulate returns before this on a negative one.
CellDeltas runsOf(std::vector<int64_t> cells) {
  std::sort(cells.begin(), cells.end());
  CellDeltas runs;
  for (std::size_t i = 0; i < cells.size();) {
    std::size_t j = i;
    while (j < cells.size() && cells[j] == cells[i]) ++j;
    runs.emplace_back(static_cast<std::size_t>(cells[i]), static_cast<int32_t>(j - i));
    i = j;
  }
  return runs;
}

// Half-open ranges compared as integers, so arrays that merely touch do not overlap.
bool bytesOverlap(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
  const auto aBegin = reinterpret_cast<uintptr_t>(a);
  const auto bBegin = reinterpret_cast<uintptr_t>(b);
  return aBegin < bBegin + bBytes && bBegin < aBegin + aBytes;
}

}  // namespace

std::vector<int64_t> placeValues(int32_t numVars, const int32_t* numLevels) {
  std::vector<int64_t> place(static_cast<std::size_t>(numVars));
  // Needs numVars >= 1, which callers must ensure; an empty result can then only mean failure.
  place[static_cast<std::size_t>(numVars - 1)] = 1;
  for (int32_t v = numVars - 2; v >= 0; --v) {
    const int32_t levels = numLevels[v + 1];
    if (levels < 1) return {};
    // With level counts (3, 4, 5) the places become (20, 5, 1). Both factors are below 2^31, so
    // the 64-bit product cannot overflow before the check that follows.
    place[static_cast<std::size_t>(v)] = place[static_cast<std::size_t>(v + 1)] * levels;
    if (place[static_cast<std::size_t>(v)] > kMax) return {};
  }
  return place;
}

int64_t callersCellIndex(const int32_t* row, int32_t numVars, const int32_t* numLevels,
                         const std::vector<int64_t>& place) {
  int64_t index = 0;
  for (int32_t v = 0; v < numVars; ++v) {
    const int32_t code = row[v];
    // The first code has no upper bound here, so numLevels is not read at all when numVars is 1.
    if (code < 0 || (v > 0 && code >= numLevels[v])) return -1;
    // Codes (2, 1, 3) with places (20, 5, 1) give 40 + 5 + 3 = 48.
    index += code * place[static_cast<std::size_t>(v)];
  }
  return index < kMax ? index : -1;
}

int64_t largestCellIndex(const int32_t* data, int64_t numObs, int32_t numVars,
                         const int32_t* numLevels, const std::vector<int64_t>& place) {
  // Malformed observations yield -1 and so never displace a valid index.
  int64_t largest = -1;
  for (int64_t i = 0; i < numObs; ++i)
    largest = std::max(largest, callersCellIndex(data + i * numVars, numVars, numLevels, place));
  return largest;
}

TableOutcome plainTabulate(const int32_t* data, int32_t numObs, int32_t numVars,
                           const int32_t* numLevels, const int32_t* counts,
                           const std::vector<int32_t>& initial) {
  TableOutcome outcome;
  if (numObs <= 0) return outcome;
  // Set before the checks, so every early return below reports a broken call; it is cleared only
  // once all of them have passed.
  outcome.broken = true;
  if (numVars < 1 || int64_t{numObs} * numVars > kMax) return outcome;
  if (data == nullptr || counts == nullptr || (numVars > 1 && numLevels == nullptr)) return outcome;
  const std::vector<int64_t> place = placeValues(numVars, numLevels);
  if (place.empty()) return outcome;
  std::vector<int64_t> cells;
  for (int32_t i = 0; i < numObs; ++i) {
    const int64_t index =
        callersCellIndex(data + std::ptrdiff_t{i} * numVars, numVars, numLevels, place);
    if (index < 0) return outcome;
    cells.push_back(index);
  }
  CellDeltas runs = runsOf(std::move(cells));
  for (const auto& [cell, count] : runs) {
    // Cells past the end of `initial` count as 0. Testing the run's total is enough, as counts
    // only grow: from 2^31 - 2 one observation fits and two do not.
    const int64_t before = cell < initial.size() ? initial[cell] : 0;
    if (before + count > kMax) return outcome;  // a cell already at 2^31 - 1 on the way
  }
  outcome.broken = false;
  outcome.deltas = std::move(runs);
  return outcome;
}

TableOutcome plainCollapse(const int32_t* table, int32_t tableSize, const int32_t* marginal,
                           int32_t blockSize) {
  TableOutcome outcome;
  if (tableSize <= 0) return outcome;
  outcome.broken = true;
  if (blockSize < 1 || tableSize % blockSize != 0) return outcome;
  if (table == nullptr || marginal == nullptr) return outcome;
  const int32_t numBlocks = tableSize / blockSize;
  if (bytesOverlap(table, std::size_t(tableSize) * 4, marginal, std::size_t(numBlocks) * 4))
    return outcome;
  for (int32_t g = 0; g < numBlocks; ++g) {
    int64_t sum = 0;
    for (int32_t k = 0; k < blockSize; ++k) sum += table[std::ptrdiff_t{g} * blockSize + k];
    // Only the final total must fit 32 bits; the running sum may leave that range, hence 64-bit
    // arithmetic.
    const int64_t total = marginal[g] + sum;
    // Deltas of earlier blocks may already be stored here, so `broken` must be read before
    // `deltas`.
    if (total < kMin || total > kMax) return outcome;
    if (sum != 0) outcome.deltas.emplace_back(std::size_t(g), static_cast<int32_t>(sum));
  }
  outcome.broken = false;
  return outcome;
}

ScoreCall checkScoreCall(const int32_t* data, const int32_t* numObsAt, const int32_t* numVarsAt,
                         const int32_t* numLevels, const double* alphaAt) {
  ScoreCall call;
  if (!numObsAt || !numVarsAt || !numLevels || !alphaAt) return call;
  const int32_t numObs = *numObsAt, numVars = *numVarsAt;
  const double alpha = *alphaAt;
  if (numVars < 1 || numObs < 0 || int64_t{numObs} * numVars > kMax) return call;
  if (numObs > 0 && data == nullptr) return call;
  // The negated comparison also rejects NaN.
  if (!(alpha > 0.0) || std::isinf(alpha)) return call;
  int64_t product = 1;
  for (int32_t v = 0; v < numVars; ++v) {
    if (numLevels[v] < 1) return call;
    product *= numLevels[v];
    // Checked after every factor, so the product stays far inside 64 bits. Unlike placeValues,
    // this includes the first level count.
    if (product > kMax) return call;
  }
  for (int64_t k = 0; k < int64_t{numObs} * numVars; ++k) {
    // Codes are stored observation by observation, so k % numVars is the variable: with 3
    // variables, k = 7 is variable 1 of observation 2.
    const int32_t code = data[k];
    if (code < 0 || code >= numLevels[k % numVars]) return call;
  }
  call.valid = true;
  call.jointSize = product;
  return call;
}

}  // namespace tarnlow::fuzz
