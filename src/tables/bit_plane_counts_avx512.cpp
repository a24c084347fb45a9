// The small-table counts for AVX-512, by bit planes: 64 indices at a time
// narrowed to bytes, and for each bit of the index the bitmap of the rows
// that have it set (one test per 64 indices). The rows of cell c are then
// those whose bits match c's, the and of each plane or its complement, and
// its count their popcount. The cells share their low bits' ands and their
// high bits' ands, so each cell costs one and and one popcount per vector
// of 512 rows: no memory increment per index and no compare per cell per
// index.
#include <cstddef>
#include <cstdint>

#include "tables/cpu_features.hpp"
#include "tables/small_counts.hpp"

namespace tarnlow::tables {

#ifdef TARNLOW_X86_KERNELS
namespace {

#define TARNLOW_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vpopcntdq")))

// Indices per pass: the bitmaps of a pass take two vectors of eight words.
constexpr int32_t kPass = 2 * 8 * 64;
// Bits of an index below kBitPlaneCells.
constexpr int kMostBits = 7;
static_assert(kBitPlaneCells == 1u << kMostBits);

// The first `count` of the 64 indices from[0 ... 63] as bytes, in order, and
// zeros after them. Every index is below 256.
TARNLOW_TARGET_AVX512 inline __m512i bytesOf(const uint32_t* from, int32_t count) noexcept {
  __m512i bytes = _mm512_setzero_si512();
  for (int quarter = 0; quarter < 4; ++quarter) {
    const int32_t left = count - quarter * 16;
    if (left <= 0) break;
    const auto mask = static_cast<__mmask16>(left >= 16 ? 0xFFFF : (1u << left) - 1u);
    const __m128i narrow =
        _mm512_maskz_cvtepi32_epi8(0xFFFF, _mm512_maskz_loadu_epi32(mask, from + quarter * 16));
    // Each quarter into its own 16 bytes.
    const __m512i placed =
        _mm512_maskz_broadcast_i32x4(static_cast<__mmask16>(0xFu << (4 * quarter)), narrow);
    bytes = _mm512_or_si512(bytes, placed);
  }
  return bytes;
}

// The 64 indices from[0 ... 63] as bytes, in the packs' order (a count does
// not see the order). Every index is below 256.
TARNLOW_TARGET_AVX512 inline __m512i packedBytesOf(const uint32_t* from) noexcept {
  const __m512i words01 = _mm512_maskz_packus_epi32(~__mmask32{0}, _mm512_loadu_si512(from),
                                                    _mm512_loadu_si512(from + 16));
  const __m512i words23 = _mm512_maskz_packus_epi32(~__mmask32{0}, _mm512_loadu_si512(from + 32),
                                                    _mm512_loadu_si512(from + 48));
  return _mm512_maskz_packus_epi16(~__mmask64{0}, words01, words23);
}

// Sums of the lanes of eight vectors, s[k]'s sum in lane k.
TARNLOW_TARGET_AVX512 inline __m512i laneSums(const __m512i* s) noexcept {
  __m512i pairs[4];
  for (int k = 0; k < 4; ++k)
    pairs[k] = _mm512_add_epi64(_mm512_maskz_unpacklo_epi64(0xFF, s[2 * k], s[2 * k + 1]),
                                _mm512_maskz_unpackhi_epi64(0xFF, s[2 * k], s[2 * k + 1]));
  // Each 128-bit lane of pairs[k] holds partial sums of s[2k] and s[2k+1].
  __m512i quads[2];
  for (int k = 0; k < 2; ++k)
    quads[k] =
        _mm512_add_epi64(_mm512_maskz_shuffle_i64x2(0xFF, pairs[2 * k], pairs[2 * k + 1], 0x88),
                         _mm512_maskz_shuffle_i64x2(0xFF, pairs[2 * k], pairs[2 * k + 1], 0xDD));
  return _mm512_add_epi64(_mm512_maskz_shuffle_i64x2(0xFF, quads[0], quads[1], 0x88),
                          _mm512_maskz_shuffle_i64x2(0xFF, quads[0], quads[1], 0xDD));
}

// Every row's combination of the planes planes[0 ... kBits - 1]:
// rows[x] the rows in `start` whose bits there spell x.
template <int kBits, int kVectors>
TARNLOW_TARGET_AVX512 inline void combine(const __m512i (*planes)[kVectors], const __m512i* start,
                                          __m512i (*rows)[kVectors]) noexcept {
  for (int v = 0; v < kVectors; ++v) rows[0][v] = start[v];
  for (int b = 0; b < kBits; ++b) {
    const uint32_t half = 1u << b;
    for (uint32_t x = half; x-- > 0;) {
      for (int v = 0; v < kVectors; ++v) {
        rows[x | half][v] = _mm512_and_si512(rows[x][v], planes[b][v]);
        rows[x][v] = _mm512_maskz_andnot_epi64(0xFF, planes[b][v], rows[x][v]);
      }
    }
  }
}

// One pass of at most kVectors * 512 indices, each below 2^kBits.
template <int kBits, int kVectors>
TARNLOW_TARGET_AVX512 void countPass(const uint32_t* indices, int32_t count, uint32_t cells,
                                     uint32_t* counts) noexcept {
  constexpr int kLowBits = (kBits + 1) / 2, kHighBits = kBits - kLowBits;
  // The planes and the rows of the pass, each word put in its lane.
  __m512i planes[kBits > 0 ? kBits : 1][kVectors], valid[kVectors], all[kVectors];
  for (int v = 0; v < kVectors; ++v) {
    valid[v] = _mm512_setzero_si512();
    all[v] = _mm512_set1_epi64(-1);
    for (int b = 0; b < kBits; ++b) planes[b][v] = _mm512_setzero_si512();
  }
  const int32_t words = (count + 63) / 64;
  for (int32_t w = 0; w < words; ++w) {
    const int32_t left = count - w * 64;
    // A whole word in any order; the last one in order, so that its rows
    // are the low bits.
    const __m512i bytes = left >= 64 ? packedBytesOf(indices + std::ptrdiff_t{w} * 64)
                                     : bytesOf(indices + std::ptrdiff_t{w} * 64, left);
    const int v = w / 8;
    const auto lane = static_cast<__mmask8>(1u << (w % 8));
    const uint64_t rows = left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
    valid[v] = _mm512_mask_set1_epi64(valid[v], lane, static_cast<long long>(rows));
    for (int b = 0; b < kBits; ++b) {
      const uint64_t set =
          _mm512_test_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(1u << b)));
      planes[b][v] = _mm512_mask_set1_epi64(planes[b][v], lane, static_cast<long long>(set));
    }
  }
  __m512i low[1u << kLowBits][kVectors], high[1u << kHighBits][kVectors];
  combine<kLowBits, kVectors>(planes, valid, low);
  combine<kHighBits, kVectors>(planes + kLowBits, all, high);

