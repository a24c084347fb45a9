// The AVX2 column kernel: the cell indices of a block of rows at a time, all
// columns in turn with the index held in a register (sixteen rows in 16-bit
// lanes for tables below 2^15 - 1 cells, else eight in 32-bit lanes), the range
// checks folded into one accumulator; the portable kernel for the rows left
// over and for more than kPreparedVars variables.
#include <cstddef>
#include <cstdint>

#include "tables/cell_index.hpp"
#include "tables/column_cells.hpp"
#include "tables/cpu_features.hpp"

namespace tarnlow::tables {

#ifdef TARNLOW_X86_KERNELS
namespace {

// Columns of up to this many variables have their vectors of place values,
// last codes and bases prepared on the stack (5 KiB); more take the
// portable kernel.
constexpr int32_t kPreparedVars = 32;

// Families of up to this many columns of one width have kernels of their
// own for tables of 16-bit indices.
constexpr int32_t kUnrolledVars = 5;

// Eight codes from row `row` on, widened to 32 bits with their sign.
template <int kWidth>
TARNLOW_TARGET_AVX2 inline __m256i loadCodes32(const void* codes, std::ptrdiff_t row) noexcept {
  const char* at = static_cast<const char*>(codes) + row * kWidth;
  if constexpr (kWidth == 1) {
    return _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
  } else if constexpr (kWidth == 2) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  } else {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
}

// Sixteen codes from row `row` on, less their base, as 16-bit values, for
// tables below 2^15 - 1 cells, where every last code is at most 2^15 - 3.
// Any bad code becomes a value above the last code: 1- and 2-byte codes
// less the base are exact (or wrap from -32769 to 32767); 4-byte ones are
// first saturated to -32768 ... 32767, so that less the base they are
// exact, or at least 2^15 - 2, or negative (2^15 or more unsigned).
// `kPackOrder` leaves 4-byte codes in the order of the pack, rows 0-3 and
// 8-11 in the low 128-bit lane and rows 4-7 and 12-15 in the high one; the
// caller then puts the rows back in order once, after the sum over the
// columns, whose steps all keep to the lanes.
template <int kWidth, bool kPackOrder = false>
TARNLOW_TARGET_AVX2 inline __m256i loadCodes16(const void* codes, std::ptrdiff_t row,
                                               __m256i base16) noexcept {
  const char* at = static_cast<const char*>(codes) + row * kWidth;
  if constexpr (kWidth == 1) {
    return _mm256_sub_epi16(
        _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))), base16);
  } else if constexpr (kWidth == 2) {
    return _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), base16);
  } else {
    const __m256i packed =
        _mm256_packs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32)));
    const __m256i ordered = kPackOrder ? packed : _mm256_permute4x64_epi64(packed, 0xd8);
    return _mm256_sub_epi16(ordered, base16);
  }
}

// The same for a width known only at run time (kWidth 0): columns of mixed
// widths.
template <int kWidth>
TARNLOW_TARGET_AVX2 inline __m256i loadCodes32(int32_t width, const void* codes,
                                               std::ptrdiff_t row) noexcept {
  if constexpr (kWidth != 0) return loadCodes32<kWidth>(codes, row);
  if (width == 1) return loadCodes32<1>(codes, row);
  if (width == 2) return loadCodes32<2>(codes, row);
  return loadCodes32<4>(codes, row);
}

template <int kWidth>
TARNLOW_TARGET_AVX2 inline __m256i loadCodes16(int32_t width, const void* codes, std::ptrdiff_t row,
                                               __m256i base16) noexcept {
  if constexpr (kWidth != 0) return loadCodes16<kWidth, kWidth == 4>(codes, row, base16);
  if (width == 1) return loadCodes16<1>(codes, row, base16);
  if (width == 2) return loadCodes16<2>(codes, row, base16);
  return loadCodes16<4>(codes, row, base16);
}

// Rows ahead of the block being read that are asked into the cache: with
// several columns read side by side, the hardware's prefetchers alone left
// 4-byte columns of 10^6 rows at half the speed of the same bytes read as
// one stream.
constexpr std::ptrdiff_t kPrefetchRows = 512;

// Stores 16 indices of 16-bit lanes as 32-bit cell indices, in row order
// (4-byte codes were packed lane by lane), each at most lastCell.
template <int kWidth>
TARNLOW_TARGET_AVX2 inline void storeIndices16(__m256i index, __m256i lastCell,
                                               uint32_t* to) noexcept {
  if constexpr (kWidth == 4) index = _mm256_permute4x64_epi64(index, 0xd8);
  index = _mm256_min_epu16(index, lastCell);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                      _mm256_cvtepu16_epi32(_mm256_castsi256_si128(index)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 8),
                      _mm256_cvtepu16_epi32(_mm256_extracti128_si256(index, 1)));
}

