#include "tables/cell_index_avx2.hpp"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
#define TARNLOW_AVX2 1
#include <immintrin.h>
// The C library's header is C: its inline functions return _Bool, which
// clang's C++ does not know (g++ takes it as an extension).
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif

namespace tarnlow::tables {

#ifdef TARNLOW_AVX2
namespace {

#define TARNLOW_TARGET_AVX2 __attribute__((target("avx2")))

// Eight observations of kVars codes are kVars vectors of eight codes; code
// t of the eight rows belongs to variable t % kVars. Per-lane patterns of
// the last valid code and of the place value follow that period.
template <int kVars>
struct Patterns {
  __m256i lastCode[kVars];
  __m256i place[kVars];
};

template <int kVars>
TARNLOW_TARGET_AVX2 Patterns<kVars> patternsOf(Radix radix) noexcept {
  Patterns<kVars> p;
  for (int q = 0; q < kVars; ++q) {
    alignas(32) uint32_t last[8], place[8];
    for (int lane = 0; lane < 8; ++lane) {
      const int v = (8 * q + lane) % kVars;
      last[lane] = radix.levels[v] - 1;
      place[lane] = radix.places[v];
    }
    p.lastCode[q] = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
    p.place[q] = _mm256_load_si256(reinterpret_cast<const __m256i*>(place));
  }
  return p;
}

// The indices of eight observations whose codes are x[0 ... kVars-1], in
// some order of the eight. For three variables the codes of one variable
// are gathered by two blends and a permutation; for two and four the
// products are summed by horizontal additions, which keep each
// observation's codes together.
template <int kVars>
TARNLOW_TARGET_AVX2 __m256i indicesOf(const __m256i* x, const Patterns<kVars>& p) noexcept {
  if constexpr (kVars == 1) {
    return x[0];
  } else if constexpr (kVars == 2) {
    return _mm256_hadd_epi32(_mm256_mullo_epi32(x[0], p.place[0]),
                             _mm256_mullo_epi32(x[1], p.place[1]));
  } else if constexpr (kVars == 3) {
    const __m256i first = _mm256_permutevar8x32_epi32(
        _mm256_blend_epi32(_mm256_blend_epi32(x[0], x[1], 0x92), x[2], 0x24),
        _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
    const __m256i second = _mm256_permutevar8x32_epi32(
        _mm256_blend_epi32(_mm256_blend_epi32(x[0], x[1], 0x24), x[2], 0x49),
        _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
    const __m256i third = _mm256_permutevar8x32_epi32(
        _mm256_blend_epi32(_mm256_blend_epi32(x[0], x[1], 0x49), x[2], 0x92),
        _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
    // Observation k's codes sit in lane k of each; the place values are
    // lane 0's of the patterns (variables 0, 1, 2).
    const __m256i places = p.place[0];
    const __m256i firstPlace = _mm256_permutevar8x32_epi32(places, _mm256_set1_epi32(0));
    const __m256i secondPlace = _mm256_permutevar8x32_epi32(places, _mm256_set1_epi32(1));
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(first, firstPlace),
                                             _mm256_mullo_epi32(second, secondPlace)),
                            third);
  } else {
    static_assert(kVars == 4);
    const __m256i low = _mm256_hadd_epi32(_mm256_mullo_epi32(x[0], p.place[0]),
                                          _mm256_mullo_epi32(x[1], p.place[1]));
    const __m256i high = _mm256_hadd_epi32(_mm256_mullo_epi32(x[2], p.place[2]),
                                           _mm256_mullo_epi32(x[3], p.place[3]));
    return _mm256_hadd_epi32(low, high);
  }
}

template <int kVars>
TARNLOW_TARGET_AVX2 uint32_t chunk(const int32_t* rows, int32_t count, Radix radix, uint32_t cells,
                                   uint32_t* indices) noexcept {
  const Patterns<kVars> p = patternsOf<kVars>(radix);
  const __m256i lastCell = _mm256_set1_epi32(static_cast<int>(cells - 1));
  // Top bit set in a lane when a code was negative or above its last code.
  __m256i outOfRange = _mm256_setzero_si256();
  int32_t i = 0;
  for (; count - i >= 8; i += 8) {
    __m256i x[kVars];
    for (int q = 0; q < kVars; ++q) {
      x[q] = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(rows + std::ptrdiff_t{i} * kVars + 8 * q));
      outOfRange =
          _mm256_or_si256(outOfRange, _mm256_or_si256(x[q], _mm256_sub_epi32(p.lastCode[q], x[q])));
    }
    const __m256i index = _mm256_min_epu32(indicesOf<kVars>(x, p), lastCell);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices + i), index);
  }
  alignas(32) uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), outOfRange);
  uint32_t result = 0;
  for (uint32_t lane : lanes) result |= lane;
  return result | cellIndexChunk<kVars>(rows + std::ptrdiff_t{i} * kVars, count - i, kVars, radix,
                                        cells, indices + i);
}

}  // namespace

bool haveAvx2() noexcept { return CPU_FEATURE_ACTIVE(AVX2); }

uint32_t cellIndexChunkAvx2(const int32_t* rows, int32_t count, int32_t numVars, Radix radix,
                            uint32_t cells, uint32_t* indices) noexcept {
  switch (numVars) {
    case 1:
      return chunk<1>(rows, count, radix, cells, indices);
    case 2:
      return chunk<2>(rows, count, radix, cells, indices);
    case 3:
      return chunk<3>(rows, count, radix, cells, indices);
    default:
      return chunk<4>(rows, count, radix, cells, indices);
  }
}

#else

bool haveAvx2() noexcept { return false; }

uint32_t cellIndexChunkAvx2(const int32_t* rows, int32_t count, int32_t numVars, Radix radix,
                            uint32_t cells, uint32_t* indices) noexcept {
  return cellIndexChunk<0>(rows, count, numVars, radix, cells, indices);
}

#endif

}  // namespace tarnlow::tables
