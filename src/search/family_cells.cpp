// The portable and the AVX2 family-cell kernels: one loop body, compiled
// twice, the second for AVX2 (eight 32-bit multiplies an instruction), so
// that both give the same indices (integer arithmetic, modulo 2^32).
#include "search/family_cells.hpp"

#include "tables/cpu_features.hpp"

namespace tarnlow::search {

namespace {

// Inlined into each kernel, so that each is compiled for its own target.
[[gnu::always_inline]] inline void fillBody(const FamilyCells& f, int32_t first, int32_t count,
                                            uint32_t* indices) noexcept {
  const uint32_t* __restrict cfg = f.config + first;
  const uint32_t* __restrict child = f.child + first;
  uint32_t* __restrict out = indices;
  const uint32_t lc = f.childLevels;
  switch (f.change) {
    case Change::kSame:
      for (int32_t r = 0; r < count; ++r) out[r] = cfg[r] * lc + child[r];
      break;
    case Change::kAdd: {
      const uint32_t* __restrict low = f.low + first;
      const uint32_t* __restrict other = f.other + first;
      const uint32_t a = f.addLow, b = f.addOther;
      for (int32_t r = 0; r < count; ++r)
        out[r] = (cfg[r] + low[r] * a + other[r] * b) * lc + child[r];
      break;
    }
    case Change::kDrop: {
      const uint32_t* __restrict low = f.low + first;
      const uint32_t* __restrict high = f.high + first;
      const uint32_t d = f.dropScale;
      for (int32_t r = 0; r < count; ++r)
        out[r] = (cfg[r] - (high[r] - low[r]) * d) * lc + child[r];
      break;
    }
  }
}

}  // namespace

void fillFamilyCells(const FamilyCells& f, int32_t first, int32_t count,
                     uint32_t* indices) noexcept {
  fillBody(f, first, count, indices);
}

#ifdef TARNLOW_CPU_FEATURES
__attribute__((target("avx2"))) void fillFamilyCellsAvx2(const FamilyCells& f, int32_t first,
                                                         int32_t count,
                                                         uint32_t* indices) noexcept {
  fillBody(f, first, count, indices);
}
#else
void fillFamilyCellsAvx2(const FamilyCells& f, int32_t first, int32_t count,
                         uint32_t* indices) noexcept {
  fillFamilyCells(f, first, count, indices);
}
#endif

}  // namespace tarnlow::search
