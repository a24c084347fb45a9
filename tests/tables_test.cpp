// tabulate and collapse: cell layout, add-into semantics, all-or-nothing on
// broken contracts.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support.hpp"
#include "tarnlow.h"

namespace tarnlow::test {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kCanary = 0x5a5a5a5a;

struct TabulateCase {
  std::string name;
  std::vector<int32_t> numLevels;
  std::vector<int32_t> data;
  int32_t numObs;
  std::vector<int32_t> before;
  std::vector<int32_t> after;
};

class TabulateTest : public testing::TestWithParam<TabulateCase> {};

TEST_P(TabulateTest, CountsEachObservationIntoItsCell) {
  const TabulateCase& c = GetParam();
  Guarded<int32_t> data(c.data, kCanary);
  Guarded<int32_t> levels(c.numLevels, kCanary);
  Guarded<int32_t> counts(c.before, kCanary);
  tabulate(data.data(), c.numObs, static_cast<int32_t>(c.numLevels.size()), levels.data(),
           counts.data());
  EXPECT_EQ(counts.cells(), c.after);
  EXPECT_TRUE(counts.guardsIntact());
  EXPECT_EQ(data.cells(), c.data);
  EXPECT_EQ(levels.cells(), c.numLevels);
}

const std::vector<int32_t> kTwoByThree = {0, 0, 1, 2, 1, 2, 0, 1};

INSTANTIATE_TEST_SUITE_P(
    Cases, TabulateTest,
    testing::Values(
        TabulateCase{"TwoByThree", {2, 3}, kTwoByThree, 4, {0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 2}},
        TabulateCase{"AddsIntoWhatTheTableHolds",
                     {2, 3},
                     kTwoByThree,
                     4,
                     {10, 0, 0, 0, 0, 5},
                     {11, 1, 0, 0, 0, 7}},
        TabulateCase{"ThreeVariables",
                     {2, 3, 2},
                     {1, 2, 1, 0, 0, 0, 1, 2, 1, 0, 1, 1, 1, 0, 1},
                     5,
                     std::vector<int32_t>(12, 0),
                     {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2}},
        TabulateCase{"OneVariable", {3}, {2, 0, 2, 1, 2}, 5, {0, 0, 0}, {1, 1, 3}},
        TabulateCase{"NoObservations", {2, 2}, {1, 1}, 0, {7, 7, 7, 7}, {7, 7, 7, 7}},
        TabulateCase{"NegativeNumObs", {2, 2}, {1, 1}, -3, {7, 7, 7, 7}, {7, 7, 7, 7}},
        // The first level count enters no place value and is not read.
        TabulateCase{"FirstLevelCountLarge", {999, 2}, {1, 1, 0, 1}, 2, {0, 0, 0, 0}, {0, 1, 0, 1}},
        TabulateCase{
            "FirstLevelCountInvalid", {-7, 2}, {1, 1, 0, 1}, 2, {0, 0, 0, 0}, {0, 1, 0, 1}},
        // The largest place value that fits is accepted.
        TabulateCase{
            "PlaceValueAtInt32Max", {1, kMax}, {0, 5}, 1, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}},
        // Only the last variable varies: one block per first-variable level.
        TabulateCase{"LastVariableOneLevel", {3, 1}, {2, 0, 0, 0, 2, 0}, 3, {0, 0, 0}, {1, 0, 2}}),
    [](const auto& info) { return info.param.name; });

TEST(Tabulate, NumLevelsIsNotReadForOneVariable) {
  const std::vector<int32_t> data = {2, 0, 2};
  std::vector<int32_t> counts(3, 0);
  tabulate(data.data(), 3, 1, nullptr, counts.data());
  EXPECT_EQ(counts, (std::vector<int32_t>{1, 0, 2}));
}

// Index 2^31 - 2 is the last cell of the largest table. The table is
// reserved, not committed: only the page of the counted cell is touched.
TEST(Tabulate, LargestCellIndexIsCounted) {
  const std::size_t bytes = std::size_t{kMax} * sizeof(int32_t);
#ifdef _WIN32
  // Reserved whole, committed only around the last cells: any other cell
  // touched faults.
  void* mapping = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
  if (mapping == nullptr) GTEST_SKIP() << "cannot reserve 8 GiB of address space";
  auto* counts = static_cast<int32_t*>(mapping);
  ASSERT_NE(VirtualAlloc(counts + (kMax - 2), 2 * sizeof(int32_t), MEM_COMMIT, PAGE_READWRITE),
            nullptr);
#else
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) GTEST_SKIP() << "cannot reserve 8 GiB of address space";
  auto* counts = static_cast<int32_t*>(mapping);
