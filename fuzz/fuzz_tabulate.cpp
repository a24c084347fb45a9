// tabulate against its contract: every array against an inaccessible page,
// numLevels[0] inaccessible too (it must not be read), a table of any size up
// to 2^31 - 1 cells (reserved, not committed), and the result compared cell
// for cell with a plain tabulation, or with the table as it was when the
// call breaks the contract.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"
#include "guarded.hpp"
#include "plain_reference.hpp"
#include "tarnlow.h"

using namespace tarnlow::fuzz;

namespace {

// Codes the fuzzer writes out; above this, calls are shrunk, so that one
// input stays fast.
constexpr int64_t kMaxCodes = int64_t{1} << 22;

void fuzzOne(FuzzInput in) {
  const uint8_t flags = in.byte();
  const Edge edge = flags & 1 ? Edge::kBegin : Edge::kEnd;
  const bool firstLevelHidden = flags & 2;  // numLevels[0] on the guard page
  const uint8_t nulls = in.keepsContract() ? 0 : in.byte();
  const bool nullData = nulls % 29 == 1, nullLevels = nulls % 29 == 2, nullCounts = nulls % 29 == 3;

  const int32_t numVars = in.numVars();
  int32_t numObs = in.numObs();
  const bool sizesValid = numVars >= 1 && numObs > 0 && int64_t{numObs} * numVars <= kInt32Max;
  if (sizesValid && int64_t{numObs} * numVars > kMaxCodes)
    numObs = static_cast<int32_t>(kMaxCodes / numVars);
  const int64_t numCodes = numVars >= 1 && numObs > 0 && int64_t{numObs} * numVars <= kMaxCodes
                               ? int64_t{numObs} * numVars
                               : 0;

  // The level vector, all numVars entries when numVars is small; past the
  // carved ones they are 0, a broken level count.
  const std::size_t levelCells = numVars < 1 ? 0 : std::size_t(numVars);
  const std::size_t carvedLevels = std::min<std::size_t>(levelCells, 256);
  std::vector<int32_t> levels(carvedLevels);
  for (auto& level : levels) level = in.levelCount();

  const std::vector<int32_t> codes = carveCodes(in, numCodes, numVars, levels);

  GuardedArray<int32_t> data(codes.size(), edge);
  data.fill(codes);
  // Without the first entry: the array starts on the page after the guard
  // and numLevels[0] would be the guard page's last cell.
  const bool dropFirst = firstLevelHidden && levelCells > 0;
  const std::vector<int32_t> levelImage =
      dropFirst ? std::vector<int32_t>(levels.begin() + 1, levels.end()) : levels;
  GuardedArray<int32_t> levelArray(dropFirst ? levelCells - 1 : levelCells,
                                   firstLevelHidden ? Edge::kBegin : edge);
  levelArray.fill(levelImage);
  const int32_t* numLevels = nullLevels  ? nullptr
                             : dropFirst ? levelArray.data() - 1
                                         : levelArray.data();

  // The table holds K cells, K taken with the first level count as carved,
  // and at least every cell that a well-formed observation reaches: the first
  // code's bound is the caller's to keep, so a table that holds the cell keeps
  // the contract.
  int64_t tableCells = 0;
  // Only a call with codes to read has more than kMaxCodes variables.
  const std::size_t referenceLevels =
      levelCells <= std::size_t(kMaxCodes) ? levelCells : carvedLevels;
  if (numVars >= 1 && referenceLevels == levelCells) {
    std::vector<int32_t> allLevels(levelCells, 0);
    std::copy(levels.begin(), levels.end(), allLevels.begin());
    const std::vector<int64_t> place = placeValues(numVars, allLevels.data());
    if (!place.empty()) {
      if (allLevels[0] >= 1 && allLevels[0] * place[0] <= kInt32Max)
        tableCells = allLevels[0] * place[0];
      tableCells = std::max(
          tableCells,
          largestCellIndex(codes.data(), numCodes / numVars, numVars, allLevels.data(), place) + 1);
    }
  }
  if (tableCells == 0) tableCells = in.byte() % 8;

  // Counts already in the table: mostly 0, some near the cell limit (at it
  // only when breaking the contract), one of them maybe in the cell of the
  // first observation.
  std::vector<int32_t> initial(std::size_t(std::min<int64_t>(tableCells, 16)));
  const int32_t nearLimit = in.keepsContract() ? kInt32Max - 300 : kInt32Max;
  for (auto& cell : initial) {
    const uint8_t selector = in.byte();
    cell = selector % 4 == 0   ? nearLimit - selector % 3
           : selector % 4 == 1 ? static_cast<int32_t>(selector) - 128
                               : 0;
  }
  if (!in.keepsContract() && numCodes >= numVars && numVars >= 1 && in.oneIn(4) &&
      !levels.empty() && levelCells == carvedLevels) {
    std::vector<int32_t> allLevels(levels);
    const std::vector<int64_t> place = placeValues(numVars, allLevels.data());
    const int64_t index =
        place.empty() ? -1 : callersCellIndex(codes.data(), numVars, allLevels.data(), place);
    if (index >= 0 && index < 4096 && index < tableCells) {
      if (initial.size() <= std::size_t(index)) initial.resize(std::size_t(index) + 1, 0);
      initial[std::size_t(index)] = kInt32Max - in.byte() % 3;
    }
  }
  GuardedArray<int32_t> counts(static_cast<std::size_t>(tableCells), edge);
  counts.fill(initial);

  const int32_t* dataAt = nullData ? nullptr : data.data();
  int32_t* countsAt = nullCounts ? nullptr : counts.data();
  // The reference reads the level vector as the caller holds it.
  std::vector<int32_t> fullLevels(referenceLevels, 0);
  std::copy(levels.begin(), levels.end(), fullLevels.begin());
  const TableOutcome expected = plainTabulate(
      dataAt, numObs, numVars, nullLevels ? nullptr : fullLevels.data(), countsAt, initial);

  tabulate(dataAt, numObs, numVars, numLevels, countsAt);

  if (!data.holds(codes)) fail("tabulate wrote into data");
  if (!levelArray.holds(levelImage)) fail("tabulate wrote into numLevels");
  if (expected.broken) {
    if (!counts.holds(initial)) fail("tabulate changed the table of a broken call");
  } else if (!counts.holds(Expected{initial, expected.deltas})) {
    fail("tabulate counted differently from the plain tabulation");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  return runBothWays(bytes, size, fuzzOne);
}
