// The cell-index kernels against the definition of the cell index: every
// kernel, numVars 1 ... 32, chunks that end anywhere in a group of eight
// rows, and a bad code in every position of a chunk.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tables/cell_index.hpp"
#include "tables/kernel_choice.hpp"

namespace tarnlow::tables {
namespace {

struct Kernel {
  const char* name;
  CellIndexKernel run;
  bool available;
};

std::vector<Kernel> kernels() {
  return {{"Portable", cellIndicesPortable, true}, {"Avx2", cellIndicesAvx2, haveAvx2()}};
}

// Level counts and place values of a table, last variable fastest.
struct Table {
  std::vector<uint32_t> levels;
  std::vector<uint32_t> places;
  uint32_t cells = 1;  // the product of the level counts
  Radix radix() const { return {levels.data(), places.data()}; }
};

Table tableOf(std::vector<uint32_t> levels) {
  Table t;
  t.levels = std::move(levels);
  t.places.resize(t.levels.size());
  uint64_t place = 1;
  for (std::size_t v = t.levels.size(); v-- > 0;) {
    t.places[v] = static_cast<uint32_t>(place);
    place *= t.levels[v];
  }
  t.cells = static_cast<uint32_t>(place);
  return t;
}

// Level counts of 1 to 4 while their product stays below 2^31 - 1, and 1
// after: every variable keeps a place value of its own.
Table randomTable(int32_t numVars, std::mt19937& rng) {
  std::vector<uint32_t> levels(static_cast<std::size_t>(numVars));
  uint64_t product = 1;
  for (auto& l : levels) {
    l = 1 + rng() % 4;
    if (product * l > uint64_t{std::numeric_limits<int32_t>::max()}) l = 1;
    product *= l;
  }
  return tableOf(levels);
}

std::vector<int32_t> randomCodes(const Table& t, int32_t count, std::mt19937& rng) {
  std::vector<int32_t> codes;
  for (int32_t i = 0; i < count; ++i)
    for (uint32_t l : t.levels) codes.push_back(static_cast<int32_t>(rng() % l));
  return codes;
}

// The definition, in 64 bits: true when every code is in range and every
// index below `cells`.
bool definedIndices(const std::vector<int32_t>& codes, const Table& t, uint32_t cells,
                    std::vector<uint32_t>& indices) {
  const std::size_t numVars = t.levels.size();
  bool valid = true;
  indices.clear();
  for (std::size_t i = 0; i < codes.size() / numVars; ++i) {
    int64_t index = 0;
    for (std::size_t v = 0; v < numVars; ++v) {
      const int32_t code = codes[i * numVars + v];
      valid = valid && code >= 0 && uint32_t(code) < t.levels[v];
      index += int64_t{code} * t.places[v];
    }
    valid = valid && index < cells;
    indices.push_back(static_cast<uint32_t>(index));
  }
  return valid;
}

// Codes that end where an inaccessible page begins: a kernel that reads
// past its rows faults.
class AtPageEnd {
 public:
  explicit AtPageEnd(const std::vector<int32_t>& codes) {
#ifdef _WIN32
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const auto page = static_cast<std::size_t>(system.dwPageSize);
#else
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    const std::size_t bytes = codes.size() * sizeof(int32_t);
    dataPages_ = (bytes + page - 1) / page * page;
    size_ = dataPages_ + page;
#ifdef _WIN32
    mapping_ =
        static_cast<char*>(VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD previous;
    if (mapping_ == nullptr ||
        !VirtualProtect(mapping_ + dataPages_, page, PAGE_NOACCESS, &previous))
      std::abort();
#else
    mapping_ = static_cast<char*>(
        mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (mapping_ == MAP_FAILED) std::abort();
    mprotect(mapping_ + dataPages_, page, PROT_NONE);
#endif
    codes_ = reinterpret_cast<int32_t*>(mapping_ + dataPages_ - bytes);
    std::copy(codes.begin(), codes.end(), codes_);
  }
  AtPageEnd(const AtPageEnd&) = delete;
  AtPageEnd& operator=(const AtPageEnd&) = delete;
#ifdef _WIN32
  ~AtPageEnd() { VirtualFree(mapping_, 0, MEM_RELEASE); }
#else
  ~AtPageEnd() { munmap(mapping_, size_); }
#endif
  const int32_t* data() const { return codes_; }

 private:
  char* mapping_;
  std::size_t dataPages_, size_;
  int32_t* codes_;
};

struct Outcome {
  bool flagged;
  std::vector<uint32_t> indices;  // as the kernel stored them
};

Outcome run(const Kernel& k, const std::vector<int32_t>& codes, const Table& t, uint32_t cells) {
  const auto numVars = static_cast<int32_t>(t.levels.size());
  const auto count = static_cast<int32_t>(codes.size() / t.levels.size());
  // One guard index past the rows: no kernel writes beyond `count`.
  std::vector<uint32_t> indices(std::size_t(count) + 1, 0xdeadbeef);
  const AtPageEnd rows(codes);
  const uint32_t result = k.run(rows.data(), count, numVars, t.radix(), cells, indices.data());
  EXPECT_EQ(indices.back(), 0xdeadbeef) << k.name << " wrote past the last index";
  indices.pop_back();
  return {(result >> 31) != 0, indices};
}

std::vector<uint32_t> sorted(std::vector<uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class CellIndexTest : public testing::TestWithParam<int32_t> {};

// Valid codes: the indices of the definition (in any order of the rows),
// unflagged, for chunks of every length up to three groups of eight.
TEST_P(CellIndexTest, ValidCodesGiveTheDefinedIndices) {
  const int32_t numVars = GetParam();
  std::mt19937 rng(static_cast<uint32_t>(numVars));
  for (const Kernel& k : kernels()) {
    if (!k.available) continue;
    for (int32_t count = 0; count <= 25; ++count) {
      const Table t = randomTable(numVars, rng);
      const std::vector<int32_t> codes = randomCodes(t, count, rng);
      std::vector<uint32_t> expected;
      ASSERT_TRUE(definedIndices(codes, t, t.cells, expected));
      const Outcome got = run(k, codes, t, t.cells);
      EXPECT_FALSE(got.flagged) << k.name << ", " << count << " rows";
      EXPECT_EQ(sorted(got.indices), sorted(expected)) << k.name << ", " << count << " rows";
    }
  }
}

// One bad code at each position of a chunk of 3 * 8 + 5 rows, so that it
// falls in every lane of the vector groups and in the rows after them:
// flagged, and every stored index stays inside the table.
TEST_P(CellIndexTest, BadCodeAnywhereIsFlagged) {
  const int32_t numVars = GetParam();
  std::mt19937 rng(100 + static_cast<uint32_t>(numVars));
  constexpr int32_t kRows = 29;
  const Table t = randomTable(numVars, rng);
  const std::vector<int32_t> valid = randomCodes(t, kRows, rng);
  for (const Kernel& k : kernels()) {
    if (!k.available) continue;
    for (std::size_t at = 0; at < valid.size(); ++at) {
      const uint32_t levels = t.levels[at % t.levels.size()];
      const int32_t bad[] = {-1, static_cast<int32_t>(levels), std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int32_t>::max()};
      std::vector<int32_t> codes = valid;
      codes[at] = bad[at % 4];
      const Outcome got = run(k, codes, t, t.cells);
      EXPECT_TRUE(got.flagged) << k.name << ", code " << at << " = " << codes[at];
      for (uint32_t index : got.indices) ASSERT_LT(index, t.cells) << k.name << ", code " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(NumVars, CellIndexTest, testing::Range(1, 33),
                         [](const auto& info) { return std::to_string(info.param); });

// Indices at or above `cells` are flagged, whatever the codes: tabulate
// bounds its first code by the largest table this way. Large level counts
// and place values, and an index just below 2^32.
TEST(CellIndex, IndexAtOrAboveCellsIsFlagged) {
  struct Case {
    std::vector<uint32_t> levels;
    std::vector<int32_t> row;
    uint32_t cells;
    bool flagged;
  };
  constexpr uint32_t kMaxCells = std::numeric_limits<int32_t>::max();
  const Case cases[] = {
      {{4, 3}, {3, 0}, 10, false},  // index 9
      {{4, 3}, {3, 1}, 10, true},   // index 10
      {{4, 3}, {3, 2}, 10, true},
      // A first code of 2^30 - 1 at place value 2: indices 2^31 - 2 and
      // 2^31 - 1.
      {{1u << 30, 2}, {(1 << 30) - 1, 0}, kMaxCells, false},
      {{1u << 30, 2}, {(1 << 30) - 1, 1}, kMaxCells, true},
      // (2^31 - 2) + (2^31 - 2): one below 2^32, exact in 32 bits.
      {{2, kMaxCells - 1}, {1, static_cast<int32_t>(kMaxCells) - 2}, kMaxCells, true},
  };
  for (const Kernel& k : kernels()) {
    if (!k.available) continue;
    for (const Case& c : cases) {
      const Table t = tableOf(c.levels);
      // The row in every position of three groups of eight and a tail.
      for (int32_t at = 0; at < 29; ++at) {
        std::vector<int32_t> codes(29 * c.levels.size(), 0);
        std::copy(c.row.begin(), c.row.end(), codes.begin() + at * std::ptrdiff_t(c.levels.size()));
        const Outcome got = run(k, codes, t, c.cells);
        EXPECT_EQ(got.flagged, c.flagged) << k.name << ", row " << c.row[0] << " " << c.row[1];
        for (uint32_t index : got.indices) ASSERT_LT(index, c.cells);
      }
    }
  }
}

// Five to seven variables whose largest index fits in a byte or in 16 bits
// share lane sums between observations, so an observation's index must never
// spill into its neighbour's. The largest in-range row at every position of
// three groups of eight and a tail, between random rows, against the
// definition; with `cells` the product, one less (that row alone is outside
// the table) or half (tabulate's bound on the first code): rows outside are
// flagged, and when none is, every index is exact.
TEST(CellIndex, LargestRowsStayApart) {
  const std::vector<uint32_t> levelSets[] = {
      {2, 2, 2, 2, 2},        // 32 cells
      {4, 4, 4, 2, 2},        // 256: the largest index a byte holds
      {4, 4, 4, 4, 2},        // 512
      {2, 2, 2, 2, 2, 2},     // 64
      {4, 4, 4, 4, 4, 4, 4},  // 16,384
      {16, 16, 16, 16, 1},    // 65,536: the largest in 16 bits
      {16, 16, 16, 16, 2},    // 131,072
      {3, 3, 3, 3, 3, 3, 3},  // 2,187
  };
  std::mt19937 rng(7);
  constexpr int32_t kRows = 29;
  for (const Kernel& k : kernels()) {
    if (!k.available) continue;
    for (const auto& levels : levelSets) {
      const Table t = tableOf(levels);
      const std::size_t numVars = levels.size();
      for (const uint32_t cells : {t.cells, t.cells - 1, t.cells / 2}) {
        for (int32_t at = 0; at < kRows; ++at) {
          // Random rows below the last cell, the largest at `at`.
          std::vector<int32_t> codes;
          for (int32_t row = 0; row < kRows; ++row)
            for (std::size_t v = 0; v < numVars; ++v) {
              const uint32_t last = levels[v] - 1;
              codes.push_back(static_cast<int32_t>(row == at ? last : rng() % levels[v]));
            }
          std::vector<uint32_t> expected;
          const bool valid = definedIndices(codes, t, cells, expected);
          const Outcome got = run(k, codes, t, cells);
          ASSERT_EQ(got.flagged, !valid) << k.name << ", " << numVars << " variables, row " << at;
          if (valid) {
            ASSERT_EQ(got.indices, expected) << k.name << ", row " << at;
          }
          for (uint32_t index : got.indices) ASSERT_LT(index, cells);
        }
      }
    }
  }
}

// No rows: nothing read or written, whatever numVars, with no arrays at all
// (the score passes a null array when it has no observations).
TEST(CellIndex, NoRowsTouchNothing) {
  const Table t = tableOf(std::vector<uint32_t>(32, 1));
  for (const Kernel& k : kernels()) {
    if (!k.available) continue;
    for (int32_t numVars = 1; numVars <= 32; ++numVars)
      EXPECT_EQ(k.run(nullptr, 0, numVars, t.radix(), 1, nullptr), 0u) << k.name << numVars;
  }
}

// Every kernel the build has, or the test says why not; a call of fewer
// than kVectorObs rows asks nothing and takes the portable kernels.
TEST(CellIndex, Avx2KernelRunsHere) {
  const Features few = featuresFor(kVectorObs - 1);
  EXPECT_FALSE(few.avx2 || few.avx512BitPlanes);
  EXPECT_EQ(cellIndexKernel(few), &cellIndicesPortable);
  EXPECT_EQ(columnCellKernel(few), &columnCellsPortable);
  if (!haveAvx2()) GTEST_SKIP() << "no AVX2 on this processor: the portable kernel alone ran";
  const Features many = featuresFor(kVectorObs);
  EXPECT_TRUE(many.avx2);
  EXPECT_EQ(many.avx512BitPlanes, haveAvx512BitPlanes());
  EXPECT_EQ(cellIndexKernel(many), &cellIndicesAvx2);
  EXPECT_EQ(columnCellKernel(many), &columnCellsAvx2);
}

}  // namespace
}  // namespace tarnlow::tables