#endif
  const int32_t data[] = {kMax - 1};
  tabulate(data, 1, 1, nullptr, counts);
  EXPECT_EQ(counts[kMax - 1], 1);
  EXPECT_EQ(counts[kMax - 2], 0);
  // The same cell from a first code at place value 2.
  const int32_t levels[] = {1, 2};
  const int32_t pair[] = {(1 << 30) - 1, 0};
  tabulate(pair, 1, 2, levels, counts);
  EXPECT_EQ(counts[kMax - 1], 2);
#ifdef _WIN32
  VirtualFree(mapping, 0, MEM_RELEASE);
#else
  munmap(mapping, bytes);
#endif
}

TEST(Tabulate, TwoCallsLeaveTheTableOfBothDataSets) {
  const std::vector<int32_t> levels = {2, 3};
  const std::vector<int32_t> first = {0, 0, 1, 2};
  const std::vector<int32_t> second = {1, 2, 0, 1};
  std::vector<int32_t> counts(6, 0);
  tabulate(first.data(), 2, 2, levels.data(), counts.data());
  tabulate(second.data(), 2, 2, levels.data(), counts.data());
  EXPECT_EQ(counts, tabulated(kTwoByThree, 2, levels, 6));
}

// A call that breaks the contract leaves the table exactly as it was, even
// when it is detected only after other observations were counted.
struct BrokenTabulate {
  std::string name;
  std::vector<int32_t> numLevels;
  std::vector<int32_t> data;
  int32_t numObs;
  int32_t numVars;
  std::vector<int32_t> table = {10, 0, 0, 0, 0, 5};
  bool nullData = false;
  bool nullLevels = false;
  bool nullCounts = false;
};

class BrokenTabulateTest : public testing::TestWithParam<BrokenTabulate> {};

TEST_P(BrokenTabulateTest, LeavesTheTableUntouched) {
  const BrokenTabulate& c = GetParam();
  Guarded<int32_t> data(c.data, kCanary);
  Guarded<int32_t> levels(c.numLevels, kCanary);
  Guarded<int32_t> counts(c.table, kCanary);
  tabulate(c.nullData ? nullptr : data.data(), c.numObs, c.numVars,
           c.nullLevels ? nullptr : levels.data(), c.nullCounts ? nullptr : counts.data());
  EXPECT_EQ(counts.cells(), c.table);
  EXPECT_TRUE(counts.guardsIntact());
  EXPECT_EQ(data.cells(), c.data);
  EXPECT_EQ(levels.cells(), c.numLevels);
}