  constexpr uint32_t kLowMask = (1u << kLowBits) - 1;
  for (uint32_t first = 0; first < cells; first += 8) {
    __m512i sums[8];
    for (uint32_t k = 0; k < 8; ++k) {
      const uint32_t c = first + k < cells ? first + k : first;  // past the table: unused
      sums[k] = _mm512_popcnt_epi64(_mm512_and_si512(low[c & kLowMask][0], high[c >> kLowBits][0]));
      for (int v = 1; v < kVectors; ++v)
        sums[k] = _mm512_add_epi64(sums[k], _mm512_popcnt_epi64(_mm512_and_si512(
                                                low[c & kLowMask][v], high[c >> kLowBits][v])));
    }
    alignas(64) uint64_t totals[8];
    _mm512_store_si512(totals, laneSums(sums));
    const uint32_t these = cells - first < 8 ? cells - first : 8;
    for (uint32_t k = 0; k < these; ++k) counts[first + k] += static_cast<uint32_t>(totals[k]);
  }
}

using PassKernel = void (*)(const uint32_t*, int32_t, uint32_t, uint32_t*) noexcept;

template <int kVectors>
constexpr PassKernel kPasses[kMostBits + 1] = {
    countPass<0, kVectors>, countPass<1, kVectors>, countPass<2, kVectors>, countPass<3, kVectors>,
    countPass<4, kVectors>, countPass<5, kVectors>, countPass<6, kVectors>, countPass<7, kVectors>};

}  // namespace

bool haveAvx512BitPlanes() noexcept {
  return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
         CPU_FEATURE_ACTIVE(AVX512_VPOPCNTDQ);
}

void countByBitPlanesAvx512(const uint32_t* indices, int32_t count, uint32_t cells,
                            uint32_t* counts) noexcept {
  if (cells == 0 || cells > kBitPlaneCells) {
    countSmallTablePortable(indices, count, cells, counts);
    return;
  }
  int bits = 0;
  while ((uint32_t{1} << bits) < cells) ++bits;
  for (int32_t first = 0; first < count; first += kPass) {
    const int32_t these = count - first < kPass ? count - first : kPass;
    // A pass of at most 512 indices has one vector of words per bitmap.
    (these <= kPass / 2 ? kPasses<1> : kPasses<2>)[bits](indices + first, these, cells, counts);
  }
}

#else

bool haveAvx512BitPlanes() noexcept { return false; }

void countByBitPlanesAvx512(const uint32_t* indices, int32_t count, uint32_t cells,
                            uint32_t* counts) noexcept {
  countSmallTablePortable(indices, count, cells, counts);
}

#endif

}  // namespace tarnlow::tables
