// The AVX2 cell-index kernel: eight observations at a time, for any number
// of variables, with the portable kernel for the rows left over.
#include <cstddef>
#include <cstdint>

#include "tables/cell_index.hpp"
#include "tables/cpu_features.hpp"

namespace tarnlow::tables {

#ifdef TARNLOW_X86_KERNELS
namespace {

// Range checks read codes unsigned, so that negative codes are huge. A lane
// whose codes all share one last code keeps the largest of them, checked
// once at the end; code ^ min(code, lastCode) is zero exactly when the code
// is at most the last code.
TARNLOW_TARGET_AVX2 inline __m256i excess(__m256i code, __m256i lastCode) noexcept {
  return _mm256_xor_si256(code, _mm256_min_epu32(code, lastCode));
}

TARNLOW_TARGET_AVX2 inline void keepLargest(__m256i& largest, __m256i code) noexcept {
  largest = _mm256_max_epu32(largest, code);
}

// Stores eight indices, each at most lastCell, and keeps the largest.
TARNLOW_TARGET_AVX2 inline void storeIndices(__m256i index, __m256i lastCell, uint32_t* indices,
                                             __m256i& largestIndex) noexcept {
  keepLargest(largestIndex, index);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices), _mm256_min_epu32(index, lastCell));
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
  __m256i largestCode[kVars], largestIndex = _mm256_setzero_si256();
  for (__m256i& largest : largestCode) largest = _mm256_setzero_si256();
  int32_t i = 0;
  for (; count - i >= 8; i += 8) {
    __m256i x[kVars];
    for (int q = 0; q < kVars; ++q) {
      x[q] = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(rows + std::ptrdiff_t{i} * kVars + 8 * q));
      keepLargest(largestCode[q], x[q]);
    }
    storeIndices(indicesOf<kVars>(x, p), lastCell, indices + i, largestIndex);
  }
  __m256i outOfRange = excess(largestIndex, lastCell);
  for (int q = 0; q < kVars; ++q)
    outOfRange = _mm256_or_si256(outOfRange, excess(largestCode[q], p.lastCode[q]));
  return topBitIfAny(outOfRange) | cellIndicesByRow<kVars>(rows + std::ptrdiff_t{i} * kVars,
                                                           count - i, radix, cells, indices + i);
}

// The lanes of sum[j] added up into lane j, for j = 0 ... 7.
TARNLOW_TARGET_AVX2 inline __m256i laneSums(__m256i s0, __m256i s1, __m256i s2, __m256i s3,
                                            __m256i s4, __m256i s5, __m256i s6,
                                            __m256i s7) noexcept {
  // Lane k of `low` holds half of the lanes of s[k % 4] (the first half for
  // k < 4), and of `high` the same of s[4 + k % 4].
  const __m256i low = _mm256_hadd_epi32(_mm256_hadd_epi32(s0, s1), _mm256_hadd_epi32(s2, s3));
  const __m256i high = _mm256_hadd_epi32(_mm256_hadd_epi32(s4, s5), _mm256_hadd_epi32(s6, s7));
  return _mm256_add_epi32(_mm256_permute2x128_si256(low, high, 0x20),
                          _mm256_permute2x128_si256(low, high, 0x31));
}

// Eight consecutive codes of a row: their place values and last codes. A
// lane that holds no code of the row has place value 0 and last code
// 2^32 - 1, which passes any code.
struct Window {
  __m256i place;
  __m256i lastCode;
};

// The codes times their place values; the largest codes of the window are
// kept in `largest`, checked against its last codes at the end.
TARNLOW_TARGET_AVX2 inline __m256i products(const int32_t* codes, Window w,
                                            __m256i& largest) noexcept {
  const __m256i code = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes));
  keepLargest(largest, code);
  return _mm256_mullo_epi32(code, w.place);
}

// The window of variables first ... first + 7, of which those from `from`
// on and before numVars hold the row's codes.
TARNLOW_TARGET_AVX2 Window windowOf(Radix radix, int32_t numVars, int32_t first,
                                    int32_t from) noexcept {
  alignas(32) uint32_t place[8], lastCode[8];
  for (int32_t lane = 0; lane < 8; ++lane) {
    const int32_t v = first + lane;
    const bool held = v >= from && v < numVars;
    place[lane] = held ? radix.places[v] : 0;
    lastCode[lane] = held ? radix.levels[v] - 1 : ~uint32_t{0};
  }
  return {_mm256_load_si256(reinterpret_cast<const __m256i*>(place)),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(lastCode))};
}