BrokenTabulate lastObservation(std::string name, int32_t first, int32_t second) {
  return {std::move(name), {2, 3}, {0, 0, 1, 2, 1, 2, first, second}, 4, 2};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenTabulateTest,
    testing::Values(
        BrokenTabulate{"NoVariables", {2, 3}, kTwoByThree, 4, 0},
        BrokenTabulate{"NegativeNumVars", {2, 3}, kTwoByThree, 4, -2},
        // More codes than fit in 32 bits; none may be read.
        BrokenTabulate{"TooManyCodes", {2, 3}, kTwoByThree, 1 << 30, 2},
        BrokenTabulate{"NullData", {2, 3}, kTwoByThree, 4, 2, {10, 0, 0, 0, 0, 5}, true},
        BrokenTabulate{"NullLevels", {2, 3}, kTwoByThree, 4, 2, {10, 0, 0, 0, 0, 5}, false, true},
        BrokenTabulate{
            "NullCounts", {2, 3}, kTwoByThree, 4, 2, {10, 0, 0, 0, 0, 5}, false, false, true},
        BrokenTabulate{"ZeroLevelCount", {2, 0}, kTwoByThree, 4, 2},
        BrokenTabulate{"NegativeLevelCount", {2, -3}, kTwoByThree, 4, 2},
        // Place value of the first variable: 2^16 * 2^16 = 2^32.
        BrokenTabulate{"PlaceValueOverflow", {1, 65536, 65536}, {0, 0, 0}, 1, 3},
        BrokenTabulate{"CellIndexPastInt32", {2, 65536}, {32768, 0}, 1, 2},
        BrokenTabulate{"CellIndexAtInt32Max", {1}, {kMax}, 1, 1},
        // First code 2^30 - 1 at place value 2: index 2^31 - 1 with a last
        // code of 1.
        BrokenTabulate{"FirstCodeTooLargeForItsPlace", {1, 2}, {(1 << 30) - 1, 1}, 1, 2},
        // 2^16 * 2^16 = 2^32: wraps to cell 0 in 32-bit arithmetic.
        BrokenTabulate{"CellIndexPast32Bits", {2, 65536}, {65536, 0}, 1, 2},
        lastObservation("NegativeFirstCode", -1, 0),
        lastObservation("NaSentinelFirstCode", kMin, 0),
        lastObservation("LastCodeAtLevelCount", 0, 3), lastObservation("NegativeLastCode", 0, -1),
        lastObservation("NaSentinelLastCode", 1, kMin),
        BrokenTabulate{"MiddleCodeOutOfRange",
                       {2, 3, 2},
                       {0, 0, 0, 1, 2, 1, 1, 3, 0},
                       3,
                       3,
                       std::vector<int32_t>(12, 0)},
        // The last observation hits a full cell after the others were counted.
        BrokenTabulate{"CellAlreadyFull", {2, 3}, kTwoByThree, 4, 2, {10, kMax, 0, 0, 0, 5}},
        BrokenTabulate{"CellFillsUp", {2, 3}, kTwoByThree, 4, 2, {10, 0, 0, 0, 0, kMax - 1}}),
    [](const auto& info) { return info.param.name; });

// Plain tabulation in 64 bits, from the definition of the cell index.
std::vector<int32_t> plainlyTabulated(const std::vector<int32_t>& data,
                                      const std::vector<int32_t>& levels,
                                      std::vector<int32_t> counts) {
  const std::size_t numVars = levels.size();
  for (std::size_t i = 0; i < data.size() / numVars; ++i) {
    int64_t index = 0;
    for (std::size_t v = 0; v < numVars; ++v) index = index * levels[v] + data[i * numVars + v];
    ++counts[static_cast<std::size_t>(index)];
  }
  return counts;
}

struct RandomData {
  std::vector<int32_t> levels;
  std::vector<int32_t> data;
  int32_t cells = 1;
};

// Level counts of 1 to 3 while the table stays below 2^16 cells.
RandomData randomData(int32_t numVars, int32_t numObs, std::mt19937& rng) {
  RandomData d;
  for (int32_t v = 0; v < numVars; ++v) {
    int32_t l = 1 + static_cast<int32_t>(rng() % 3);
    if (d.cells * l > (1 << 16)) l = 1;
    d.levels.push_back(l);
    d.cells *= l;
  }
  for (int32_t i = 0; i < numObs; ++i)
    for (int32_t l : d.levels) d.data.push_back(static_cast<int32_t>(rng() % uint32_t(l)));
  return d;
}

// Every number of variables up to 32, with numbers of observations on both
// sides of the vectorised path's threshold and of the chunks, into a table
// that already holds counts.
TEST(Tabulate, AgreesWithThePlainTabulation) {
  std::mt19937 rng(11);
  for (int32_t numVars = 1; numVars <= 32; ++numVars) {
    for (int32_t numObs : {1, 63, 64, 255, 257, 777}) {
      const RandomData d = randomData(numVars, numObs, rng);
      std::vector<int32_t> before(static_cast<std::size_t>(d.cells));
      for (auto& cell : before) cell = static_cast<int32_t>(rng() % 5);
      Guarded<int32_t> counts(before, kCanary);
      tabulate(d.data.data(), numObs, numVars, d.levels.data(), counts.data());
      ASSERT_EQ(counts.cells(), plainlyTabulated(d.data, d.levels, before))
          << numVars << " variables, " << numObs << " observations";
      ASSERT_TRUE(counts.guardsIntact());
    }
  }
}

