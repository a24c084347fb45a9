#include "plain_reference.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "../tests/reference/large_prior_reference.hpp"
#include "../tests/reference_log_gamma.hpp"

namespace tarnlow::fuzz {

// `sum` after `count` additions of `term`, each rounded, one at a time.
double addOneByOne(double sum, double term, int64_t count) {
  for (int64_t k = 0; k < count; ++k) sum += term;
  return sum;
}

// The same in fewer steps. While sum = m * u (u the spacing of its binade,
// 2^52 <= |m| < 2^53) and every exact sum stays well inside that binade, one
// addition adds the same multiple of u each time: rounding depends only on
// term / u and, for a tie, on the parity of m, which after one addition
// within the binade is even and stays so. Near a binade's edges, at zero and for subnormal,
// infinite or NaN sums it adds one term at a time.
double addInBulk(double sum, double term, int64_t count) {
  constexpr double kTwo52 = 4503599627370496.0;
  const auto binadeOf = [](double x) {
    int exponent = 0;
    std::frexp(x, &exponent);
    const bool normal = std::isfinite(x) && std::fabs(x) >= std::numeric_limits<double>::min();
    return normal ? (x < 0 ? -exponent - 4096 : exponent) : 0;  // 0: none
  };
  while (count > 0) {
    const double once = sum + term;
    --count;
    const bool fixed = std::memcmp(&once, &sum, sizeof sum) == 0;
    // The sum must come from an addition within its binade: with a tie,
    // that makes m even.
    const int before = binadeOf(sum);
    sum = once;
    if (fixed || std::isnan(sum)) return sum;  // further additions change no bit
    if (count == 0 || before == 0 || binadeOf(sum) != before) continue;
    int exponent = 0;
    std::frexp(sum, &exponent);
    const double m = std::ldexp(sum, 53 - exponent);  // an integer, 2^52 <= |m| < 2^53
    const double q = std::ldexp(term, 53 - exponent);
    const double step = std::ldexp(sum + term, 53 - exponent) - m;  // exact within the binade
    if (!(std::fabs(q) < 0x1p50) || step == 0.0) continue;
    // Stay where every exact sum m' + q and result m' + step keeps
    // 2^52 + 2 <= |.| <= 2^53 - 2.
    const double margin = std::fabs(q) + std::fabs(step) + 2.0;
    const double low = kTwo52 + margin, high = 2.0 * kTwo52 - margin;
    const double sign = m < 0 ? -1.0 : 1.0;
    const double magnitude = std::fabs(m), pace = step * sign;  // |m| grows by pace
    if (magnitude < low || magnitude > high) continue;
    const double room = pace > 0 ? (high - magnitude) / pace : (magnitude - low) / -pace;
    const auto steps = std::min<int64_t>(count, static_cast<int64_t>(std::floor(room)));
    if (steps <= 0) continue;
    sum = std::ldexp(sign * (magnitude + static_cast<double>(steps) * pace), exponent - 53);
    count -= steps;
  }
  return sum;
}

namespace {

constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin = std::numeric_limits<int32_t>::min();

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

bool bytesOverlap(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
  const auto aBegin = reinterpret_cast<uintptr_t>(a);
  const auto bBegin = reinterpret_cast<uintptr_t>(b);
  return aBegin < bBegin + bBytes && bBegin < aBegin + aBytes;
}

using reference::logGamma;

// Running sum of lgamma(count + prior) over `size` cells in ascending cell
// order. `occupied` lists the non-empty cells; every other cell adds
// lgamma(0 + prior), which is lgamma(prior) bit for bit, so it is taken once
// and added run by run.
double plainSum(const CellDeltas& occupied, int64_t size, double prior, bool inBulk) {
  const double empty = logGamma(prior);
  double sum = 0.0;
  int64_t done = 0;
  const auto addEmpty = [&](int64_t cells) {
    sum = inBulk ? addInBulk(sum, empty, cells) : addOneByOne(sum, empty, cells);
  };
  for (const auto& [cell, count] : occupied) {
    addEmpty(int64_t(cell) - done);
    sum += logGamma(static_cast<double>(count) + prior);
    done = int64_t(cell) + 1;
  }
  addEmpty(size - done);
  return sum;
}

// The occupied joint and marginal cells of a valid call and their counts.
struct Occupied {
  CellDeltas joint, marginal;
};

Occupied occupiedCells(const int32_t* data, int32_t numObs, int32_t numVars,
                       const int32_t* numLevels) {
  const int32_t lastLevels = numLevels[numVars - 1];
  std::vector<int64_t> jointCells, marginalCells;
  for (int32_t i = 0; i < numObs; ++i) {
    // Horner form of the mixed-radix index, last variable fastest.
    int64_t index = 0;
    for (int32_t v = 0; v < numVars; ++v)
      index = index * numLevels[v] + data[std::ptrdiff_t{i} * numVars + v];
    jointCells.push_back(index);
    marginalCells.push_back(index / lastLevels);
  }
  return {runsOf(std::move(jointCells)), runsOf(std::move(marginalCells))};
}

}  // namespace

std::vector<int64_t> placeValues(int32_t numVars, const int32_t* numLevels) {
  std::vector<int64_t> place(static_cast<std::size_t>(numVars));
  place[static_cast<std::size_t>(numVars - 1)] = 1;
  for (int32_t v = numVars - 2; v >= 0; --v) {
    const int32_t levels = numLevels[v + 1];
    if (levels < 1) return {};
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
    if (code < 0 || (v > 0 && code >= numLevels[v])) return -1;
    index += code * place[static_cast<std::size_t>(v)];
  }
  return index < kMax ? index : -1;
}

int64_t largestCellIndex(const int32_t* data, int64_t numObs, int32_t numVars,
                         const int32_t* numLevels, const std::vector<int64_t>& place) {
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
    const int64_t total = marginal[g] + sum;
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
  if (!(alpha > 0.0) || std::isinf(alpha)) return call;
  int64_t product = 1;
  for (int32_t v = 0; v < numVars; ++v) {
    if (numLevels[v] < 1) return call;
    product *= numLevels[v];
    if (product > kMax) return call;
  }
  for (int64_t k = 0; k < int64_t{numObs} * numVars; ++k) {
    const int32_t code = data[k];
    if (code < 0 || code >= numLevels[k % numVars]) return call;
  }
  call.valid = true;
  call.jointSize = product;
  return call;
}

double plainScore(const int32_t* data, int32_t numObs, int32_t numVars, const int32_t* numLevels,
                  double alpha, int64_t jointSize, bool inBulk) {
  const Occupied cells = occupiedCells(data, numObs, numVars, numLevels);
  const int64_t marginalSize = jointSize / numLevels[numVars - 1];
  const double a = alpha / static_cast<double>(jointSize);
  const double s1 = plainSum(cells.joint, jointSize, a, inBulk);
  const double g1 = logGamma(a);
  const double b = alpha / static_cast<double>(marginalSize);
  const double s2 = plainSum(cells.marginal, marginalSize, b, inBulk);
  const double g2 = logGamma(b);
  return ((s1 - g1 * static_cast<double>(jointSize)) + g2 * static_cast<double>(marginalSize)) - s2;
}

bool usesDefinedOrder(double alpha, int64_t jointSize) {
  return jointSize <= kDefinedOrderCells && !reference::inLargePriorRegime(alpha, jointSize);
}

AccurateScore accurateScore(const int32_t* data, int32_t numObs, int32_t numVars,
                            const int32_t* numLevels, double alpha, int64_t jointSize) {
  const Occupied cells = occupiedCells(data, numObs, numVars, numLevels);
  const int32_t lastLevels = numLevels[numVars - 1];
  if (reference::inLargePriorRegime(alpha, jointSize)) {
    const reference::LargePriorScore large =
        reference::largePriorScore(cells.joint, lastLevels, alpha, jointSize);
    return {large.score, large.bound, true};
  }
  const long double a = alpha / static_cast<double>(jointSize);
  const long double b = alpha / static_cast<double>(jointSize / lastLevels);
  // Neumaier's compensated sum in long double, and the bound's scale.
  long double sum = 0.0L, error = 0.0L, scale = 0.0L;
  AccurateScore result;
  const auto add = [&](long double plus, long double minus) {
    // Past the double range the library's log-gamma gives an infinity.
    constexpr long double kLargest = std::numeric_limits<double>::max();
    if (!(std::fabs(plus) <= kLargest) || !(std::fabs(minus) <= kLargest)) result.finite = false;
    const long double term = plus - minus;
    const long double next = sum + term;
    error += std::fabs(sum) >= std::fabs(term) ? (sum - next) + term : (term - next) + sum;
    sum = next;
    scale += std::fabs(plus) + std::fabs(minus);
  };
  for (const auto& [cell, count] : cells.joint)
    add(reference::logGammaLong(static_cast<long double>(count) + a), reference::logGammaLong(a));
  for (const auto& [cell, count] : cells.marginal)
    add(reference::logGammaLong(b), reference::logGammaLong(static_cast<long double>(count) + b));
  result.score = static_cast<double>(sum + error);
  result.bound = static_cast<double>(10.0L * std::numeric_limits<double>::epsilon() * scale);
  return result;
}

}  // namespace tarnlow::fuzz
