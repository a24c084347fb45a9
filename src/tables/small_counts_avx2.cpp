// The small-table counts for AVX2: 32 indices at a time narrowed to bytes
// (every index is below kCompareCellsAvx2, so the saturating packs keep it
// exactly; the packs reorder the bytes, which a count does not see), then
// per cell but the last one compare and one subtraction into byte counters,
// which hold at most kBlock / 32 each before they are summed. Up to
// kSmallTableCells cells in one pass; beyond, the bytes are kept and
// compared in passes of a few cells, whose counters stay in registers.
#include <cstdint>

#include "tables/cpu_features.hpp"
#include "tables/small_counts.hpp"

namespace tarnlow::tables {

#ifdef TARNLOW_X86_KERNELS
namespace {

// Observations between two sums of the byte counters: each counter then
// holds at most kBlock / 32 = 128, below 256.
constexpr int32_t kBlock = 4096;

TARNLOW_TARGET_AVX2 inline __m256i load(const uint32_t* from) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

// Indices from[0 ... 31], each below 256, as bytes (in the packs' order).
TARNLOW_TARGET_AVX2 inline __m256i bytesOf(const uint32_t* from) noexcept {
  const __m256i words01 = _mm256_packus_epi32(load(from), load(from + 8));
  const __m256i words23 = _mm256_packus_epi32(load(from + 16), load(from + 24));
  return _mm256_packus_epi16(words01, words23);
}

// The sum of the 32 byte counters.
TARNLOW_TARGET_AVX2 inline uint32_t sumBytes(__m256i counters) noexcept {
  const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
  const __m128i half =
      _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<uint32_t>(_mm_cvtsi128_si64(half)) +
         static_cast<uint32_t>(_mm_extract_epi64(half, 1));
}

template <uint32_t kCells>
TARNLOW_TARGET_AVX2 void countVectors(const uint32_t* indices, int32_t count, uint32_t /*cells*/,
                                      uint32_t* counts) noexcept {
  constexpr uint32_t kCompared = kCells - 1;  // the last cell takes the rest
  __m256i cellCodes[kCompared > 0 ? kCompared : 1];
  for (uint32_t c = 0; c < kCompared; ++c) cellCodes[c] = _mm256_set1_epi8(static_cast<char>(c));
  int32_t i = 0;
  while (count - i >= 32) {
    __m256i counters[kCompared > 0 ? kCompared : 1];
    for (uint32_t c = 0; c < kCompared; ++c) counters[c] = _mm256_setzero_si256();
    const int32_t first = i;
    const int32_t end = count - i < kBlock ? i + (count - i) / 32 * 32 : i + kBlock;
    for (; i < end; i += 32) {
      const __m256i bytes = bytesOf(indices + i);
      for (uint32_t c = 0; c < kCompared; ++c)
        counters[c] = _mm256_sub_epi8(counters[c], _mm256_cmpeq_epi8(bytes, cellCodes[c]));
    }
    auto rest = static_cast<uint32_t>(end - first);
    for (uint32_t c = 0; c < kCompared; ++c) {
      const uint32_t matches = sumBytes(counters[c]);
      counts[c] += matches;
      rest -= matches;
    }
    counts[kCells - 1] += rest;
  }
  for (; i < count; ++i) ++counts[indices[i]];
}

// One pass over `vectors` vectors of byte indices: adds to counts[c] the
// matches of each cell c from firstCell to firstCell + kGroup - 1, and
// returns their sum.
template <uint32_t kGroup>
TARNLOW_TARGET_AVX2 uint32_t countGroup(const uint8_t* bytes, int32_t vectors, uint32_t firstCell,
                                        uint32_t* counts) noexcept {
  __m256i cellCodes[kGroup], counters[kGroup];
  for (uint32_t c = 0; c < kGroup; ++c) {
    cellCodes[c] = _mm256_set1_epi8(static_cast<char>(firstCell + c));
    counters[c] = _mm256_setzero_si256();
  }
  for (int32_t v = 0; v < vectors; ++v) {
    const __m256i codes = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes) + v);
    for (uint32_t c = 0; c < kGroup; ++c)
      counters[c] = _mm256_sub_epi8(counters[c], _mm256_cmpeq_epi8(codes, cellCodes[c]));
  }
  uint32_t matched = 0;
  for (uint32_t c = 0; c < kGroup; ++c) {
    const uint32_t matches = sumBytes(counters[c]);
    counts[firstCell + c] += matches;
    matched += matches;
  }
  return matched;
}

