// Times findLogMargLik against the plain evaluation (the baseline) and the
// floor of any evaluation (one streaming read of the codes, one log-gamma
// per distinct count and one addition per cell), over a grid of shapes and a
// sweep of numVars 1 ... 16. Every case first checks the library's stored
// value (the baseline's bits up to 2^20 cells, above them an
// extended-precision evaluation over the occupied cells within the library's
// stated bound), and meters the scratch heap of one call of each.
//
// Extra flags, before the benchmark library's own:
//   --check-only     check every case, print one line per case, time nothing
//   --huge-baseline  also run the baseline on the cases above 2^24 cells
//                    (gigabytes of tables), once; without it the baseline
//                    time there is estimated from the 2^24 case scaled by K
#include <benchmark/benchmark.h>
#include <gnu/libc-version.h>  // the maths library's version: log-gamma bits depend on it

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <math.h>  // lgamma_r

#include "floor.hpp"
#include "heap_meter.hpp"
#include "reference.hpp"
#include "tarnlow.h"

#ifndef TARNLOW_BENCH_COMPILER
#define TARNLOW_BENCH_COMPILER __VERSION__
#endif
#ifndef TARNLOW_BENCH_FLAGS
#define TARNLOW_BENCH_FLAGS "unknown"
#endif

namespace tarnlow::bench {
namespace {

// numObs observations of numVars variables of `levels` levels each, or in a
// mixed shape of 2, 3, 4, ... levels: variable v has v + 2, so that
// `levels`, the last variable's level count, is numVars + 1.
struct Shape {
  int32_t numObs;
  int32_t numVars;
  int32_t levels;
  bool mixed = false;
};

int32_t levelsOf(const Shape& shape, int32_t v) { return shape.mixed ? v + 2 : shape.levels; }

// The grid: shapes of every regime, from a tiny call to 2^30 cells.
constexpr Shape kGrid[] = {
    {10, 2, 2},    {10000, 3, 3}, {100000, 4, 3}, {1000000, 3, 2}, {1000, 10, 3},  // K = 59049
    {1000, 20, 2},                                                                 // K = 2^20
    {100, 24, 2},                                                                  // K = 2^24
    {1000, 30, 2},                                                                 // K = 2^30
};

// The sweep: numVars 1 ... 16 at 10^5 observations with 2 and with 3 levels,
// and mixed level counts while K stays at most 16 * numObs.
constexpr int32_t kSweepObs = 100000;
constexpr int kSweepVars = 16;
constexpr int kMixedVars = 8;  // 9! / 1 = 362880 cells; 10 variables would be 3628800

// Each shape once: the sweep's 10^5 x 4, r = 3 is the grid's.
std::vector<Shape> allShapes() {
  std::vector<Shape> shapes(std::begin(kGrid), std::end(kGrid));
  const auto add = [&](Shape shape) {
    for (const Shape& s : shapes)
      if (s.numObs == shape.numObs && s.numVars == shape.numVars && s.levels == shape.levels &&
          s.mixed == shape.mixed)
        return;
    shapes.push_back(shape);
  };
  for (int32_t levels : {2, 3})
    for (int32_t vars = 1; vars <= kSweepVars; ++vars) add({kSweepObs, vars, levels});
  for (int32_t vars = 1; vars <= kMixedVars; ++vars) add({kSweepObs, vars, vars + 1, true});
  return shapes;
}

const std::vector<Shape> kShapes = allShapes();
const int kNumShapes = static_cast<int>(kShapes.size());

// Above this many cells the baseline's tables take gigabytes.
constexpr int64_t kHugeCells = int64_t{1} << 24;
constexpr uint64_t kSeed = 20261220;
constexpr double kAlpha = 1.0;

bool hugeBaseline = false;
bool anyFailure = false;

int64_t cellsOf(const Shape& shape) {
  int64_t cells = 1;
  for (int32_t v = 0; v < shape.numVars; ++v) cells *= levelsOf(shape, v);
  return cells;
}

bool baselineIsRun(const Shape& shape) { return hugeBaseline || cellsOf(shape) <= kHugeCells; }

std::string caseName(const Shape& shape) {
  char name[64];
  if (shape.mixed)
    std::snprintf(name, sizeof name, "n%d_v%d_mixed", shape.numObs, shape.numVars);
  else
    std::snprintf(name, sizeof name, "n%d_v%d_r%d", shape.numObs, shape.numVars, shape.levels);
  return name;
}

// Time per call of each run, as measured around the timed loop. The first
// repetition first runs shorter trials to find the iteration count that the
// reported runs all use, so only runs of the largest count are kept.
class Runs {
 public:
  void add(int64_t iterations, double nsPerCall) {
    if (iterations < iterations_) return;
    if (iterations > iterations_) ns_.clear();
    iterations_ = iterations;
    ns_.push_back(nsPerCall);
  }
  bool empty() const { return ns_.empty(); }
  double median() const {
    std::vector<double> sorted = ns_;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
  }

