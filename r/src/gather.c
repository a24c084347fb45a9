/* Gathering a family's code columns (R's column-major vectors) into the
 * observation-major buffer of the library, with SSE2 transposes of four rows
 * by four columns where the processor has them. */
#include "gather.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static void gatherRows(const int32_t* const* columns, int numVars, int32_t from, int32_t to,
                       uint32_t offset, int32_t* out) {
  for (int32_t i = from; i < to; ++i) {
    int32_t* row = out + (size_t)i * (size_t)numVars;
    for (int v = 0; v < numVars; ++v) row[v] = (int32_t)((uint32_t)columns[v][i] - offset);
  }
}

#if defined(__SSE2__)
static __m128i loadColumn(const int32_t* const* columns, int numVars, int v, int32_t i,
                          __m128i offset) {
  if (v >= numVars) return _mm_setzero_si128();
  return _mm_sub_epi32(_mm_loadu_si128((const __m128i*)(columns[v] + i)), offset);
}

/* Four rows at a time, in groups of four columns. The last group of a row
 * may have fewer than four columns; its store then runs into the next row's
 * first group, which is written after it: the last group of a block of rows
 * goes first, and rows go in ascending order. */
static int32_t gatherBlocks(const int32_t* const* columns, int numVars, int32_t numObs,
                            uint32_t offset, int32_t* out) {
  const __m128i off = _mm_set1_epi32((int)offset);
  const size_t stride = (size_t)numVars;
  int32_t i = 0;
  if (numVars == 1) {
    for (; i + 4 <= numObs; i += 4) {
      _mm_storeu_si128((__m128i*)(out + i), loadColumn(columns, 1, 0, i, off));
    }
    return i;
  }
  if (numVars == 2) {
    for (; i + 4 <= numObs; i += 4) {
      __m128i a = loadColumn(columns, 2, 0, i, off), b = loadColumn(columns, 2, 1, i, off);
      _mm_storeu_si128((__m128i*)(out + 2 * (size_t)i), _mm_unpacklo_epi32(a, b));
      _mm_storeu_si128((__m128i*)(out + 2 * (size_t)i + 4), _mm_unpackhi_epi32(a, b));
    }
    return i;
  }
  const int groups = (numVars + 3) / 4;
  for (; i + 4 <= numObs; i += 4) {
    for (int g = groups - 1; g >= 0; --g) {
      __m128i c0 = loadColumn(columns, numVars, 4 * g, i, off);
      __m128i c1 = loadColumn(columns, numVars, 4 * g + 1, i, off);
      __m128i c2 = loadColumn(columns, numVars, 4 * g + 2, i, off);
      __m128i c3 = loadColumn(columns, numVars, 4 * g + 3, i, off);
      __m128i lo01 = _mm_unpacklo_epi32(c0, c1), lo23 = _mm_unpacklo_epi32(c2, c3);
      __m128i hi01 = _mm_unpackhi_epi32(c0, c1), hi23 = _mm_unpackhi_epi32(c2, c3);
      int32_t* at = out + (size_t)i * stride + 4 * (size_t)g;
      _mm_storeu_si128((__m128i*)at, _mm_unpacklo_epi64(lo01, lo23));
      _mm_storeu_si128((__m128i*)(at + stride), _mm_unpackhi_epi64(lo01, lo23));
      _mm_storeu_si128((__m128i*)(at + 2 * stride), _mm_unpacklo_epi64(hi01, hi23));
      _mm_storeu_si128((__m128i*)(at + 3 * stride), _mm_unpackhi_epi64(hi01, hi23));
    }
  }
  return i;
}
#endif

void gatherCodes(const int32_t* const* columns, int numVars, int32_t numObs, int32_t offset,
                 int32_t* out) {
  int32_t done = 0;
#if defined(__SSE2__)
  done = gatherBlocks(columns, numVars, numObs, (uint32_t)offset, out);
#endif
  gatherRows(columns, numVars, done, numObs, (uint32_t)offset, out);
}
