// The parent-set search's row-bitmap kernels against plain definitions, each
// kernel a case of its own (skipped with a message where the processor
// lacks it): intersections of every length around the eight words of a
// vector, levels on both sides of the eight a pass takes, configurations of
// no words, and level bitmaps of codes that no level has.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "parents/row_counts.hpp"

namespace tarnlow::parents {
namespace {

struct Kernels {
  const char* name;
  bool available;
  RowsInEachKernel rowsInEach;
  GroupCountsKernel groupCounts;
  LevelBitsKernel levelBits;
};

std::vector<Kernels> kernels() {
  return {{"Portable", true, rowsInEachPortable, groupCountsPortable, levelBitsPortable},
          {"Avx512", haveAvx512Popcount() && haveAvx512Bytes(), rowsInEachAvx512, groupCountsAvx512,
           levelBitsAvx512}};
}

class RowCounts : public testing::TestWithParam<Kernels> {
 protected:
  void SetUp() override {
    if (!GetParam().available)
      GTEST_SKIP() << "the processor (or a portable build) has no " << GetParam().name
                   << " row-count kernels: the portable ones counted";
  }
};

std::vector<uint64_t> randomWords(std::size_t n, std::mt19937_64& rng) {
  std::vector<uint64_t> words(n);
  for (uint64_t& w : words) w = rng() & rng();  // about a quarter of the bits
  return words;
}

uint32_t plainBoth(const uint64_t* a, const uint64_t* b, std::size_t from, std::size_t to) {
  uint32_t count = 0;
  for (std::size_t w = from; w < to; ++w) count += uint32_t(std::popcount(a[w] & b[w]));
  return count;
}

TEST_P(RowCounts, RowsInEachMatchAPlainCount) {
  std::mt19937_64 rng(5);
  for (int32_t words : {0, 1, 7, 8, 9, 15, 16, 17, 40}) {
    for (uint32_t levels : {1u, 7u, 8u, 9u, 17u, 64u}) {
      // A stride past the words: the kernel must not read between levels.
      const std::size_t stride = std::size_t(words) + 3;
      const std::vector<uint64_t> rows = randomWords(std::size_t(words), rng);
      const std::vector<uint64_t> levelRows = randomWords(stride * levels, rng);
      std::vector<uint32_t> counts(levels + 1, 0xdeadbeef);
      GetParam().rowsInEach(rows.data(), levelRows.data(), levels, words, stride, counts.data());
      for (uint32_t l = 0; l < levels; ++l)
        EXPECT_EQ(counts[l],
                  plainBoth(rows.data(), levelRows.data() + l * stride, 0, std::size_t(words)))
            << words << " words, level " << l << " of " << levels;
      EXPECT_EQ(counts[levels], 0xdeadbeef) << "written past the counts";
    }
  }
}

TEST_P(RowCounts, GroupCountsMatchAPlainCount) {
  std::mt19937_64 rng(6);
  // Configurations of 0 ... 19 words, an empty one among them.
  const std::vector<uint32_t> sizes = {3, 0, 8, 1, 9, 16, 19, 7};
  std::vector<uint32_t> starts = {0};
  for (uint32_t size : sizes) starts.push_back(starts.back() + size);
  const auto groups = uint32_t(sizes.size());
  const std::size_t words = starts.back(), stride = words + 1;
  for (uint32_t levels : {1u, 8u, 9u, 20u}) {
    const std::vector<uint64_t> rows = randomWords(words, rng);
    const std::vector<uint64_t> levelRows = randomWords(stride * levels, rng);
    std::vector<uint32_t> counts(std::size_t(groups) * levels + 1, 0xdeadbeef);
    GetParam().groupCounts(rows.data(), levelRows.data(), levels, starts.data(), groups, stride,
                           counts.data());
    for (uint32_t g = 0; g < groups; ++g)
      for (uint32_t l = 0; l < levels; ++l)
        EXPECT_EQ(counts[std::size_t(g) * levels + l],
                  plainBoth(rows.data(), levelRows.data() + l * stride, starts[g], starts[g + 1]))
            << "configuration " << g << ", level " << l << " of " << levels;
    EXPECT_EQ(counts.back(), 0xdeadbeef) << "written past the counts";
  }
}

TEST_P(RowCounts, LevelBitsMatchTheCodes) {
  std::mt19937 rng(7);
  for (int32_t words : {1, 2, 5}) {
    for (uint32_t levels : {1u, 2u, 13u, 64u}) {
      // Codes of every level and 0xFF, the code the sorted rows give the
      // bits that no row has.
      std::vector<uint8_t> codes(std::size_t(words) * 64);
      for (uint8_t& c : codes) c = rng() % 5 == 0 ? 0xFF : uint8_t(rng() % levels);
      const std::size_t stride = std::size_t(words) + 2;
      std::vector<uint64_t> bits(stride * levels, 0x5555);
      GetParam().levelBits(codes.data(), words, levels, stride, bits.data());
      for (uint32_t l = 0; l < levels; ++l)
        for (int32_t w = 0; w < words; ++w) {
          uint64_t expected = 0;
          for (int32_t j = 0; j < 64; ++j)
            if (codes[std::size_t(w) * 64 + std::size_t(j)] == l) expected |= uint64_t{1} << j;
          EXPECT_EQ(bits[l * stride + std::size_t(w)], expected)
              << words << " words, level " << l << ", word " << w;
        }
      for (uint32_t l = 0; l < levels; ++l)
        for (std::size_t w = std::size_t(words); w < stride; ++w)
          EXPECT_EQ(bits[l * stride + w], 0x5555u) << "written between levels";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, RowCounts, testing::ValuesIn(kernels()),
                         [](const testing::TestParamInfo<Kernels>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarnlow::parents
