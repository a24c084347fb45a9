// findLogMargLik against its contract: every argument, scalars included,
// against an inaccessible page; for a valid call the stored double has the
// bits of the dense reference evaluation up to 2^20 cells and lies within
// the stated bound of the accurate evaluation above and of the large-prior
// evaluation for large priors (never above 0 in either), for a broken one it
// is a quiet NaN; inputs are never written and the output is the only cell
// that changes.
//
// TARNLOW_FUZZ_MAX_CELLS (environment) lowers the largest joint table of a
// call that is made below the program's limit, for a score whose time or
// memory grows with K.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "fuzz_input.hpp"
#include "guarded.hpp"
#include "plain_reference.hpp"
#include "reference.hpp"
#include "targets.hpp"
#include "tarnlow.h"

namespace tarnlow::fuzz {
namespace {

constexpr double kCanary = -12345.678;

int64_t maxCells(const Limits& limits) {
  static const int64_t fromEnvironment = [] {
    const char* text = std::getenv("TARNLOW_FUZZ_MAX_CELLS");
    const long long value = text ? std::atoll(text) : 0;
    return value > 0 ? std::min<int64_t>(value, kInt32Max) : kInt32Max;
  }();
  return std::min(limits.maxCells, fromEnvironment);
}

bool isQuietNaN(double x) { return std::isnan(x) && (bitsOf(x) & (uint64_t{1} << 51)); }

// Bit for bit; any NaN matches any NaN (its payload is not promised).
bool sameScore(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b);
}

// One call as the fuzz bytes describe it: the values, their guarded
// copies, the addresses handed over (any of them maybe NULL, the output
// maybe aliasing alpha), and what the contract makes of the call.
struct Call {
  int32_t numObs = 0, numVars = 0;
  double alpha = 0.0;
  std::vector<int32_t> codes, levels;
  // The level vector as the caller holds it, for the reference, up to the
  // first uncarved entry, a 0 that ends every walk over it.
  std::vector<int32_t> fullLevels;
  bool outputIsAlpha = false;
  std::optional<GuardedArray<int32_t>> data, levelArray, numObsCell, numVarsCell;
  std::optional<GuardedArray<double>> alphaCell, output;
  const int32_t* args[4] = {};
  const double* alphaAt = nullptr;
  double* outputAt = nullptr;
  ScoreCall contract;
};

// The joint table's size as far as the carved level counts tell it, or
// above 2^31 - 1 where it breaks the contract.
int64_t jointSizeOf(const Call& c) {
  int64_t product = 1;
  for (int32_t v = 0; v < c.numVars && product <= kInt32Max; ++v) {
    const int32_t levels = std::size_t(v) < c.fullLevels.size() ? c.fullLevels[std::size_t(v)] : 0;
    product = levels < 1 ? kInt32Max + int64_t{1} : product * levels;
  }
  return product;
}

// Carves the call; false when it is beyond what this program makes: the
// library may take O(K) before it finds a broken code.
bool buildCall(FuzzInput& in, const Limits& limits, Call& c) {
  const uint8_t flags = in.byte();
  const Edge edge = flags & 1 ? Edge::kBegin : Edge::kEnd;
  const Edge otherEdge = edge == Edge::kEnd ? Edge::kBegin : Edge::kEnd;
  c.outputIsAlpha = (flags >> 1) % 8 == 0;
  // Which of the six addresses is NULL, if any; keeping the contract, only
  // `data` with no observations.
  const uint8_t nulls = in.byte();
  int nullArg = nulls % 48 < 6 ? nulls % 48 : -1;

  c.numVars = in.numVars();
  c.numObs = in.numObs();
  const int64_t numCodes = codesWithin(limits, c.numVars, c.numObs);

  const std::size_t levelCells = c.numVars < 1 ? 0 : std::size_t(c.numVars);
  // A level vector of 2^30 entries is the huge-table target's.
  if (levelCells > std::size_t(limits.maxCells)) return false;
  c.levels.resize(std::min<std::size_t>(levelCells, 256));
  for (auto& level : c.levels) level = in.levelCount();
  c.codes = carveCodes(in, numCodes, c.numVars, c.levels);
  c.alpha = in.alpha();
  c.fullLevels.assign(std::min(levelCells, c.levels.size() + 1), 0);
  std::copy(c.levels.begin(), c.levels.end(), c.fullLevels.begin());
  const int64_t jointSize = jointSizeOf(c);
  if (c.numVars >= 1 && std::size_t(c.numVars) <= c.fullLevels.size() && jointSize <= kInt32Max &&
      jointSize > maxCells(limits))
    return false;

  c.data.emplace(c.codes.size(), edge);
  c.data->fill(c.codes);
  c.levelArray.emplace(levelCells, otherEdge);
  c.levelArray->fill(c.levels);
  c.numObsCell.emplace(1, edge);
  c.numObsCell->fill({c.numObs});
  c.numVarsCell.emplace(1, otherEdge);
  c.numVarsCell->fill({c.numVars});
  c.alphaCell.emplace(1, edge);
  c.alphaCell->fill({c.alpha});
  c.output.emplace(1, otherEdge);
  c.output->fill({kCanary});

  if (in.keepsContract() && !(nullArg == 0 && c.numObs == 0)) nullArg = -1;
  const int32_t* args[4] = {c.data->data(), c.numObsCell->data(), c.numVarsCell->data(),
                            c.levelArray->data()};
  if (nullArg >= 0 && nullArg < 4) args[nullArg] = nullptr;
  std::copy(args, args + 4, c.args);
  c.alphaAt = nullArg == 4 ? nullptr : c.alphaCell->data();
  c.outputAt = nullArg == 5 ? nullptr : c.outputIsAlpha ? c.alphaCell->data() : c.output->data();
  c.contract =
      checkScoreCall(args[0], args[1], args[2], args[3] ? c.fullLevels.data() : nullptr, c.alphaAt);
  return true;
}

// Inputs unchanged, nothing written beside the output; false when there is
// no output to read (a NULL address: nothing may have been written).
bool checkMemory(const Call& c) {
  if (!c.data->holds(c.codes)) fail("findLogMargLik wrote into data");
  if (!c.levelArray->holds(c.levels)) fail("findLogMargLik wrote into numLevels");
  if (!c.numObsCell->holds({c.numObs}) || !c.numVarsCell->holds({c.numVars}))
    fail("findLogMargLik wrote into numObs or numVars");
  if (c.outputAt == nullptr) {
    if (!c.alphaCell->holds({c.alpha}) || !c.output->holds({kCanary}))
      fail("findLogMargLik wrote with a NULL output");
    return false;
  }
  const double stored = *c.outputAt;
  if (c.outputIsAlpha ? !c.output->holds({kCanary}) : !c.alphaCell->holds({c.alpha}))
    fail("findLogMargLik wrote beside its output");
  // The output cell's neighbours: the slack and the guard page around it.
  if (!(c.outputIsAlpha ? *c.alphaCell : *c.output).holds({stored}))
    fail("findLogMargLik wrote beside its output");
  return true;
}

// The stored value against the contract: a quiet NaN for a broken call, the
// dense reference's bits in the defined order (up to 2^20 cells and below
// 512 per joint cell), the accurate or, for large priors, the large-prior
// evaluation within its bound elsewhere, and never above 0 there.
void checkValue(const Call& c, double stored) {
  if (!c.contract.valid) {
    if (!isQuietNaN(stored)) fail("findLogMargLik stored other than a quiet NaN on a broken call");
    return;
  }
  const int64_t jointSize = c.contract.jointSize;
  if (!reference::usesDefinedOrder(c.alpha, jointSize)) {
    const reference::AccurateScore accurate =
        reference::occupiedScore(c.codes.data(), c.numObs, c.numVars, c.fullLevels.data(), c.alpha);
    const bool kept =
        accurate.finite ? std::fabs(stored - accurate.score) <= accurate.bound : std::isnan(stored);
    if (!kept) {
      std::fprintf(stderr, "K = %lld, stored %a, accurate %a, bound %a\n",
                   static_cast<long long>(jointSize), stored, accurate.score, accurate.bound);
      fail("findLogMargLik differs from the accurate evaluation by more than its bound");
    }
    if (stored > 0.0) fail("findLogMargLik stored a positive score outside the defined order");
    return;
  }
  const double dense =
      reference::denseScore(c.codes.data(), c.numObs, c.numVars, c.fullLevels.data(), c.alpha);
  if (!sameScore(stored, dense)) {
    std::fprintf(stderr, "K = %lld, stored %a, dense %a\n", static_cast<long long>(jointSize),
                 stored, dense);
    fail("findLogMargLik differs from the dense reference evaluation");
  }
}

}  // namespace

void fuzzFindLogMargLik(FuzzInput in, const Limits& limits) {
  Call c;
  if (!buildCall(in, limits, c)) return;
  findLogMargLik(c.args[0], c.args[1], c.args[2], c.args[3], c.alphaAt, c.outputAt);
  if (!checkMemory(c)) return;
  const double stored = *c.outputAt;
  // TARNLOW_FUZZ_TRACE (environment) prints each call's shape, to see which
  // regimes a corpus reaches.
  static const bool trace = std::getenv("TARNLOW_FUZZ_TRACE") != nullptr;
  if (trace)
    std::fprintf(stderr, "valid %d K %lld numObs %d numVars %d alpha %g keeps %d\n",
                 c.contract.valid, static_cast<long long>(c.contract.jointSize), c.numObs,
                 c.numVars, c.alpha, in.keepsContract());
  checkValue(c, stored);
}

}  // namespace tarnlow::fuzz
