// The AVX-512 row counts: eight words of the rows at a time, and-ed with the
// same words of up to eight levels' bitmaps, the 64-bit popcount of each lane
// summed in lanes per level; the last words under a mask.
#include <cstddef>
#include <cstdint>

#include "parents/row_counts.hpp"
#include "tables/cpu_features.hpp"

namespace tarnlow::parents {

#ifdef TARNLOW_X86_KERNELS
namespace {

// The target is set per function, so the rest of the file needs no AVX-512. Code under it may run
// only after haveAvx512Popcount has returned true.
#define TARNLOW_TARGET_AVX512 __attribute__((target("avx512f,avx512vpopcntdq")))

// The sum of the eight lanes, halves added to halves in the register (the
// zero-masked shuffles: g++ 12 warns inside its own headers of the plain
// ones' undefined vectors).
TARNLOW_TARGET_AVX512 inline uint32_t laneSum(__m512i v) noexcept {
  // Each step adds v to a copy with its parts swapped: 256-bit halves, then neighbouring 128-bit
  // parts, then neighbouring 64-bit lanes. Lanes 1 to 8 become 6, 8, 10, 12 twice, then 16, 20
  // four times, then 36 in every lane.
  v = _mm512_add_epi64(v, _mm512_maskz_shuffle_i64x2(0xFF, v, v, 0x4E));
  v = _mm512_add_epi64(v, _mm512_maskz_shuffle_i64x2(0xFF, v, v, 0xB1));
  v = _mm512_add_epi64(v, _mm512_maskz_shuffle_epi32(0xFFFF, v, _MM_PERM_BADC));
  // Every lane now holds the total, so the lowest 32 bits give it whole while it is below 2^32.
  return static_cast<uint32_t>(_mm512_cvtsi512_si32(v));
}

// Up to eight levels of every configuration, counts[g * levels + l] for
// l below kLevels.
template <uint32_t kLevels>
TARNLOW_TARGET_AVX512 void groupBlock(const uint64_t* rows, const uint64_t* levelRows,
                                      uint32_t levels, const uint32_t* starts, uint32_t groups,
                                      std::size_t stride, uint32_t* counts) noexcept {
  for (uint32_t g = 0; g < groups; ++g) {
    __m512i sums[kLevels];
    for (uint32_t l = 0; l < kLevels; ++l) sums[l] = _mm512_setzero_si512();
    // Starts must not decrease. When two are equal the group is empty, neither load runs, and its
    // counts are stored as zeros.
    const std::size_t end = starts[g + 1];
    std::size_t w = starts[g];
    for (; w + 8 <= end; w += 8) {
      const __m512i these = _mm512_loadu_si512(rows + w);
      for (uint32_t l = 0; l < kLevels; ++l) {
        const __m512i both =
            _mm512_and_si512(these, _mm512_loadu_si512(levelRows + l * stride + w));
        sums[l] = _mm512_add_epi64(sums[l], _mm512_popcnt_epi64(both));
      }
    }
    // One to seven words remain. From word 5 to 16, one full step reaches 13 and three words are
    // left, giving mask 0b111. Masked-out lanes load as zero and their memory is not touched, so
    // neither the next group's words nor anything past the end is counted.
    if (w < end) {
      const auto mask = static_cast<__mmask8>((1u << (end - w)) - 1u);
      const __m512i these = _mm512_maskz_loadu_epi64(mask, rows + w);
      for (uint32_t l = 0; l < kLevels; ++l) {
        const __m512i both =
            _mm512_and_si512(these, _mm512_maskz_loadu_epi64(mask, levelRows + l * stride + w));
        sums[l] = _mm512_add_epi64(sums[l], _mm512_popcnt_epi64(both));
      }
    }
    // A group's row in counts is `levels` wide, not kLevels: the other entries belong to the other
    // blocks.
    for (uint32_t l = 0; l < kLevels; ++l) counts[std::size_t(g) * levels + l] = laneSum(sums[l]);
  }
}

}  // namespace

TARNLOW_TARGET_AVX512 void groupCountsAvx512(const uint64_t* rows, const uint64_t* levelRows,
                                             uint32_t levels, const uint32_t* starts,
                                             uint32_t groups, std::size_t stride,
                                             uint32_t* counts) noexcept {
  using Block = void (*)(const uint64_t*, const uint64_t*, uint32_t, const uint32_t*, uint32_t,
                         std::size_t, uint32_t*) noexcept;
  // Turns the run-time block size into a template argument; entry n - 1 handles n levels.
  static constexpr Block blocks[] = {groupBlock<1>, groupBlock<2>, groupBlock<3>, groupBlock<4>,
                                     groupBlock<5>, groupBlock<6>, groupBlock<7>, groupBlock<8>};
  // With 11 levels, blocks of 8 and 3 run. The second starts at counts + 8 but still steps by 11,
  // so its group 1 begins at counts[19].
  for (uint32_t l = 0; l < levels; l += 8) {
    const uint32_t these = levels - l < 8 ? levels - l : 8;
    blocks[these - 1](rows, levelRows + std::size_t(l) * stride, levels, starts, groups, stride,
                      counts + l);
  }
}

bool haveAvx512Popcount() noexcept {
  return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512_VPOPCNTDQ);
}

