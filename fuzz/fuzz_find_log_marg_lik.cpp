// findLogMargLik against its contract: every argument, scalars included,
// against an inaccessible page; for a valid call the stored double has the
// bits of the plain evaluation up to 2^20 cells and lies within the stated
// bound of an accurate evaluation above and for large priors (never above 0
// there), for a broken one it is a quiet NaN;
// inputs are never written and the output is the only cell that changes.
//
// TARNLOW_FUZZ_MAX_CELLS (environment) is the largest joint table of a valid
// call that is made (default 2^31 - 1, every table): lower it for a score
// whose time or memory grows with K. Every valid call is compared with the
// plain evaluation.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_input.hpp"
#include "guarded.hpp"
#include "plain_reference.hpp"
#include "tarnlow.h"

using namespace tarnlow::fuzz;

namespace {

constexpr int64_t kMaxCodes = int64_t{1} << 22;

int64_t maxCells() {
  static const int64_t cells = [] {
    const char* text = std::getenv("TARNLOW_FUZZ_MAX_CELLS");
    const long long value = text ? std::atoll(text) : 0;
    return value > 0 ? std::min<int64_t>(value, kInt32Max) : kInt32Max;
  }();
  return cells;
}

bool isQuietNaN(double x) { return std::isnan(x) && (bitsOf(x) & (uint64_t{1} << 51)); }

// Bit for bit; any NaN matches any NaN (its payload is not promised).
bool sameScore(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b);
}

