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
static inline __m128i loadRows(const int32_t* column, int32_t i, __m128i offset) {
  return _mm_sub_epi32(_mm_loadu_si128((const __m128i*)(column + i)), offset);
}

/* Rows i ... i + 3 of the four columns c[0 ... 3], transposed and stored at
 * `at`, `stride` codes apart. */
static inline void storeGroup(const int32_t* const* c, int32_t i, __m128i offset, int32_t* at,
                              size_t stride) {
  __m128i c0 = loadRows(c[0], i, offset), c1 = loadRows(c[1], i, offset);
  __m128i c2 = loadRows(c[2], i, offset), c3 = loadRows(c[3], i, offset);
  __m128i lo01 = _mm_unpacklo_epi32(c0, c1), lo23 = _mm_unpacklo_epi32(c2, c3);
  __m128i hi01 = _mm_unpackhi_epi32(c0, c1), hi23 = _mm_unpackhi_epi32(c2, c3);
  _mm_storeu_si128((__m128i*)at, _mm_unpacklo_epi64(lo01, lo23));
  _mm_storeu_si128((__m128i*)(at + stride), _mm_unpackhi_epi64(lo01, lo23));
  _mm_storeu_si128((__m128i*)(at + 2 * stride), _mm_unpacklo_epi64(hi01, hi23));
  _mm_storeu_si128((__m128i*)(at + 3 * stride), _mm_unpackhi_epi64(hi01, hi23));
}

/* Four rows at a time, in groups of four columns. The last group of a row
 * may have fewer than four columns, padded with the first column; its store
 * then runs into the next row's first group, which is written after it: the
 * last group of a block of rows goes first, and rows go in ascending order.
 * Returns the number of rows gathered. */
static int32_t gatherBlocks(const int32_t* const* columns, int numVars, int32_t numObs,
                            uint32_t offset, int32_t* out) {
  enum { kMaxGroups = 16 };
  const __m128i off = _mm_set1_epi32((int)offset);
  const size_t stride = (size_t)numVars;
  const int groups = (numVars + 3) / 4;
  int32_t i = 0;
  if (numVars == 1) {
    for (; i + 4 <= numObs; i += 4)
      _mm_storeu_si128((__m128i*)(out + i), loadRows(columns[0], i, off));
  } else if (numVars == 2) {
    for (; i + 4 <= numObs; i += 4) {
      __m128i a = loadRows(columns[0], i, off), b = loadRows(columns[1], i, off);
      _mm_storeu_si128((__m128i*)(out + 2 * (size_t)i), _mm_unpacklo_epi32(a, b));
      _mm_storeu_si128((__m128i*)(out + 2 * (size_t)i + 4), _mm_unpackhi_epi32(a, b));
    }
  } else if (groups <= kMaxGroups) {
    const int32_t* padded[4 * kMaxGroups];
    for (int v = 0; v < 4 * groups; ++v) padded[v] = columns[v < numVars ? v : 0];
    if (groups == 1) {
      for (; i + 4 <= numObs; i += 4) storeGroup(padded, i, off, out + (size_t)i * stride, stride);
    } else {
      for (; i + 4 <= numObs; i += 4) {
        int32_t* row = out + (size_t)i * stride;
        for (int g = groups - 1; g >= 0; --g)
          storeGroup(padded + 4 * g, i, off, row + 4 * g, stride);
      }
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
