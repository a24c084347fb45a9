// The AVX2 column kernel: Horner's rule eight rows at a time, each column's
// codes widened from 1, 2 or 4 bytes by one instruction, with the portable
// steps for the rows left over.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "tables/cell_index.hpp"
#include "tables/column_cells.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARNLOW_AVX2 1
#include <immintrin.h>
#endif

namespace tarnlow::tables {

#ifdef TARNLOW_AVX2
namespace {

#define TARNLOW_TARGET_AVX2 __attribute__((target("avx2")))

// Eight codes from row `row` on, widened to 32 bits with their sign.
template <int kWidth>
TARNLOW_TARGET_AVX2 inline __m256i loadCodes(const void* codes, std::ptrdiff_t row) noexcept {
  const char* at = static_cast<const char*>(codes) + row * kWidth;
  if constexpr (kWidth == 1) {
    return _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
  } else if constexpr (kWidth == 2) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  } else {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
}

// One column's step over `count` rows from `first`: the vector part, then
// the portable step for the rest. Returns the largest code less its base.
template <int kWidth>
TARNLOW_TARGET_AVX2 uint32_t hornerStepAvx2(const ColumnCodes& column, bool firstColumn,
                                            int32_t first, int32_t count,
                                            uint32_t* indices) noexcept {
  const __m256i base = _mm256_set1_epi32(column.base);
  const __m256i levels = _mm256_set1_epi32(static_cast<int>(column.levels));
  __m256i largest = _mm256_setzero_si256();
  int32_t i = 0;
  for (; count - i >= 8; i += 8) {
    const __m256i code =
        _mm256_sub_epi32(loadCodes<kWidth>(column.codes, std::ptrdiff_t{first} + i), base);
    largest = _mm256_max_epu32(largest, code);
    __m256i* at = reinterpret_cast<__m256i*>(indices + i);
    _mm256_storeu_si256(
        at, firstColumn
                ? code
                : _mm256_add_epi32(_mm256_mullo_epi32(_mm256_loadu_si256(at), levels), code));
  }
  alignas(32) uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), largest);
  using Code =
      std::conditional_t<kWidth == 1, int8_t, std::conditional_t<kWidth == 2, int16_t, int32_t>>;
  uint32_t result = hornerStep<Code>(column, firstColumn, first + i, count - i, indices + i);
  for (uint32_t lane : lanes) result = lane > result ? lane : result;
  return result;
}

}  // namespace

TARNLOW_TARGET_AVX2 uint32_t columnCellsAvx2(const ColumnCodes* columns, int32_t numVars,
                                             int32_t first, int32_t count, uint32_t cells,
                                             uint32_t* indices) noexcept {
  if (count <= 0) return 0;
  bool bad = false;
  for (int32_t v = 0; v < numVars; ++v) {
    const ColumnCodes& column = columns[v];
    uint32_t largest;
    switch (column.width) {
      case 1:
        largest = hornerStepAvx2<1>(column, v == 0, first, count, indices);
        break;
      case 2:
        largest = hornerStepAvx2<2>(column, v == 0, first, count, indices);
        break;
      default:
        largest = hornerStepAvx2<4>(column, v == 0, first, count, indices);
        break;
    }
    bad |= largest > column.levels - 1;
  }
  const __m256i lastCell = _mm256_set1_epi32(static_cast<int>(cells - 1));
  int32_t i = 0;
  for (; count - i >= 8; i += 8) {
    __m256i* at = reinterpret_cast<__m256i*>(indices + i);
    _mm256_storeu_si256(at, _mm256_min_epu32(_mm256_loadu_si256(at), lastCell));
  }
  for (; i < count; ++i) indices[i] = indices[i] <= cells - 1 ? indices[i] : cells - 1;
  return bad ? uint32_t{1} << 31 : 0;
}

#else

uint32_t columnCellsAvx2(const ColumnCodes* columns, int32_t numVars, int32_t first, int32_t count,
                         uint32_t cells, uint32_t* indices) noexcept {
  return columnCellsPortable(columns, numVars, first, count, cells, indices);
}

#endif

}  // namespace tarnlow::tables
