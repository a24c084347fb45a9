// The small-table counting kernels against a plain count: every table size
// they take, chunks that end anywhere in a vector of indices and on both
// sides of the kernel's block of byte counters, every index in one cell
// (the most any counter holds), and counts added to what the table holds.
// Each kernel is a case of its own, skipped with a message where the
// processor lacks it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tables/cell_index.hpp"
#include "tables/small_counts.hpp"

namespace tarnlow::tables {
namespace {

struct Kernel {
  const char* name;
  SmallCountKernel run;
  bool available;
  uint32_t mostCells;
};

std::vector<Kernel> kernels() {
  return {{"Portable", countSmallTablePortable, true, kCompareCellsAvx2},
          {"Avx2", countSmallTableAvx2, haveAvx2(), kCompareCellsAvx2},
          {"BitPlanesAvx512", countByBitPlanesAvx512, haveAvx512BitPlanes(), kBitPlaneCells}};
}

std::vector<uint32_t> plainCounts(const std::vector<uint32_t>& indices,
                                  std::vector<uint32_t> counts) {
  for (uint32_t index : indices) ++counts.at(index);
  return counts;
}

void expectCounts(const Kernel& kernel, const std::vector<uint32_t>& indices, uint32_t cells,
                  const std::vector<uint32_t>& before, const std::string& what) {
  std::vector<uint32_t> counts = before;
  counts.push_back(0xdeadbeef);  // a word past the table, never written
  kernel.run(indices.data(), static_cast<int32_t>(indices.size()), cells, counts.data());
  EXPECT_EQ(counts.back(), 0xdeadbeef) << kernel.name << " " << what;
  counts.pop_back();
  EXPECT_EQ(counts, plainCounts(indices, before)) << kernel.name << " " << what;
}

class SmallCounts : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!GetParam().available)
      GTEST_SKIP() << "the processor (or a portable build) has no " << GetParam().name
                   << " kernel: the others counted";
  }
};

TEST_P(SmallCounts, MatchAPlainCount) {
  // Around a vector of 32 indices, a word of 64 bits, a chunk of the score,
  // and the block of 4096 after which the byte counters are summed; every
  // table that the compares take, in one pass (up to kSmallTableCells) or
  // in several, and that the bit planes take.
  const std::vector<uint32_t> lengths = {0,   1,   31,   32,   33,   63,   64,   65,   255,  256,
                                         511, 513, 1023, 1024, 1025, 4095, 4096, 4097, 4127, 9000};
  std::mt19937 rng(11);
  const Kernel& kernel = GetParam();
  for (uint32_t cells = 1; cells <= kernel.mostCells; ++cells) {
    for (uint32_t length : lengths) {
      std::vector<uint32_t> indices(length), before(cells);
      for (uint32_t& index : indices) index = static_cast<uint32_t>(rng() % cells);
      for (uint32_t& count : before) count = static_cast<uint32_t>(rng() % 1000);
      expectCounts(kernel, indices, cells, before,
                   std::to_string(cells) + " cells, " + std::to_string(length) + " indices");
    }
  }
}

TEST_P(SmallCounts, EveryIndexInOneCell) {
  // One cell takes every index: its byte counters fill fastest, and the
  // last cell's count (what the others did not take) goes to zero.
  const Kernel& kernel = GetParam();
  // 23 cells: four passes of 6, 6, 5 and 5 compared cells.
  for (uint32_t cells : {2u, 9u, kSmallTableCells, 23u, kCompareCellsAvx2, 64u, 100u, 128u}) {
    if (cells > kernel.mostCells) continue;
    for (uint32_t cell = 0; cell < cells; ++cell) {
      const std::vector<uint32_t> indices(12345, cell);
      expectCounts(kernel, indices, cells, std::vector<uint32_t>(cells, 7),
                   std::to_string(cells) + " cells, all in " + std::to_string(cell));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, SmallCounts, testing::ValuesIn(kernels()),
                         [](const testing::TestParamInfo<Kernel>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarnlow::tables
