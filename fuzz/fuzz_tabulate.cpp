// tabulate against its contract: every array against an inaccessible page,
// numLevels[0] inaccessible too (it must not be read), a table of any size up
// to the program's limit (reserved, not committed), and the result compared
// cell for cell with a plain tabulation, or with the table as it was when
// the call breaks the contract.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz_input.hpp"
#include "guarded.hpp"
#include "plain_reference.hpp"
#include "targets.hpp"
#include "tarnlow.h"

namespace tarnlow::fuzz {
namespace {

// One call as the fuzz bytes describe it: the values, their guarded copies,
// the addresses handed over, and what the plain tabulation expects.
struct Call {
  int32_t numObs = 0, numVars = 0;
  std::vector<int32_t> codes, levels, levelImage, initial;
  std::optional<GuardedArray<int32_t>> data, levelArray, counts;
  const int32_t* dataAt = nullptr;
  const int32_t* numLevels = nullptr;
  int32_t* countsAt = nullptr;
  TableOutcome expected;
};

// The table holds K cells, K taken with the first level count as carved,
// and at least every cell that a well-formed observation reaches: the first
// code's bound is the caller's to keep, so a table that holds the cell keeps
// the contract. 0 when the level counts give no table.
int64_t tableCellsOf(const Call& c, std::size_t levelCells, const Limits& limits) {
  // Only a call with codes to read has more than maxCodes variables.
  if (c.numVars < 1 || levelCells > std::size_t(limits.maxCodes)) return 0;
  std::vector<int32_t> allLevels(levelCells, 0);
  std::copy(c.levels.begin(), c.levels.end(), allLevels.begin());
  const std::vector<int64_t> place = placeValues(c.numVars, allLevels.data());
  if (place.empty()) return 0;
  int64_t cells = 0;
  if (allLevels[0] >= 1 && allLevels[0] * place[0] <= kInt32Max) cells = allLevels[0] * place[0];
  const int64_t numObs = int64_t(c.codes.size()) / c.numVars;
  return std::max(cells,
                  largestCellIndex(c.codes.data(), numObs, c.numVars, allLevels.data(), place) + 1);
}

// Counts already in the table: mostly 0, some near the cell limit (at it
// only when breaking the contract), one of them maybe in the cell of the
// first observation.
std::vector<int32_t> initialCounts(FuzzInput& in, const Call& c, int64_t tableCells,
                                   bool levelsCarved) {
  std::vector<int32_t> initial(std::size_t(std::min<int64_t>(tableCells, 16)));
  const int32_t nearLimit = in.keepsContract() ? kInt32Max - 300 : kInt32Max;
  for (auto& cell : initial) {
    const uint8_t selector = in.byte();
    cell = selector % 4 == 0   ? nearLimit - selector % 3
           : selector % 4 == 1 ? static_cast<int32_t>(selector) - 128
                               : 0;
  }
  if (!in.keepsContract() && int64_t(c.codes.size()) >= c.numVars && c.numVars >= 1 &&
      in.oneIn(4) && !c.levels.empty() && levelsCarved) {
    const std::vector<int64_t> place = placeValues(c.numVars, c.levels.data());
    const int64_t index =
        place.empty() ? -1 : callersCellIndex(c.codes.data(), c.numVars, c.levels.data(), place);
    if (index >= 0 && index < 4096 && index < tableCells) {
      if (initial.size() <= std::size_t(index)) initial.resize(std::size_t(index) + 1, 0);
      initial[std::size_t(index)] = kInt32Max - in.byte() % 3;
    }
  }
  return initial;
}

// Carves the call; false when its table is beyond what this program makes.
bool buildCall(FuzzInput& in, const Limits& limits, Call& c) {
  const uint8_t flags = in.byte();
  const Edge edge = flags & 1 ? Edge::kBegin : Edge::kEnd;
  const bool firstLevelHidden = flags & 2;  // numLevels[0] on the guard page
  const uint8_t nulls = in.keepsContract() ? 0 : in.byte();
  const bool nullData = nulls % 29 == 1, nullLevels = nulls % 29 == 2, nullCounts = nulls % 29 == 3;

  c.numVars = in.numVars();
  c.numObs = in.numObs();
  const int64_t numCodes = codesWithin(limits, c.numVars, c.numObs);

  // The level vector, all numVars entries when numVars is small; past the
  // carved ones they are 0, a broken level count.
  const std::size_t levelCells = c.numVars < 1 ? 0 : std::size_t(c.numVars);
  // A level vector of 2^30 entries is the huge-table target's.
  if (levelCells > std::size_t(limits.maxCells)) return false;
  const std::size_t carvedLevels = std::min<std::size_t>(levelCells, 256);
  c.levels.resize(carvedLevels);
  for (auto& level : c.levels) level = in.levelCount();
  c.codes = carveCodes(in, numCodes, c.numVars, c.levels);

  c.data.emplace(c.codes.size(), edge);
  c.data->fill(c.codes);
  // Without the first entry: the array starts on the page after the guard
  // and numLevels[0] would be the guard page's last cell.
  const bool dropFirst = firstLevelHidden && levelCells > 0;
  c.levelImage = dropFirst ? std::vector<int32_t>(c.levels.begin() + 1, c.levels.end()) : c.levels;
  c.levelArray.emplace(dropFirst ? levelCells - 1 : levelCells,
                       firstLevelHidden ? Edge::kBegin : edge);
  c.levelArray->fill(c.levelImage);
  c.numLevels = nullLevels ? nullptr : dropFirst ? c.levelArray->data() - 1 : c.levelArray->data();

  int64_t tableCells = tableCellsOf(c, levelCells, limits);
  if (tableCells == 0) tableCells = in.byte() % 8;
  if (tableCells > limits.maxCells) return false;
  c.initial = initialCounts(in, c, tableCells, levelCells == carvedLevels);
  c.counts.emplace(static_cast<std::size_t>(tableCells), edge);
  c.counts->fill(c.initial);

  c.dataAt = nullData ? nullptr : c.data->data();
  c.countsAt = nullCounts ? nullptr : c.counts->data();
  // The reference reads the level vector as the caller holds it.
  const std::size_t referenceLevels =
      levelCells <= std::size_t(limits.maxCodes) ? levelCells : carvedLevels;
  std::vector<int32_t> fullLevels(referenceLevels, 0);
  std::copy(c.levels.begin(), c.levels.end(), fullLevels.begin());
  c.expected = plainTabulate(c.dataAt, c.numObs, c.numVars,
                             nullLevels ? nullptr : fullLevels.data(), c.countsAt, c.initial);
  return true;
}

void checkMemory(const Call& c) {
  if (!c.data->holds(c.codes)) fail("tabulate wrote into data");
  if (!c.levelArray->holds(c.levelImage)) fail("tabulate wrote into numLevels");
}

// The table: as it was for a broken call, the plain tabulation added for a
// valid one, and nothing written beside it.
void checkValue(const Call& c) {
  if (c.expected.broken) {
    if (!c.counts->holds(c.initial)) fail("tabulate changed the table of a broken call");
  } else if (!c.counts->holds(Expected{c.initial, c.expected.deltas})) {
    fail("tabulate counted differently from the plain tabulation");
  }
}

}  // namespace

void fuzzTabulate(FuzzInput in, const Limits& limits) {
  Call c;
  if (!buildCall(in, limits, c)) return;
  tabulate(c.dataAt, c.numObs, c.numVars, c.numLevels, c.countsAt);
  checkMemory(c);
  checkValue(c);
}

}  // namespace tarnlow::fuzz