// A bad observation or a full cell found chunks after the first: whatever
// was counted before it is taken back.
TEST(Tabulate, BrokenCallLeavesTheTableWhereverItBreaks) {
  std::mt19937 rng(12);
  constexpr int32_t kObs = 777;
  for (int32_t numVars : {2, 5, 9, 17}) {
    const RandomData d = randomData(numVars, kObs, rng);
    const std::vector<int32_t> before(static_cast<std::size_t>(d.cells), 3);
    for (int32_t at : {0, 255, 256, 600, kObs - 1}) {
      std::vector<int32_t> data = d.data;
      data[std::size_t(at) * std::size_t(numVars) + std::size_t(numVars) - 1] = -1;
      std::vector<int32_t> counts = before;
      tabulate(data.data(), kObs, numVars, d.levels.data(), counts.data());
      EXPECT_EQ(counts, before) << numVars << " variables, bad code in observation " << at;
    }
    // The cell of a late observation full: found only after every other
    // observation was counted when the cell is not hit earlier.
    std::vector<int32_t> counts = before;
    const std::vector<int32_t> once = plainlyTabulated(
        {d.data.end() - numVars, d.data.end()}, d.levels, std::vector<int32_t>(before.size(), 0));
    const auto full = std::size_t(std::find(once.begin(), once.end(), 1) - once.begin());
    counts[full] = kMax;
    const std::vector<int32_t> fullBefore = counts;
    tabulate(d.data.data(), kObs, numVars, d.levels.data(), counts.data());
    EXPECT_EQ(counts, fullBefore) << numVars << " variables, a full cell";
  }
}

struct CollapseCase {
  std::string name;
  std::vector<int32_t> table;
  int32_t blockSize;
  std::vector<int32_t> before;
  std::vector<int32_t> after;
};

class CollapseTest : public testing::TestWithParam<CollapseCase> {};

TEST_P(CollapseTest, AddsEachBlockIntoOneCell) {
  const CollapseCase& c = GetParam();
  Guarded<int32_t> table(c.table, kCanary);
  Guarded<int32_t> marginal(c.before, kCanary);
  collapse(table.data(), static_cast<int32_t>(c.table.size()), marginal.data(), c.blockSize);
  EXPECT_EQ(marginal.cells(), c.after);
  EXPECT_TRUE(marginal.guardsIntact());
  EXPECT_EQ(table.cells(), c.table);
  EXPECT_TRUE(table.guardsIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollapseTest,
    testing::Values(
        CollapseCase{"TwoByThree", {1, 1, 0, 0, 0, 2}, 3, {0, 0}, {2, 2}},
        CollapseCase{"AddsIntoWhatTheMarginalHolds", {1, 1, 0, 0, 0, 2}, 3, {5, 100}, {7, 102}},
        CollapseCase{"ThreeVariables",
                     {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2},
                     2,
                     {0, 0, 0, 0, 0, 0},
                     {1, 1, 0, 1, 0, 2}},
        CollapseCase{"OneVariable", {1, 1, 3}, 3, {0}, {5}},
        CollapseCase{"BlocksOfOne", {3, 4, 5}, 1, {0, 0, 0}, {3, 4, 5}},
        // Sums that end inside the 32-bit range are fine whatever the parts.
        CollapseCase{"ExtremeCellsThatCancel", {kMax, kMin + 1, kMin, kMax}, 2, {0, 0}, {0, -1}},
        CollapseCase{"SumReachesInt32Max", {kMax - 1, 1}, 2, {0}, {kMax}}),
    [](const auto& info) { return info.param.name; });

// Broken calls: `marginal` stays exactly as it was.
struct BrokenCollapse {
  std::string name;
  std::vector<int32_t> table;
  int32_t tableSize;
  int32_t blockSize;
  std::vector<int32_t> marginal = {7, 7, 7};
  bool nullTable = false;
  bool nullMarginal = false;
};

class BrokenCollapseTest : public testing::TestWithParam<BrokenCollapse> {};

TEST_P(BrokenCollapseTest, LeavesTheMarginalUntouched) {
  const BrokenCollapse& c = GetParam();
  Guarded<int32_t> table(c.table, kCanary);
  Guarded<int32_t> marginal(c.marginal, kCanary);
  collapse(c.nullTable ? nullptr : table.data(), c.tableSize,
           c.nullMarginal ? nullptr : marginal.data(), c.blockSize);
  EXPECT_EQ(marginal.cells(), c.marginal);
  EXPECT_TRUE(marginal.guardsIntact());
  EXPECT_EQ(table.cells(), c.table);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenCollapseTest,
    testing::Values(BrokenCollapse{"EmptyTable", {1, 2, 3}, 0, 1},
                    BrokenCollapse{"NegativeTableSize", {1, 2, 3}, -6, 1},
                    // With no cells nothing is read, whatever else is passed.
                    BrokenCollapse{
                        "EmptyTableBadEverything", {1, 2, 3}, 0, 0, {7, 7, 7}, true, true},
                    BrokenCollapse{"ZeroBlockSize", {1, 2, 3}, 3, 0},
                    BrokenCollapse{"NegativeBlockSize", {1, 2, 3}, 3, -1},
                    BrokenCollapse{"ShortLastBlock", {1, 2, 3, 4, 5}, 5, 2},
                    BrokenCollapse{"NullTable", {1, 2, 3}, 3, 1, {7, 7, 7}, true},
                    BrokenCollapse{"NullMarginal", {1, 2, 3}, 3, 1, {7, 7, 7}, false, true},
                    // Overflow detected in the last block, after the others were added.
                    BrokenCollapse{"SumPastInt32Max", {1, 2, 3, kMax - 7}, 4, 2, {7, 7}},
                    BrokenCollapse{"SumBelowInt32Min", {1, 1, kMin, -1}, 4, 2, {0, 0}},
                    BrokenCollapse{"MarginalAlreadyFull", {0, 0, 1}, 3, 1, {7, 7, kMax}}),
    [](const auto& info) { return info.param.name; });

TEST(Collapse, RejectsOverlappingArrays) {
  std::vector<int32_t> cells = {1, 2, 3, 4, 5, 6, 0, 0};
  const std::vector<int32_t> before = cells;
  collapse(cells.data(), 6, cells.data(), 3);      // marginal is the table's start
  collapse(cells.data(), 6, cells.data() + 5, 3);  // marginal straddles the table's end
  collapse(cells.data() + 1, 6, cells.data(), 3);  // table starts inside the marginal
  EXPECT_EQ(cells, before);
  collapse(cells.data(), 6, cells.data() + 6, 3);  // adjacent, not overlapping
  EXPECT_EQ(cells, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 6, 15}));
}

