/* Gathering a family's code columns (R's column-major vectors) into the
 * observation-major buffer of the library, with SSE2 transposes of four rows
 * by four columns where the processor has them. */
#include "gather.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
/* AVX2 versions, chosen at run time on processors that have it. */
#if defined(__x86_64__) && defined(__GNUC__)
#define TARNLOW_GATHER_AVX2 1
#include <immintrin.h>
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

/* Four rows at a time, in groups of four columns (`padded`: the columns,
 * then copies of the first up to a multiple of four). The last group of a
 * row may hold fewer than four columns; its store then runs into the next
 * row's first group, which is written after it: the last group of a block
 * of rows goes first, and rows go in ascending order. Returns the number of
 * rows gathered. */
static int32_t gatherBlocks(const int32_t* const* padded, int numVars, int32_t numObs,
                            uint32_t offset, int32_t* out) {
  const __m128i off = _mm_set1_epi32((int)offset);
  const size_t stride = (size_t)numVars;
  const int groups = (numVars + 3) / 4;
  int32_t i = 0;
  if (numVars == 1) {
    for (; i + 4 <= numObs; i += 4)
      _mm_storeu_si128((__m128i*)(out + i), loadRows(padded[0], i, off));
  } else if (numVars == 2) {
    for (; i + 4 <= numObs; i += 4) {
      __m128i a = loadRows(padded[0], i, off), b = loadRows(padded[1], i, off);
      _mm_storeu_si128((__m128i*)(out + 2 * (size_t)i), _mm_unpacklo_epi32(a, b));
      _mm_storeu_si128((__m128i*)(out + 2 * (size_t)i + 4), _mm_unpackhi_epi32(a, b));
    }
  } else if (groups == 1) {
    for (; i + 4 <= numObs; i += 4) storeGroup(padded, i, off, out + (size_t)i * stride, stride);
  } else {
    for (; i + 4 <= numObs; i += 4) {
      int32_t* row = out + (size_t)i * stride;
      for (int g = groups - 1; g >= 0; --g) storeGroup(padded + 4 * g, i, off, row + 4 * g, stride);
    }
  }
  return i;
}
#endif

#if defined(TARNLOW_GATHER_AVX2)
#define TARNLOW_AVX2 __attribute__((target("avx2")))

TARNLOW_AVX2 static inline __m256i loadRows8(const int32_t* column, int32_t i, __m256i offset) {
  return _mm256_sub_epi32(_mm256_loadu_si256((const __m256i*)(column + i)), offset);
}

/* Rows i ... i + 7 of the four columns c[0 ... 3]: 128-bit lane 0 of r[q]
 * holds row q, lane 1 row q + 4. */
TARNLOW_AVX2 static inline void transpose8(const int32_t* const* c, int32_t i, __m256i offset,
                                           __m256i r[4]) {
  __m256i c0 = loadRows8(c[0], i, offset), c1 = loadRows8(c[1], i, offset);
  __m256i c2 = loadRows8(c[2], i, offset), c3 = loadRows8(c[3], i, offset);
  __m256i lo01 = _mm256_unpacklo_epi32(c0, c1), lo23 = _mm256_unpacklo_epi32(c2, c3);
  __m256i hi01 = _mm256_unpackhi_epi32(c0, c1), hi23 = _mm256_unpackhi_epi32(c2, c3);
  r[0] = _mm256_unpacklo_epi64(lo01, lo23);
  r[1] = _mm256_unpackhi_epi64(lo01, lo23);
  r[2] = _mm256_unpacklo_epi64(hi01, hi23);
  r[3] = _mm256_unpackhi_epi64(hi01, hi23);
}

/* Lanes `lanes` of a, taking b's where bMask has a bit and c's where cMask
 * has one. */
#define blend3(a, b, c, lanes, bMask, cMask)                                           \
  _mm256_blend_epi32(_mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, lanes),         \
                                        _mm256_permutevar8x32_epi32(b, lanes), bMask), \
                     _mm256_permutevar8x32_epi32(c, lanes), cMask)

/* Rows i ... i + 7 of the eight columns c[0 ... 7], transposed and stored
 * in ascending order at `at`, `stride` codes apart. */
TARNLOW_AVX2 static inline void storeRows8(const int32_t* const* c, int32_t i, __m256i offset,
                                           int32_t* at, size_t stride) {
  __m256i lo[4], hi[4];
  transpose8(c, i, offset, lo);
  transpose8(c + 4, i, offset, hi);
  for (int q = 0; q < 4; ++q) {
    _mm256_storeu_si256((__m256i*)(at + (size_t)q * stride),
                        _mm256_permute2x128_si256(lo[q], hi[q], 0x20));
  }
  for (int q = 0; q < 4; ++q) {
    _mm256_storeu_si256((__m256i*)(at + (size_t)(q + 4) * stride),
                        _mm256_permute2x128_si256(lo[q], hi[q], 0x31));
  }
}