// One configuration of all the words.
void rowsInEachAvx512(const uint64_t* rows, const uint64_t* levelRows, uint32_t levels,
                      int32_t words, std::size_t stride, uint32_t* counts) noexcept {
  const uint32_t starts[2] = {0, uint32_t(words)};
  groupCountsAvx512(rows, levelRows, levels, starts, 1, stride, counts);
}

// AVX512F needs no separate test, since processors with AVX512BW have it too.
bool haveAvx512Bytes() noexcept { return CPU_FEATURE_ACTIVE(AVX512BW); }

__attribute__((target("avx512f,avx512bw"))) void levelBitsAvx512(const uint8_t* codes,
                                                                 int32_t words, uint32_t levels,
                                                                 std::size_t stride,
                                                                 uint64_t* to) noexcept {
  // Reads all 64 * words codes, so the last word must be readable to its end, and any padding code
  // equal to a level sets a bit like a row's.
  for (int32_t w = 0; w < words; ++w) {
    const __m512i these = _mm512_loadu_si512(codes + std::size_t(w) * 64);
    // Levels are compared as bytes, so `levels` may be at most 256. Level 200 turns negative as a
    // char but keeps its bit pattern, and equality still holds.
    for (uint32_t l = 0; l < levels; ++l)
      to[std::size_t(l) * stride + std::size_t(w)] = static_cast<uint64_t>(
          _mm512_cmpeq_epi8_mask(these, _mm512_set1_epi8(static_cast<char>(l))));
  }
}

#else

// A constant false steers callers that check first to the other kernels.
bool haveAvx512Popcount() noexcept { return false; }

bool haveAvx512Bytes() noexcept { return false; }

void groupCountsAvx512(const uint64_t* rows, const uint64_t* levelRows, uint32_t levels,
                       const uint32_t* starts, uint32_t groups, std::size_t stride,
                       uint32_t* counts) noexcept {
  // Gives the same counts, so a call that reaches this build's version is still correct.
  groupCountsPortable(rows, levelRows, levels, starts, groups, stride, counts);
}

void levelBitsAvx512(const uint8_t* codes, int32_t words, uint32_t levels, std::size_t stride,
                     uint64_t* to) noexcept {
  levelBitsPortable(codes, words, levels, stride, to);
}

void rowsInEachAvx512(const uint64_t* rows, const uint64_t* levelRows, uint32_t levels,
                      int32_t words, std::size_t stride, uint32_t* counts) noexcept {
  rowsInEachPortable(rows, levelRows, levels, words, stride, counts);
}

#endif

}  // namespace tarnlow::parents
