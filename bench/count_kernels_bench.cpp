// The small-table counting kernels alone, on one chunk of uniform random cell
// indices: AVX2's compares, AVX-512's bit planes and the increments into four
// interleaved copies that the score uses for larger tables.
//
//   build-bench/bench/tarnlow_count_bench --benchmark_filter=/1000/
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tables/cell_index.hpp"
#include "tables/small_counts.hpp"

namespace {

using tarnlow::tables::SmallCountKernel;

// The score's increments: one per index, consecutive indices in four copies.
void countByIncrements(const uint32_t* indices, int32_t count, uint32_t cells,
                       uint32_t* counts) noexcept {
  std::vector<uint32_t> copies(std::size_t{cells} * 4);
  int32_t k = 0;
  for (; count - k >= 4; k += 4)
    for (int32_t copy = 0; copy < 4; ++copy)
      ++copies[std::size_t{cells} * static_cast<std::size_t>(copy) + indices[k + copy]];
  for (; k < count; ++k) ++copies[indices[k]];
  for (uint32_t c = 0; c < cells; ++c)
    counts[c] += copies[c] + copies[cells + c] + copies[2 * cells + c] + copies[3 * cells + c];
}

void count(benchmark::State& state, SmallCountKernel kernel, bool available) {
  if (!available) {
    state.SkipWithError("this processor lacks the kernel's instructions");
    return;
  }
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cells = static_cast<uint32_t>(state.range(1));
  std::mt19937 rng(1);
  std::vector<uint32_t> indices(static_cast<std::size_t>(rows));
  for (uint32_t& index : indices) index = static_cast<uint32_t>(rng() % cells);
  std::vector<uint32_t> counts(cells);
  // The score hands the kernels chunks of 1024 indices.
  for (auto _ : state) {
    for (int32_t first = 0; first < rows; first += 1024)
      kernel(indices.data() + first, rows - first < 1024 ? rows - first : 1024, cells,
             counts.data());
    benchmark::DoNotOptimize(counts.data());
    benchmark::ClobberMemory();
  }
}

void shapes(benchmark::internal::Benchmark* b, int64_t mostCells) {
  for (int64_t rows : {1000, 20000})
    for (int64_t cells : {2, 9, 16, 32, 64, 128})
      if (cells <= mostCells) b->Args({rows, cells});
}

}  // namespace

BENCHMARK_CAPTURE(count, compares_avx2, tarnlow::tables::countSmallTableAvx2,
                  tarnlow::tables::haveAvx2())
    ->Apply([](benchmark::internal::Benchmark* b) {
      shapes(b, tarnlow::tables::kCompareCellsAvx2);
    });
BENCHMARK_CAPTURE(count, bit_planes_avx512, tarnlow::tables::countByBitPlanesAvx512,
                  tarnlow::tables::haveAvx512BitPlanes())
    ->Apply([](benchmark::internal::Benchmark* b) { shapes(b, tarnlow::tables::kBitPlaneCells); });
BENCHMARK_CAPTURE(count, increments, countByIncrements, true)
    ->Apply([](benchmark::internal::Benchmark* b) { shapes(b, tarnlow::tables::kBitPlaneCells); });

BENCHMARK_MAIN();