/* As gatherBlocks, eight rows at a time with 32-byte stores: one to eight
 * columns (five to seven padded to eight, each row's store running up to
 * seven codes into the next row, which is written after it). Returns the
 * rows gathered: none for wider families, which gain nothing over
 * gatherBlocks. */
TARNLOW_AVX2 static int32_t gatherBlocksAvx2(const int32_t* const* padded, int numVars,
                                             int32_t numObs, uint32_t offset, int32_t* out) {
  const __m256i off = _mm256_set1_epi32((int)offset);
  int32_t i = 0;
  if (numVars == 1) {
    for (; i + 8 <= numObs; i += 8) {
      _mm256_storeu_si256((__m256i*)(out + i), loadRows8(padded[0], i, off));
    }
  } else if (numVars == 2) {
    for (; i + 8 <= numObs; i += 8) {
      __m256i a = loadRows8(padded[0], i, off), b = loadRows8(padded[1], i, off);
      __m256i lo = _mm256_unpacklo_epi32(a, b), hi = _mm256_unpackhi_epi32(a, b);
      _mm256_storeu_si256((__m256i*)(out + 2 * (size_t)i), _mm256_permute2x128_si256(lo, hi, 0x20));
      _mm256_storeu_si256((__m256i*)(out + 2 * (size_t)i + 8),
                          _mm256_permute2x128_si256(lo, hi, 0x31));
    }
  } else if (numVars == 3) {
    /* Code t of the 24 in eight rows is lane t / 3 of column t % 3: each of
     * the three stores permutes the columns by the same lanes and blends. */
    const __m256i lanes0 = _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2);
    const __m256i lanes1 = _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5);
    const __m256i lanes2 = _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7);
    for (; i + 8 <= numObs; i += 8) {
      __m256i a = loadRows8(padded[0], i, off), b = loadRows8(padded[1], i, off);
      __m256i c = loadRows8(padded[2], i, off);
      int32_t* at = out + 3 * (size_t)i;
      _mm256_storeu_si256((__m256i*)at, blend3(a, b, c, lanes0, 0x92, 0x24));
      _mm256_storeu_si256((__m256i*)(at + 8), blend3(a, b, c, lanes1, 0x24, 0x49));
      _mm256_storeu_si256((__m256i*)(at + 16), blend3(a, b, c, lanes2, 0x49, 0x92));
    }
  } else if (numVars == 4) {
    for (; i + 8 <= numObs; i += 8) {
      __m256i r[4];
      transpose8(padded, i, off, r);
      int32_t* at = out + 4 * (size_t)i;
      _mm256_storeu_si256((__m256i*)at, _mm256_permute2x128_si256(r[0], r[1], 0x20));
      _mm256_storeu_si256((__m256i*)(at + 8), _mm256_permute2x128_si256(r[2], r[3], 0x20));
      _mm256_storeu_si256((__m256i*)(at + 16), _mm256_permute2x128_si256(r[0], r[1], 0x31));
      _mm256_storeu_si256((__m256i*)(at + 24), _mm256_permute2x128_si256(r[2], r[3], 0x31));
    }
  } else if (numVars >= 5 && numVars <= 8) {
    const size_t stride = (size_t)numVars;
    for (; i + 8 <= numObs; i += 8) storeRows8(padded, i, off, out + (size_t)i * stride, stride);
  }
  return i;
}
#endif

void gatherCodes(const int32_t* const* columns, int numVars, int32_t numObs, int32_t offset,
                 int32_t* out) {
  enum { kMaxPadded = 64 };
  int32_t done = 0;
#if defined(__SSE2__) || defined(TARNLOW_GATHER_AVX2)
  if (numVars <= kMaxPadded - 7) {
    const int32_t* padded[kMaxPadded];
    const int width = (numVars + 7) / 8 * 8;
    for (int v = 0; v < width; ++v) padded[v] = columns[v < numVars ? v : 0];
#if defined(TARNLOW_GATHER_AVX2)
    static int avx2 = -1;
    if (avx2 < 0) avx2 = __builtin_cpu_supports("avx2") ? 1 : 0;
    if (avx2) done = gatherBlocksAvx2(padded, numVars, numObs, (uint32_t)offset, out);
#endif
#if defined(__SSE2__)
    if (done == 0) done = gatherBlocks(padded, numVars, numObs, (uint32_t)offset, out);
#endif
  }
#endif
  gatherRows(columns, numVars, done, numObs, (uint32_t)offset, out);
}
