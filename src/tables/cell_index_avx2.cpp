// The AVX2 cell-index kernel: eight observations at a time, for any number
// of variables, with the portable kernel for the rows left over.
#include <cstddef>
#include <cstdint>

#include "tables/cell_index.hpp"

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

// Range checks accumulate code ^ min(code, lastCode) per lane: zero exactly
// when the code, read unsigned (negative codes are huge), is at most the
// last code.
TARNLOW_TARGET_AVX2 inline __m256i excess(__m256i code, __m256i lastCode) noexcept {
  return _mm256_xor_si256(code, _mm256_min_epu32(code, lastCode));
}

// Stores eight indices, each at most lastCell, and adds any excess over it
// to `outOfRange`.
TARNLOW_TARGET_AVX2 inline void storeIndices(__m256i index, __m256i lastCell, uint32_t* indices,
                                             __m256i& outOfRange) noexcept {
  const __m256i bounded = _mm256_min_epu32(index, lastCell);
  outOfRange = _mm256_or_si256(outOfRange, _mm256_xor_si256(index, bounded));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices), bounded);
}

TARNLOW_TARGET_AVX2 inline uint32_t topBitIfAny(__m256i outOfRange) noexcept {
  return _mm256_testz_si256(outOfRange, outOfRange) ? 0 : uint32_t{1} << 31;
}

// One to four variables: eight observations are kVars vectors of eight
// codes, code t of the eight belonging to variable t % kVars. Per-lane
// patterns of the last code and the place value follow that period.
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
TARNLOW_TARGET_AVX2 uint32_t fewVariables(const int32_t* rows, int32_t count, Radix radix,
                                          uint32_t cells, uint32_t* indices) noexcept {
  const Patterns<kVars> p = patternsOf<kVars>(radix);
  const __m256i lastCell = _mm256_set1_epi32(static_cast<int>(cells - 1));
  __m256i outOfRange = _mm256_setzero_si256();
  int32_t i = 0;
  for (; count - i >= 8; i += 8) {
    __m256i x[kVars];
    for (int q = 0; q < kVars; ++q) {
      x[q] = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(rows + std::ptrdiff_t{i} * kVars + 8 * q));
      outOfRange = _mm256_or_si256(outOfRange, excess(x[q], p.lastCode[q]));
    }
    storeIndices(indicesOf<kVars>(x, p), lastCell, indices + i, outOfRange);
  }
  return topBitIfAny(outOfRange) | cellIndicesByRow<kVars>(rows + std::ptrdiff_t{i} * kVars,
                                                           count - i, radix, cells, indices + i);
}

// Lanes below `lanes` (0 ... 8) set, for masked loads.
TARNLOW_TARGET_AVX2 inline __m256i firstLanes(int32_t lanes) noexcept {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The lanes of sum[j] added up into lane j, for j = 0 ... 7.
TARNLOW_TARGET_AVX2 inline __m256i laneSums(const __m256i* sum) noexcept {
  // After two rounds lane k of `low` holds a quarter of sum[k % 4] (k < 4:
  // lanes 0-3 of it, k >= 4: lanes 4-7), and of `high` the same for sum[4 +
  // k % 4].
  const __m256i low =
      _mm256_hadd_epi32(_mm256_hadd_epi32(sum[0], sum[1]), _mm256_hadd_epi32(sum[2], sum[3]));
  const __m256i high =
      _mm256_hadd_epi32(_mm256_hadd_epi32(sum[4], sum[5]), _mm256_hadd_epi32(sum[6], sum[7]));
  return _mm256_add_epi32(_mm256_permute2x128_si256(low, high, 0x20),
                          _mm256_permute2x128_si256(low, high, 0x31));
}

// Five or more variables: each observation's codes are read as vectors of
// eight consecutive codes (the last one masked to the row's end), checked
// against the same eight variables' last codes and multiplied by their place
// values; the eight observations' products are then summed lane by lane.
TARNLOW_TARGET_AVX2 uint32_t manyVariables(const int32_t* rows, int32_t count, int32_t numVars,
                                           Radix radix, uint32_t cells,
                                           uint32_t* indices) noexcept {
  const int32_t fullBlocks = numVars / 8, rest = numVars % 8;
  const __m256i restMask = firstLanes(rest);
  const __m256i ones = _mm256_set1_epi32(1);
  const __m256i lastCell = _mm256_set1_epi32(static_cast<int>(cells - 1));
  const auto* levels = reinterpret_cast<const int*>(radix.levels);
  const auto* places = reinterpret_cast<const int*>(radix.places);
  __m256i outOfRange = _mm256_setzero_si256();
  int32_t i = 0;
  for (; count - i >= 8; i += 8) {
    const int32_t* group = rows + std::ptrdiff_t{i} * numVars;
    __m256i sum[8];
    for (__m256i& s : sum) s = _mm256_setzero_si256();
    for (int32_t b = 0; b < fullBlocks; ++b) {
      const __m256i lastCode = _mm256_sub_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels + 8 * b)), ones);
      const __m256i place = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(places + 8 * b));
      for (int j = 0; j < 8; ++j) {
        const __m256i code = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(group + std::ptrdiff_t{j} * numVars + 8 * b));
        outOfRange = _mm256_or_si256(outOfRange, excess(code, lastCode));
        sum[j] = _mm256_add_epi32(sum[j], _mm256_mullo_epi32(code, place));
      }
    }
    if (rest != 0) {
      // Masked-off lanes load as 0: a code 0 with place value 0.
      const int32_t first = 8 * fullBlocks;
      const __m256i lastCode = _mm256_sub_epi32(_mm256_maskload_epi32(levels + first, restMask),
                                                _mm256_and_si256(ones, restMask));
      const __m256i place = _mm256_maskload_epi32(places + first, restMask);
      for (int j = 0; j < 8; ++j) {
        const __m256i code =
            _mm256_maskload_epi32(group + std::ptrdiff_t{j} * numVars + first, restMask);
        outOfRange = _mm256_or_si256(outOfRange, excess(code, lastCode));
        sum[j] = _mm256_add_epi32(sum[j], _mm256_mullo_epi32(code, place));
      }
    }
    storeIndices(laneSums(sum), lastCell, indices + i, outOfRange);
  }
  return topBitIfAny(outOfRange) |
         cellIndicesByColumn(rows + std::ptrdiff_t{i} * numVars, count - i, numVars, radix, cells,
                             indices + i);
}

}  // namespace

bool haveAvx2() noexcept { return CPU_FEATURE_ACTIVE(AVX2); }

uint32_t cellIndicesAvx2(const int32_t* rows, int32_t count, int32_t numVars, Radix radix,
                         uint32_t cells, uint32_t* indices) noexcept {
  switch (numVars) {
    case 1:
      return fewVariables<1>(rows, count, radix, cells, indices);
    case 2:
      return fewVariables<2>(rows, count, radix, cells, indices);
    case 3:
      return fewVariables<3>(rows, count, radix, cells, indices);
    case 4:
      return fewVariables<4>(rows, count, radix, cells, indices);
    default:
      return manyVariables(rows, count, numVars, radix, cells, indices);
  }
}

#else

bool haveAvx2() noexcept { return false; }

uint32_t cellIndicesAvx2(const int32_t* rows, int32_t count, int32_t numVars, Radix radix,
                         uint32_t cells, uint32_t* indices) noexcept {
  return cellIndicesPortable(rows, count, numVars, radix, cells, indices);
}

#endif

}  // namespace tarnlow::tables
