// The small-table counts for AVX2: 32 indices at a time narrowed to bytes
// (every index is below 16, so the saturating packs keep it exactly; the
// packs reorder the bytes, which a count does not see), then per cell but
// the last one compare and one subtraction into byte counters, which hold at
// most kBlock / 32 each before they are summed.
#include <cstdint>

#include "tables/small_counts.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARNLOW_AVX2 1
#include <immintrin.h>
#endif

namespace tarnlow::tables {

#ifdef TARNLOW_AVX2
namespace {

#define TARNLOW_TARGET_AVX2 __attribute__((target("avx2")))

// Observations between two sums of the byte counters: each counter then
// holds at most kBlock / 32 = 128, below 256.
constexpr int32_t kBlock = 4096;

TARNLOW_TARGET_AVX2 inline __m256i load(const uint32_t* from) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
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
      const __m256i words01 = _mm256_packus_epi32(load(indices + i), load(indices + i + 8));
      const __m256i words23 = _mm256_packus_epi32(load(indices + i + 16), load(indices + i + 24));
      const __m256i bytes = _mm256_packus_epi16(words01, words23);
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

}  // namespace

TARNLOW_TARGET_AVX2 void countSmallTableAvx2(const uint32_t* indices, int32_t count, uint32_t cells,
                                             uint32_t* counts) noexcept {
  if (cells == 0 || cells > kSmallTableCells) {
    countSmallTablePortable(indices, count, cells, counts);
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