// Five or more variables: each observation's codes are read as windows of
// eight consecutive codes, checked and multiplied lane by lane, and the
// eight observations' products summed lane by lane. No window reaches past
// the eight rows: with fewer than eight variables the last row's window ends
// at its row's end, and with more, so does every row's last window. kFull is
// the number of full windows of a row (numVars / 8) when it is at most 2,
// which keeps their patterns in registers, or -1; kRest whether a partial
// window follows them.
template <int kFull, bool kRest>
TARNLOW_TARGET_AVX2 uint32_t manyVariables(const int32_t* rows, int32_t count, int32_t numVars,
                                           Radix radix, uint32_t cells,
                                           uint32_t* indices) noexcept {
  const int32_t fullWindows = kFull >= 0 ? kFull : numVars / 8;
  const Window head = windowOf(radix, numVars, 0, 0);
  const Window second = windowOf(radix, numVars, 8, 0);
  const Window tail = windowOf(radix, numVars, numVars - 8, 8 * fullWindows);
  const __m256i ones = _mm256_set1_epi32(1);
  const __m256i lastCell = _mm256_set1_epi32(static_cast<int>(cells - 1));
  const auto* levels = reinterpret_cast<const __m256i*>(radix.levels);
  const auto* places = reinterpret_cast<const __m256i*>(radix.places);
  // Windows after the second, each with last codes of its own, are checked
  // as they come.
  __m256i outOfRange = _mm256_setzero_si256();
  __m256i largestHead = _mm256_setzero_si256(), largestSecond = _mm256_setzero_si256(),
          largestTail = _mm256_setzero_si256(), largestIndex = _mm256_setzero_si256();
  const auto rowSum = [&](const int32_t* row) TARNLOW_TARGET_AVX2 {
    if constexpr (kFull == 0) {
      return products(row, head, largestHead);
    } else {
      __m256i sum = products(row, head, largestHead);
      if constexpr (kFull == 2) {
        sum = _mm256_add_epi32(sum, products(row + 8, second, largestSecond));
      } else if constexpr (kFull < 0) {
        for (int32_t w = 1; w < fullWindows; ++w) {
          const __m256i code = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8 * w));
          const __m256i lastCode = _mm256_sub_epi32(_mm256_loadu_si256(levels + w), ones);
          outOfRange = _mm256_or_si256(outOfRange, excess(code, lastCode));
          sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(code, _mm256_loadu_si256(places + w)));
        }
      }
      if (kRest && (kFull >= 0 || numVars % 8 != 0))
        sum = _mm256_add_epi32(sum, products(row + numVars - 8, tail, largestTail));
      return sum;
    }
  };
  const auto lastRowSum = [&](const int32_t* row) TARNLOW_TARGET_AVX2 {
    if constexpr (kFull == 0) {
      return products(row + numVars - 8, tail, largestTail);
    } else {
      return rowSum(row);
    }
  };
  int32_t i = 0;
  for (; count - i >= 8; i += 8) {
    const int32_t* row = rows + std::ptrdiff_t{i} * numVars;
    const __m256i s0 = rowSum(row), s1 = rowSum(row + numVars), s2 = rowSum(row + 2 * numVars),
                  s3 = rowSum(row + 3 * numVars);
    const __m256i s4 = rowSum(row + 4 * numVars), s5 = rowSum(row + 5 * numVars),
                  s6 = rowSum(row + 6 * numVars), s7 = lastRowSum(row + 7 * numVars);
    storeIndices(laneSums(s0, s1, s2, s3, s4, s5, s6, s7), lastCell, indices + i, largestIndex);
  }
  outOfRange =
      _mm256_or_si256(_mm256_or_si256(outOfRange, excess(largestIndex, lastCell)),
                      _mm256_or_si256(excess(largestHead, head.lastCode),
                                      _mm256_or_si256(excess(largestSecond, second.lastCode),
                                                      excess(largestTail, tail.lastCode))));
  return topBitIfAny(outOfRange) |
         cellIndicesByColumn(rows + std::ptrdiff_t{i} * numVars, count - i, numVars, radix, cells,
                             indices + i);
}

