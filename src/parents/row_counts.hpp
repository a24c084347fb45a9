// Rows in both of two row bitmaps (bit i of word i / 64 set when row i is
// in), for the parent-set search's tables of few cells. Counts are exact
// whichever kernel computes them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnlow::parents {

// The popcount instruction where the processor has it (every one with AVX2
// does: callers on x86 ask for haveAvx2 first); the compiler's own code for
// it in a portable build (TARNLOW_PORTABLE, tables/cpu_features.hpp).
#if (defined(__x86_64__) || defined(__i386__)) && !defined(TARNLOW_PORTABLE)
#define TARNLOW_POPCOUNT_TARGET __attribute__((target("popcnt")))
#else
#define TARNLOW_POPCOUNT_TARGET
#endif

// counts[l] = the rows in both `rows` and levelRows + l * stride, `words`
// words of each, for every l below `levels`.
using RowsInEachKernel = void (*)(const uint64_t* rows, const uint64_t* levelRows, uint32_t levels,
                                  int32_t words, std::size_t stride, uint32_t* counts) noexcept;

// Four words at a time in four sums.
TARNLOW_POPCOUNT_TARGET inline uint32_t rowsInBothPortable(const uint64_t* a, const uint64_t* b,
                                                           int32_t words) noexcept {
  uint64_t sums[4] = {0, 0, 0, 0};
  int32_t w = 0;
  for (; w + 4 <= words; w += 4)
    for (int32_t k = 0; k < 4; ++k) sums[k] += uint64_t(__builtin_popcountll(a[w + k] & b[w + k]));
  for (; w < words; ++w) sums[0] += uint64_t(__builtin_popcountll(a[w] & b[w]));
  return uint32_t(sums[0] + sums[1] + sums[2] + sums[3]);
}

inline void rowsInEachPortable(const uint64_t* rows, const uint64_t* levelRows, uint32_t levels,
                               int32_t words, std::size_t stride, uint32_t* counts) noexcept {
  for (uint32_t l = 0; l < levels; ++l)
    counts[l] = rowsInBothPortable(rows, levelRows + std::size_t(l) * stride, words);
}

// counts[g * levels + l] = the rows in both `rows` and levelRows + l * stride
// among words starts[g] ... starts[g + 1] - 1 of each, for every g below
// `groups` and l below `levels`.
using GroupCountsKernel = void (*)(const uint64_t* rows, const uint64_t* levelRows, uint32_t levels,
                                   const uint32_t* starts, uint32_t groups, std::size_t stride,
                                   uint32_t* counts) noexcept;

inline void groupCountsPortable(const uint64_t* rows, const uint64_t* levelRows, uint32_t levels,
                                const uint32_t* starts, uint32_t groups, std::size_t stride,
                                uint32_t* counts) noexcept {
  for (uint32_t g = 0; g < groups; ++g)
    rowsInEachPortable(rows + starts[g], levelRows + starts[g], levels,
                       int32_t(starts[g + 1] - starts[g]), stride,
                       counts + std::size_t(g) * levels);
}

// to[l * stride + w] = the bitmap of the codes equal to l among codes[64 w]
// ... codes[64 w + 63] (bit j for code 64 w + j), for every l below
// `levels` and w below `words`.
using LevelBitsKernel = void (*)(const uint8_t* codes, int32_t words, uint32_t levels,
                                 std::size_t stride, uint64_t* to) noexcept;

inline void levelBitsPortable(const uint8_t* codes, int32_t words, uint32_t levels,
                              std::size_t stride, uint64_t* to) noexcept {
  for (uint32_t l = 0; l < levels; ++l)
    for (int32_t w = 0; w < words; ++w) {
      const uint8_t* these = codes + std::size_t(w) * 64;
      uint64_t bits = 0;
      for (int32_t j = 0; j < 64; ++j) bits |= uint64_t(these[j] == l) << j;
      to[std::size_t(l) * stride + std::size_t(w)] = bits;
    }
}

// True when the processor and the system support AVX-512 with its 64-bit
// popcount (row_counts_avx512.cpp).
[[nodiscard]] bool haveAvx512Popcount() noexcept;

// Eight words per instruction, each word of `rows` loaded once for up to
// eight levels; the portable kernel where this build has no AVX-512 code.
// Callers check haveAvx512Popcount first.
void rowsInEachAvx512(const uint64_t* rows, const uint64_t* levelRows, uint32_t levels,
                      int32_t words, std::size_t stride, uint32_t* counts) noexcept;

// The same, each configuration's words in one pass for up to eight levels.
void groupCountsAvx512(const uint64_t* rows, const uint64_t* levelRows, uint32_t levels,
                       const uint32_t* starts, uint32_t groups, std::size_t stride,
                       uint32_t* counts) noexcept;

// True when the processor and the system support AVX-512's byte compares.
[[nodiscard]] bool haveAvx512Bytes() noexcept;

// Sixty-four codes per compare; callers check haveAvx512Bytes first.
void levelBitsAvx512(const uint8_t* codes, int32_t words, uint32_t levels, std::size_t stride,
                     uint64_t* to) noexcept;

}  // namespace tarnlow::parents