// Cells compared in one pass over the bytes: their counters and codes, and
// the vector of bytes, take 15 of AVX2's 16 registers.
constexpr uint32_t kMostGroup = 7;
using GroupKernel = uint32_t (*)(const uint8_t*, int32_t, uint32_t, uint32_t*) noexcept;

// Tables of more cells than one pass compares: each block of indices is
// narrowed to bytes once, then compared in passes of at most kMostGroup
// cells each, the passes about equal in size.
TARNLOW_TARGET_AVX2 void countInGroups(const uint32_t* indices, int32_t count, uint32_t cells,
                                       uint32_t* counts) noexcept {
  static constexpr GroupKernel kGroups[] = {countGroup<1>, countGroup<2>, countGroup<3>,
                                            countGroup<4>, countGroup<5>, countGroup<6>,
                                            countGroup<7>};
  static_assert(sizeof(kGroups) / sizeof(kGroups[0]) == kMostGroup);
  const uint32_t compared = cells - 1;  // the last cell takes the rest
  const uint32_t passes = (compared + kMostGroup - 1) / kMostGroup;
  alignas(32) uint8_t bytes[kBlock];
  int32_t i = 0;
  while (count - i >= 32) {
    const int32_t vectors = (count - i < kBlock ? count - i : kBlock) / 32;
    for (int32_t v = 0; v < vectors; ++v, i += 32)
      _mm256_store_si256(reinterpret_cast<__m256i*>(bytes) + v, bytesOf(indices + i));
    auto rest = static_cast<uint32_t>(vectors) * 32;
    for (uint32_t pass = 0, first = 0; pass < passes; ++pass) {
      // The cells left, shared about equally by the passes left.
      const uint32_t group = (compared - first + (passes - pass) - 1) / (passes - pass);
      rest -= kGroups[group - 1](bytes, vectors, first, counts);
      first += group;
    }
    counts[cells - 1] += rest;
  }
  for (; i < count; ++i) ++counts[indices[i]];
}

}  // namespace

TARNLOW_TARGET_AVX2 void countSmallTableAvx2(const uint32_t* indices, int32_t count, uint32_t cells,
                                             uint32_t* counts) noexcept {
  if (cells == 0 || cells > kCompareCellsAvx2) {
    countSmallTablePortable(indices, count, cells, counts);
    return;
  }
  if (cells > kSmallTableCells) {
    countInGroups(indices, count, cells, counts);
    return;
  }
  static constexpr SmallCountKernel kernels[] = {
      countVectors<1>,  countVectors<2>,  countVectors<3>,  countVectors<4>,
      countVectors<5>,  countVectors<6>,  countVectors<7>,  countVectors<8>,
      countVectors<9>,  countVectors<10>, countVectors<11>, countVectors<12>,
      countVectors<13>, countVectors<14>, countVectors<15>, countVectors<16>};
  static_assert(sizeof(kernels) / sizeof(kernels[0]) == kSmallTableCells);
  kernels[cells - 1](indices, count, cells, counts);
}

#else

void countSmallTableAvx2(const uint32_t* indices, int32_t count, uint32_t cells,
                         uint32_t* counts) noexcept {
  countSmallTablePortable(indices, count, cells, counts);
}

#endif

}  // namespace tarnlow::tables