void fuzzOne(FuzzInput in) {
  const uint8_t flags = in.byte();
  const Edge edge = flags & 1 ? Edge::kBegin : Edge::kEnd;
  const Edge otherEdge = edge == Edge::kEnd ? Edge::kBegin : Edge::kEnd;
  const bool outputIsAlpha = (flags >> 1) % 8 == 0;  // the output may alias an input
  // Which of the six addresses is NULL, if any; keeping the contract, only
  // `data` with no observations.
  const uint8_t nulls = in.byte();
  int nullArg = nulls % 48 < 6 ? nulls % 48 : -1;

  const int32_t numVars = in.numVars();
  int32_t numObs = in.numObs();
  if (numVars >= 1 && numObs > 0 && int64_t{numObs} * numVars <= kInt32Max &&
      int64_t{numObs} * numVars > kMaxCodes)
    numObs = static_cast<int32_t>(kMaxCodes / numVars);
  const int64_t numCodes = numVars >= 1 && numObs > 0 && int64_t{numObs} * numVars <= kMaxCodes
                               ? int64_t{numObs} * numVars
                               : 0;

  const std::size_t levelCells = numVars < 1 ? 0 : std::size_t(numVars);
  std::vector<int32_t> levels(std::min<std::size_t>(levelCells, 256));
  for (auto& level : levels) level = in.levelCount();

  const std::vector<int32_t> codes = carveCodes(in, numCodes, numVars, levels);
  const double alpha = in.alpha();

  GuardedArray<int32_t> data(codes.size(), edge);
  data.fill(codes);
  GuardedArray<int32_t> levelArray(levelCells, otherEdge);
  levelArray.fill(levels);
  GuardedArray<int32_t> numObsCell(1, edge), numVarsCell(1, otherEdge);
  numObsCell.fill({numObs});
  numVarsCell.fill({numVars});
  GuardedArray<double> alphaCell(1, edge);
  alphaCell.fill({alpha});
  GuardedArray<double> output(1, otherEdge);
  const double canary = -12345.678;
  output.fill({canary});

  if (in.keepsContract() && !(nullArg == 0 && numObs == 0)) nullArg = -1;
  const int32_t* args[4] = {data.data(), numObsCell.data(), numVarsCell.data(), levelArray.data()};
  if (nullArg >= 0 && nullArg < 4) args[nullArg] = nullptr;
  const double* alphaAt = nullArg == 4 ? nullptr : alphaCell.data();
  double* outputAt = nullArg == 5 ? nullptr : outputIsAlpha ? alphaCell.data() : output.data();

  // The level vector as the caller holds it, for the reference, up to the
  // first uncarved entry, a 0 that ends every walk over it.
  std::vector<int32_t> fullLevels(std::min(levelCells, levels.size() + 1), 0);
  std::copy(levels.begin(), levels.end(), fullLevels.begin());
  const ScoreCall call =
      checkScoreCall(args[0], args[1], args[2], args[3] ? fullLevels.data() : nullptr, alphaAt);
  // Skip the calls whose joint table is beyond what this run allows: the
  // library may take O(K) before it finds a broken code.
  {
    int64_t product = 1;
    for (int32_t v = 0; v < numVars && product <= kInt32Max && std::size_t(v) < fullLevels.size();
         ++v)
      product = fullLevels[std::size_t(v)] < 1 ? kInt32Max + int64_t{1}
                                               : product * fullLevels[std::size_t(v)];
    if (numVars >= 1 && std::size_t(numVars) <= fullLevels.size() && product <= kInt32Max &&
        product > maxCells())
      return;
  }

  findLogMargLik(args[0], args[1], args[2], args[3], alphaAt, outputAt);

  if (!data.holds(codes)) fail("findLogMargLik wrote into data");
  if (!levelArray.holds(levels)) fail("findLogMargLik wrote into numLevels");
  if (!numObsCell.holds({numObs}) || !numVarsCell.holds({numVars}))
    fail("findLogMargLik wrote into numObs or numVars");
  if (outputAt == nullptr) {
    if (!alphaCell.holds({alpha}) || !output.holds({canary}))
      fail("findLogMargLik wrote with a NULL output");
    return;
  }
  const double stored = *outputAt;
  if (outputIsAlpha ? !output.holds({canary}) : !alphaCell.holds({alpha}))
    fail("findLogMargLik wrote beside its output");
  // The output cell's neighbours: the slack and the guard page around it.
  if (!(outputIsAlpha ? alphaCell : output).holds({stored}))
    fail("findLogMargLik wrote beside its output");

  // TARNLOW_FUZZ_TRACE (environment) prints each call's shape, to see which
  // regimes a corpus reaches.
  static const bool trace = std::getenv("TARNLOW_FUZZ_TRACE") != nullptr;
  if (trace)
    std::fprintf(stderr, "valid %d K %lld numObs %d numVars %d alpha %g keeps %d\n", call.valid,
                 static_cast<long long>(call.jointSize), numObs, numVars, alpha,
                 in.keepsContract());
  if (!call.valid) {
    if (!isQuietNaN(stored)) fail("findLogMargLik stored other than a quiet NaN on a broken call");
    return;
  }
  if (!usesDefinedOrder(alpha, call.jointSize)) {
    const AccurateScore accurate =
        accurateScore(codes.data(), numObs, numVars, fullLevels.data(), alpha, call.jointSize);
    const bool kept =
        accurate.finite ? std::fabs(stored - accurate.score) <= accurate.bound : std::isnan(stored);
    if (!kept) {
      std::fprintf(stderr, "K = %lld, stored %a, accurate %a, bound %a\n",
                   static_cast<long long>(call.jointSize), stored, accurate.score, accurate.bound);
      fail("findLogMargLik differs from the accurate evaluation by more than its bound");
    }
    if (stored > 0.0) fail("findLogMargLik stored a positive score outside the defined order");
    return;
  }
  // The reference adds one empty cell at a time, and its bulk additions are
  // held to that.
  const double bulk =
      plainScore(codes.data(), numObs, numVars, fullLevels.data(), alpha, call.jointSize, true);
  const double plain =
      plainScore(codes.data(), numObs, numVars, fullLevels.data(), alpha, call.jointSize, false);
  if (!sameScore(bulk, plain)) {
    std::fprintf(stderr, "K = %lld, plain %a, bulk %a\n", static_cast<long long>(call.jointSize),
                 plain, bulk);
    fail("the reference's bulk additions differ from its one-by-one additions");
  }
  if (!sameScore(stored, bulk)) {
    std::fprintf(stderr, "K = %lld, stored %a, plain %a\n", static_cast<long long>(call.jointSize),
                 stored, bulk);
    fail("findLogMargLik differs from the plain evaluation");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  return runBothWays(bytes, size, fuzzOne);
}