// Collapsing a tabulation over its last variable gives the tabulation of the
// variables before it, in that table's own layout.
TEST(TablesInvariant, CollapseOfTabulationIsTabulationOfLeadingVariables) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const int32_t numVars = 1 + static_cast<int32_t>(rng() % 5);
    std::vector<int32_t> levels(static_cast<std::size_t>(numVars));
    for (auto& l : levels) l = 1 + static_cast<int32_t>(rng() % 4);
    const int32_t numObs = static_cast<int32_t>(rng() % 60);
    std::vector<int32_t> data, leading;
    for (int32_t i = 0; i < numObs; ++i) {
      for (std::size_t v = 0; v < levels.size(); ++v) {
        const int32_t code = static_cast<int32_t>(rng() % static_cast<uint32_t>(levels[v]));
        data.push_back(code);
        if (v + 1 < levels.size()) leading.push_back(code);
      }
    }
    int32_t jointSize = 1;
    for (int32_t l : levels) jointSize *= l;
    const int32_t last = levels.back();
    const std::vector<int32_t> joint = tabulated(data, numVars, levels, jointSize);
    std::vector<int32_t> marginal(static_cast<std::size_t>(jointSize / last), 0);
    collapse(joint.data(), jointSize, marginal.data(), last);

    std::vector<int32_t> expected;
    if (numVars == 1) {
      expected = {numObs};
    } else {
      const std::vector<int32_t> leadingLevels(levels.begin(), levels.end() - 1);
      std::vector<int32_t> leadingCounts(marginal.size(), 0);
      tabulate(leading.data(), numObs, numVars - 1, leadingLevels.data(), leadingCounts.data());
      expected = leadingCounts;
    }
    ASSERT_EQ(marginal, expected) << "round " << round;
  }
}

}  // namespace
}  // namespace tarnlow::test