// Five to seven variables whose largest index, the sum of (levels - 1) x
// place value, fits in kBits bits (8 or 16): the lane sums of 32 / kBits
// observations share one vector, the products of each taken times a power
// of 2^kBits of its own, so that eight observations need a half or a
// quarter of the horizontal additions. In-range codes cannot carry from one
// observation's bits into the next; out-of-range codes may spoil a sum, but
// they are flagged by the checks of the codes, and the stored indices are
// clamped as always.
template <int kBits>
TARNLOW_TARGET_AVX2 uint32_t packedManyVariables(const int32_t* rows, int32_t count,
                                                 int32_t numVars, Radix radix, uint32_t cells,
                                                 uint32_t* indices) noexcept {
  static_assert(kBits == 8 || kBits == 16, "2 or 4 observations to a lane sum");
  constexpr int kShare = 32 / kBits;
  const Window head = windowOf(radix, numVars, 0, 0);
  const Window tail = windowOf(radix, numVars, numVars - 8, 0);
  Window shifted[kShare];
  for (int j = 0; j < kShare; ++j)
    shifted[j] = {_mm256_sll_epi32(head.place, _mm_cvtsi32_si128(j * kBits)), head.lastCode};
  const Window lastShifted{_mm256_sll_epi32(tail.place, _mm_cvtsi32_si128((kShare - 1) * kBits)),
                           tail.lastCode};
  const __m256i lastCell = _mm256_set1_epi32(static_cast<int>(cells - 1));
  __m256i largestHead = _mm256_setzero_si256(), largestTail = _mm256_setzero_si256(),
          largestIndex = _mm256_setzero_si256();
  int32_t i = 0;
  for (; count - i >= 8; i += 8) {
    const int32_t* row = rows + std::ptrdiff_t{i} * numVars;
    // The eighth observation's window ends at its row's end.
    __m256i code[8];
    for (int k = 0; k < 8; ++k)
      code[k] = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(row + (k == 7 ? 8 * numVars - 8 : k * numVars)));
    __m256i shared[8 / kShare];
    for (int g = 0; g < 8 / kShare; ++g) {
      shared[g] = _mm256_mullo_epi32(code[g * kShare], shifted[0].place);
      for (int j = 1; j < kShare; ++j)
        shared[g] = _mm256_add_epi32(
            shared[g],
            _mm256_mullo_epi32(code[g * kShare + j],
                               g * kShare + j == 7 ? lastShifted.place : shifted[j].place));
    }
    // The largest codes as a tree, not a chain of eight.
    keepLargest(largestHead,
                _mm256_max_epu32(_mm256_max_epu32(_mm256_max_epu32(code[0], code[1]),
                                                  _mm256_max_epu32(code[2], code[3])),
                                 _mm256_max_epu32(_mm256_max_epu32(code[4], code[5]), code[6])));
    keepLargest(largestTail, code[7]);
    __m128i sums;  // lane k: the sum of shared[k]'s lanes
    if constexpr (kShare == 2) {
      const __m256i halves = _mm256_hadd_epi32(_mm256_hadd_epi32(shared[0], shared[1]),
                                               _mm256_hadd_epi32(shared[2], shared[3]));
      sums = _mm_add_epi32(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
      storeIndices(_mm256_cvtepu16_epi32(sums), lastCell, indices + i, largestIndex);
    } else {
      const __m256i pairs = _mm256_hadd_epi32(shared[0], shared[1]);
      const __m256i halves = _mm256_hadd_epi32(pairs, pairs);
      sums = _mm_add_epi32(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
      storeIndices(_mm256_cvtepu8_epi32(sums), lastCell, indices + i, largestIndex);
    }
  }
  const __m256i outOfRange = _mm256_or_si256(
      excess(largestIndex, lastCell),
      _mm256_or_si256(excess(largestHead, head.lastCode), excess(largestTail, tail.lastCode)));
  return topBitIfAny(outOfRange) |
         cellIndicesByColumn(rows + std::ptrdiff_t{i} * numVars, count - i, numVars, radix, cells,
                             indices + i);
}

// The largest index of in-range codes.
uint64_t largestIndexOf(int32_t numVars, Radix radix) noexcept {
  uint64_t largest = 0;
  for (int32_t v = 0; v < numVars; ++v)
    largest += uint64_t{radix.levels[v] - 1} * uint64_t{radix.places[v]};
  return largest;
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
    case 5:
    case 6:
    case 7: {
      const uint64_t largest = largestIndexOf(numVars, radix);
      if (largest <= 0xFF)
        return packedManyVariables<8>(rows, count, numVars, radix, cells, indices);
      if (largest <= 0xFFFF)
        return packedManyVariables<16>(rows, count, numVars, radix, cells, indices);
      return manyVariables<0, true>(rows, count, numVars, radix, cells, indices);
    }
    case 8:
      return manyVariables<1, false>(rows, count, numVars, radix, cells, indices);
    case 16:
      return manyVariables<2, false>(rows, count, numVars, radix, cells, indices);
    default:
      if (numVars < 16) return manyVariables<1, true>(rows, count, numVars, radix, cells, indices);
      if (numVars < 24) return manyVariables<2, true>(rows, count, numVars, radix, cells, indices);
      return manyVariables<-1, true>(rows, count, numVars, radix, cells, indices);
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