// A prefetch is a hint: it reads nothing the program sees and cannot fault,
// so it may name an address past the column's end. The address is formed as
// an integer, so that no pointer leaves the column.
template <int kWidth>
TARNLOW_TARGET_AVX2 inline void prefetchAhead(int32_t width, const void* codes,
                                              std::ptrdiff_t row) noexcept {
  const std::ptrdiff_t bytes = (row + kPrefetchRows) * (kWidth != 0 ? kWidth : width);
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(codes) +
                                             static_cast<uintptr_t>(bytes)),
               _MM_HINT_T0);
}

// Per column: its width, and its place value, last code and base in every
// lane (16-bit lanes for tables below 2^15 - 1 cells, else 32-bit lanes). With
// place values the products of a row are independent and only their sum is
// a chain, where Horner's rule would chain a multiplication per column.
struct Prepared {
  int32_t width;
  __m256i place;
  __m256i lastCode;
  __m256i base16;
  __m256i base32;
};

TARNLOW_TARGET_AVX2 void prepare(const ColumnCodes* columns, int32_t numVars, bool narrow,
                                 Prepared* prepared) noexcept {
  uint32_t place = 1;
  for (int32_t v = numVars - 1; v >= 0; --v) {
    const ColumnCodes& c = columns[v];
    prepared[v].width = c.width;
    prepared[v].base32 = _mm256_set1_epi32(c.base);
    prepared[v].base16 = _mm256_set1_epi16(static_cast<int16_t>(c.base));
    if (narrow) {
      prepared[v].place = _mm256_set1_epi16(static_cast<int16_t>(place));
      prepared[v].lastCode = _mm256_set1_epi16(static_cast<int16_t>(c.levels - 1));
    } else {
      prepared[v].place = _mm256_set1_epi32(static_cast<int>(place));
      prepared[v].lastCode = _mm256_set1_epi32(static_cast<int>(c.levels - 1));
    }
    place *= c.levels;  // at most the table's size: no wrap
  }
}

// Tables below 2^15 - 1 cells: sixteen rows at a time, every column's product
// added in 16-bit lanes held in a register. In the general loop (kVars 0,
// numVars columns) a code above its last code leaves a non-zero saturated
// difference in `excess`. With kVars columns known at compile time the loop
// over the columns unrolls, their vectors stay in registers, the last
// column (place value 1) is added without a multiplication, and each column
// keeps the lanes' largest code instead, compared with its last code once
// at the end: one instruction per column and block where the difference
// takes two. Returns the rows done (a multiple of 16).
template <int kWidth, int kVars>
TARNLOW_TARGET_AVX2 int32_t narrowRows(const ColumnCodes* columns, const Prepared* prepared,
                                       int32_t numVars, int32_t first, int32_t count,
                                       uint32_t cells, uint32_t* indices, bool& bad) noexcept {
  const __m256i lastCell = _mm256_set1_epi16(static_cast<int16_t>(cells - 1));
  __m256i excess = _mm256_setzero_si256();
  int32_t i = 0;
  if constexpr (kVars != 0) {
    // Copies, which the compiler keeps in registers.
    const void* codes[kVars];
    __m256i place[kVars], base16[kVars], largest[kVars];
    for (int32_t v = 0; v < kVars; ++v) {
      codes[v] = columns[v].codes;
      place[v] = prepared[v].place;
      base16[v] = prepared[v].base16;
      largest[v] = _mm256_setzero_si256();
    }
    for (; count - i >= 16; i += 16) {
      const std::ptrdiff_t row = std::ptrdiff_t{first} + i;
      __m256i index = _mm256_setzero_si256();
      for (int32_t v = 0; v < kVars; ++v) {
        prefetchAhead<kWidth>(kWidth, codes[v], row);
        const __m256i code = loadCodes16<kWidth>(kWidth, codes[v], row, base16[v]);
        largest[v] = _mm256_max_epu16(largest[v], code);
        index = _mm256_add_epi16(index, v == kVars - 1 ? code : _mm256_mullo_epi16(code, place[v]));
      }
      storeIndices16<kWidth>(index, lastCell, indices + i);
    }
    for (int32_t v = 0; v < kVars; ++v)
      excess = _mm256_or_si256(excess, _mm256_subs_epu16(largest[v], prepared[v].lastCode));
  } else {
    for (; count - i >= 16; i += 16) {
      const std::ptrdiff_t row = std::ptrdiff_t{first} + i;
      __m256i index = _mm256_setzero_si256();
      for (int32_t v = 0; v < numVars; ++v) {
        const Prepared& p = prepared[v];
        prefetchAhead<kWidth>(p.width, columns[v].codes, row);
        const __m256i code = loadCodes16<kWidth>(p.width, columns[v].codes, row, p.base16);
        excess = _mm256_or_si256(excess, _mm256_subs_epu16(code, p.lastCode));
        index = _mm256_add_epi16(index, _mm256_mullo_epi16(code, p.place));
      }
      storeIndices16<kWidth>(index, lastCell, indices + i);
    }
  }
  bad = !_mm256_testz_si256(excess, excess);
  return i;
}