 private:
  int64_t iterations_ = 0;
  std::vector<double> ns_;
};

struct Case {
  std::vector<int32_t> codes;
  std::vector<int32_t> numLevels;
  FloorWork floorWork;
  bool checked = false;
  std::string error;  // empty when the check passed
  HeapUse libraryHeap;
  HeapUse baselineHeap;
  Runs floorRuns;
  Runs baselineRuns;
};

std::vector<Case> cases(kShapes.size());

Case& prepared(int index) {
  Case& c = cases[index];
  if (c.codes.empty()) {
    const Shape& shape = kShapes[index];
    std::mt19937_64 random(kSeed + static_cast<uint64_t>(index));
    c.numLevels.resize(std::size_t(shape.numVars));
    for (int32_t v = 0; v < shape.numVars; ++v) c.numLevels[std::size_t(v)] = levelsOf(shape, v);
    c.codes.resize(std::size_t(shape.numObs) * std::size_t(shape.numVars));
    for (std::size_t k = 0; k < c.codes.size(); ++k) {
      const auto levels = static_cast<uint64_t>(c.numLevels[k % std::size_t(shape.numVars)]);
      c.codes[k] = static_cast<int32_t>(random() % levels);
    }
  }
  return c;
}

double callLibrary(const Case& c, const Shape& shape) {
  double score = 0.0;
  findLogMargLik(c.codes.data(), &shape.numObs, &shape.numVars, c.numLevels.data(), &kAlpha,
                 &score);
  return score;
}

double callBaseline(const Case& c, const Shape& shape) {
  return reference::denseScore(c.codes.data(), shape.numObs, shape.numVars, c.numLevels.data(),
                               kAlpha);
}

std::string bitsOf(double x) {
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (0x%016llx)", x, static_cast<unsigned long long>(bits));
  return text;
}

using reference::kDefinedOrderCells;

// Above kDefinedOrderCells: whether the library's value lies within the
// stated bound of the accurate evaluation over the occupied cells.
std::string accuracyError(const Case& c, const Shape& shape, double library) {
  const reference::AccurateScore accurate = reference::accurateScore(
      c.codes.data(), shape.numObs, shape.numVars, c.numLevels.data(), kAlpha);
  if (std::fabs(library - accurate.score) <= accurate.bound) return "";
  char text[160];
  std::snprintf(text, sizeof text, "library %.17g is %.3g from the accurate %.17g, bound %.3g",
                library, std::fabs(library - accurate.score), accurate.score, accurate.bound);
  return text;
}

// One metered call of the library and, where it runs, of the baseline; the
// stored doubles must match bit for bit up to kDefinedOrderCells and keep
// the accuracy bound above.
Case& checked(int index) {
  Case& c = prepared(index);
  if (c.checked) return c;
  c.checked = true;
  const Shape& shape = kShapes[index];
  double library = 0.0;
  c.libraryHeap = meterHeap([&] { library = callLibrary(c, shape); });
  if (!std::isfinite(library)) c.error = "library stored " + bitsOf(library);
  if (c.libraryHeap.liveBytes != 0) c.error = "library kept heap blocks after the call";
  if (baselineIsRun(shape)) {
    double baseline = 0.0;
    c.baselineHeap = meterHeap([&] { baseline = callBaseline(c, shape); });
    if (c.error.empty() && cellsOf(shape) <= kDefinedOrderCells &&
        std::memcmp(&library, &baseline, sizeof library) != 0)
      c.error = "library " + bitsOf(library) + " differs from baseline " + bitsOf(baseline);
    // The baseline holds exactly its two tables at its peak: a calibration
    // of the meter that the library's figures rely on.
    const auto cells = static_cast<std::size_t>(cellsOf(shape));
    const std::size_t tableBytes = 4 * (cells + cells / std::size_t(shape.levels));
    if (c.error.empty() && heapMeterAvailable() &&
        (!c.baselineHeap.complete || c.baselineHeap.peakBytes != tableBytes))
      c.error = "heap meter saw " + std::to_string(c.baselineHeap.peakBytes) +
                " bytes at the baseline's peak, not its tables' " + std::to_string(tableBytes);
  }
  if (c.error.empty() && cellsOf(shape) > kDefinedOrderCells)
    c.error = accuracyError(c, shape, library);
  if (!c.error.empty()) anyFailure = true;
  return c;
}

// Runs the timed loop and returns the time per call in nanoseconds.
template <typename Body>
double timeLoop(benchmark::State& state, Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return state.iterations() > 0 ? elapsed.count() / static_cast<double>(state.iterations()) : 0.0;
}

void setScratch(benchmark::State& state, const HeapUse& heap) {
  if (!heapMeterAvailable() || !heap.complete) return;
  state.counters["scratchBytes"] =
      benchmark::Counter(static_cast<double>(heap.peakBytes), benchmark::Counter::kDefaults,
                         benchmark::Counter::kIs1024);
}

void floorBench(benchmark::State& state, int index) {
  Case& c = prepared(index);
  const Shape& shape = kShapes[index];
  if (c.floorWork.jointCounts.empty())
    c.floorWork = floorWorkOf(c.codes.data(), shape.numObs, shape.numVars, c.numLevels.data());
  const double cells = static_cast<double>(cellsOf(shape));
  const double jointPrior = kAlpha / cells;
  const double marginalPrior = kAlpha / (cells / c.numLevels.back());
  const double ns = timeLoop(state, [&] {
    benchmark::ClobberMemory();
    benchmark::DoNotOptimize(sumCodes(c.codes.data(), c.codes.size()));
    benchmark::DoNotOptimize(floorTerms(c.floorWork, jointPrior, marginalPrior));
  });
  c.floorRuns.add(state.iterations(), ns);
}

void baselineBench(benchmark::State& state, int index) {
  const Shape& shape = kShapes[index];
  Case& c = checked(index);
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  const double ns = timeLoop(state, [&] { benchmark::DoNotOptimize(callBaseline(c, shape)); });
  c.baselineRuns.add(state.iterations(), ns);
  setScratch(state, c.baselineHeap);
}

// The baseline's median time per call for this case, or for a case whose
// baseline did not run, the 2^24-cell case's scaled by K.
double baselineNsFor(int index, bool& estimated) {
  estimated = false;
  if (!cases[index].baselineRuns.empty()) return cases[index].baselineRuns.median();
  if (baselineIsRun(kShapes[index])) return 0.0;
  for (int k = 0; k < kNumShapes; ++k) {
    if (cellsOf(kShapes[k]) == kHugeCells && !cases[k].baselineRuns.empty()) {
      estimated = true;
      return cases[k].baselineRuns.median() * static_cast<double>(cellsOf(kShapes[index])) /
             static_cast<double>(kHugeCells);
    }
  }
  return 0.0;
}

void libraryBench(benchmark::State& state, int index) {
  const Shape& shape = kShapes[index];
  Case& c = checked(index);
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  const double ns = timeLoop(state, [&] { benchmark::DoNotOptimize(callLibrary(c, shape)); });
  setScratch(state, c.libraryHeap);
  // Per repetition against the other two's medians: with an odd number of
  // repetitions the median of these ratios is the ratio of the medians.
  bool estimated = false;
  const double baselineNs = baselineNsFor(index, estimated);
  if (baselineNs > 0.0 && ns > 0.0) {
    state.counters["speedup"] = baselineNs / ns;
    if (estimated) state.counters["speedupEstimated"] = 1;
  }
  if (!c.floorRuns.empty()) state.counters["floorRatio"] = ns / c.floorRuns.median();
  state.counters["bitsChecked"] = cellsOf(shape) <= kDefinedOrderCells ? 1 : 0;
}

void registerAll() {
  for (int index = 0; index < kNumShapes; ++index) {
    const Shape& shape = kShapes[index];
    const std::string name = caseName(shape);
    // The floor and the baseline first: the library's ratios use their times.
    benchmark::RegisterBenchmark(("floor/" + name).c_str(), floorBench, index)
        ->UseRealTime()
        ->Unit(benchmark::kNanosecond);
    if (baselineIsRun(shape)) {
      auto* baseline =
          benchmark::RegisterBenchmark(("baseline/" + name).c_str(), baselineBench, index);
      baseline->UseRealTime()->Unit(benchmark::kNanosecond);
      // Tens of seconds and gigabytes a call: once.
      if (cellsOf(shape) > kHugeCells) baseline->Iterations(1)->Repetitions(1);
    }
    benchmark::RegisterBenchmark(("library/" + name).c_str(), libraryBench, index)
        ->UseRealTime()
        ->Unit(benchmark::kNanosecond);
  }
}

int checkOnly() {
  for (int index = 0; index < kNumShapes; ++index) {
    const Shape& shape = kShapes[index];
    const std::string name = caseName(shape);
    const Case& c = checked(index);
    char scratch[96] = "scratch not metered";
    if (heapMeterAvailable())
      std::snprintf(scratch, sizeof scratch, "scratch bytes: library %zu, baseline %zu",
                    c.libraryHeap.peakBytes, c.baselineHeap.peakBytes);
    std::printf("%s %-20s K = %-10lld %s%s%s\n", c.error.empty() ? "ok  " : "FAIL", name.c_str(),
                static_cast<long long>(cellsOf(shape)), scratch, c.error.empty() ? "" : ": ",
                c.error.c_str());
  }
  return anyFailure ? 1 : 0;
}

}  // namespace
}  // namespace tarnlow::bench

int main(int argc, char** argv) {
  using namespace tarnlow::bench;
  bool onlyCheck = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check-only") == 0) {
      onlyCheck = true;
    } else if (std::strcmp(argv[i], "--huge-baseline") == 0) {
      hugeBaseline = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (onlyCheck) return checkOnly();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::AddCustomContext("compiler", TARNLOW_BENCH_COMPILER);
  benchmark::AddCustomContext("libc", gnu_get_libc_version());
  benchmark::AddCustomContext("flags", TARNLOW_BENCH_FLAGS);
  benchmark::AddCustomContext("time", "real time per call");
  benchmark::AddCustomContext("hugeBaseline",
                              hugeBaseline ? "run once" : "estimated from K = 2^24 scaled by K");
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return anyFailure ? 1 : 0;
}