// Larger tables: eight rows at a time in 32-bit lanes; code ^ min(code,
// lastCode) is zero exactly when the code is at most its last code.
template <int kWidth>
TARNLOW_TARGET_AVX2 int32_t wideRows(const ColumnCodes* columns, const Prepared* prepared,
                                     int32_t numVars, int32_t first, int32_t count, uint32_t cells,
                                     uint32_t* indices, bool& bad) noexcept {
  const __m256i lastCell = _mm256_set1_epi32(static_cast<int>(cells - 1));
  __m256i excess = _mm256_setzero_si256();
  int32_t i = 0;
  for (; count - i >= 8; i += 8) {
    const std::ptrdiff_t row = std::ptrdiff_t{first} + i;
    __m256i index = _mm256_setzero_si256();
    for (int32_t v = 0; v < numVars; ++v) {
      const Prepared& p = prepared[v];
      prefetchAhead<kWidth>(p.width, columns[v].codes, row);
      const __m256i code =
          _mm256_sub_epi32(loadCodes32<kWidth>(p.width, columns[v].codes, row), p.base32);
      excess = _mm256_or_si256(excess, _mm256_xor_si256(code, _mm256_min_epu32(code, p.lastCode)));
      index = _mm256_add_epi32(index, _mm256_mullo_epi32(code, p.place));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices + i), _mm256_min_epu32(index, lastCell));
  }
  bad = !_mm256_testz_si256(excess, excess);
  return i;
}

}  // namespace

TARNLOW_TARGET_AVX2 uint32_t columnCellsAvx2(const ColumnCodes* columns, int32_t numVars,
                                             int32_t first, int32_t count, uint32_t cells,
                                             uint32_t* indices) noexcept {
  if (count <= 0) return 0;
  if (numVars > kPreparedVars)
    return columnCellsPortable(columns, numVars, first, count, cells, indices);
  Prepared prepared[kPreparedVars];
  const bool narrow = cells < (uint32_t{1} << 15) - 1;
  prepare(columns, numVars, narrow, prepared);
  // One width for every column, as hosts mostly hand them, takes a loop
  // without a test per column.
  int32_t width = columns[0].width;
  for (int32_t v = 1; v < numVars; ++v) width = columns[v].width == width ? width : 0;
  using Rows = int32_t (*)(const ColumnCodes*, const Prepared*, int32_t, int32_t, int32_t, uint32_t,
                           uint32_t*, bool&) noexcept;
  // Narrow tables of up to kUnrolledVars columns of one width, as a search
  // mostly asks for, take a kernel unrolled for their count.
  static constexpr Rows kNarrow[3][kUnrolledVars + 1] = {
      {narrowRows<1, 0>, narrowRows<1, 1>, narrowRows<1, 2>, narrowRows<1, 3>, narrowRows<1, 4>,
       narrowRows<1, 5>},
      {narrowRows<2, 0>, narrowRows<2, 1>, narrowRows<2, 2>, narrowRows<2, 3>, narrowRows<2, 4>,
       narrowRows<2, 5>},
      {narrowRows<4, 0>, narrowRows<4, 1>, narrowRows<4, 2>, narrowRows<4, 3>, narrowRows<4, 4>,
       narrowRows<4, 5>}};
  const int32_t unrolled = numVars <= kUnrolledVars ? numVars : 0;
  const Rows rows = narrow ? (width == 1   ? kNarrow[0][unrolled]
                              : width == 2 ? kNarrow[1][unrolled]
                              : width == 4 ? kNarrow[2][unrolled]
                                           : narrowRows<0, 0>)
                           : (width == 1   ? wideRows<1>
                              : width == 2 ? wideRows<2>
                              : width == 4 ? wideRows<4>
                                           : wideRows<0>);
  bool bad = false;
  const int32_t done = rows(columns, prepared, numVars, first, count, cells, indices, bad);
  const uint32_t rest =
      columnCellsPortable(columns, numVars, first + done, count - done, cells, indices + done);
  return (bad ? uint32_t{1} << 31 : 0) | rest;
}

#else

uint32_t columnCellsAvx2(const ColumnCodes* columns, int32_t numVars, int32_t first, int32_t count,
                         uint32_t cells, uint32_t* indices) noexcept {
  return columnCellsPortable(columns, numVars, first, count, cells, indices);
}

#endif

}  // namespace tarnlow::tables
