// Times the score on the families a structure search asks for: 1 to 5
// variables of 2 to 4 levels over 10^3 to 10^6 rows, 3 of 8 levels over
// 10^3 to 10^5 rows, and the sweep's dense shapes of 2 to 12 variables over
// 10^5 rows. Each shape is scored through
// findLogMargLik (observation-major int32 codes), through the column entry
// on 1-byte 0-based columns (pandas' codes) and on 4-byte 1-based ones (R's
// factors), by the plain evaluation (the dense reference evaluation,
// tests/reference/dense_score.cpp) and by the floor (floor.hpp); and the
// other local scores (BIC, K2, BDs) from the 1-byte columns, whose cost per
// family is BDeu's goal. Every case first checks that findLogMargLik stores
// the plain evaluation's bits, that both column layouts store
// findLogMargLik's, and that each local score stores the same bits on its
// dense and its sparse path.
//
// Extra flag, before the benchmark library's own:
//   --check-only  check every case, print one line per case, time nothing
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "floor.hpp"
#include "reference.hpp"
#include "score/columns.hpp"
#include "score/local_scores.hpp"
#include "tarnlow.h"

namespace tarnlow::bench {
namespace {

struct Shape {
  int32_t numObs;
  int32_t numVars;
  int32_t levels;
};

std::vector<Shape> allShapes() {
  std::vector<Shape> shapes;
  for (int32_t numObs : {1000, 20000, 100000, 1000000})
    for (int32_t numVars = 1; numVars <= 5; ++numVars)
      for (int32_t levels = 2; levels <= 4; ++levels) shapes.push_back({numObs, numVars, levels});
  // Three variables of eight levels: 512 cells, past the small-table
  // kernels, counted by increments.
  for (int32_t numObs : {1000, 20000, 100000}) shapes.push_back({numObs, 3, 8});
  // The sweep's dense shapes that the search shapes leave out.
  for (int32_t levels : {2, 3})
    for (int32_t numVars = 6; numVars <= 12; ++numVars) shapes.push_back({100000, numVars, levels});
  return shapes;
}

const std::vector<Shape> kShapes = allShapes();
constexpr uint64_t kSeed = 20261221;
constexpr double kAlpha = 1.0;

struct Case {
  std::vector<int32_t> rows;  // observation-major, 0-based
  std::vector<int32_t> numLevels;
  std::vector<std::vector<int8_t>> bytes;   // per column, 0-based
  std::vector<std::vector<int32_t>> longs;  // per column, 1-based
  std::vector<score::CodeColumn> byteColumns, longColumns;
  FloorWork floorWork;
  std::string error;  // empty when the checks passed
  bool checked = false;
};

std::vector<Case> cases(kShapes.size());

std::string caseName(const Shape& shape) {
  char name[64];
  std::snprintf(name, sizeof name, "n%d_v%d_r%d", shape.numObs, shape.numVars, shape.levels);
  return name;
}

double callLibrary(const Case& c, const Shape& shape) {
  double score = 0.0;
  findLogMargLik(c.rows.data(), &shape.numObs, &shape.numVars, c.numLevels.data(), &kAlpha, &score);
  return score;
}

double callBaseline(const Case& c, const Shape& shape) {
  return reference::denseScore(c.rows.data(), shape.numObs, shape.numVars, c.numLevels.data(),
                               kAlpha);
}

double callColumns(const std::vector<score::CodeColumn>& columns, const Shape& shape) {
  return score::logMargLikColumns(columns.data(), shape.numVars, shape.numObs, kAlpha).score;
}

constexpr double kDefaultK = std::numeric_limits<double>::quiet_NaN();
const score::ScoreSpec kLocalSpecs[] = {{score::ScoreType::kBic, kAlpha, kDefaultK},
                                        {score::ScoreType::kK2, kAlpha, kDefaultK},
                                        {score::ScoreType::kBds, kAlpha, kDefaultK}};

double callLocal(const std::vector<score::CodeColumn>& columns, const Shape& shape,
                 score::ScoreSpec spec, score::Path path = score::Path::kChosen) {
  return score::localScoreColumns(columns.data(), shape.numVars, shape.numObs, spec, path).score;
}

uint64_t bitsOf(double x) {
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Uniformly random codes, in both layouts; then the checks.
Case& prepared(std::size_t index) {
  Case& c = cases[index];
  if (c.checked) return c;
  c.checked = true;
  const Shape& shape = kShapes[index];
  const auto numVars = std::size_t(shape.numVars), numObs = std::size_t(shape.numObs);
  std::mt19937_64 random(kSeed + index);
  c.numLevels.assign(numVars, shape.levels);
  c.rows.resize(numObs * numVars);
  c.bytes.assign(numVars, std::vector<int8_t>(numObs));
  c.longs.assign(numVars, std::vector<int32_t>(numObs));
  for (std::size_t row = 0; row < numObs; ++row) {
    for (std::size_t v = 0; v < numVars; ++v) {
      const auto code = static_cast<int32_t>(random() % uint64_t(shape.levels));
      c.rows[row * numVars + v] = code;
      c.bytes[v][row] = static_cast<int8_t>(code);
      c.longs[v][row] = code + 1;
    }
  }
  for (std::size_t v = 0; v < numVars; ++v) {
    c.byteColumns.push_back({c.bytes[v].data(), 1, 0, shape.levels});
    c.longColumns.push_back({c.longs[v].data(), 4, 1, shape.levels});
  }

  const double library = callLibrary(c, shape), baseline = callBaseline(c, shape);
  char text[200] = "";
  if (bitsOf(library) != bitsOf(baseline))
    std::snprintf(text, sizeof text, "findLogMargLik %.17g, plain evaluation %.17g", library,
                  baseline);
  else if (bitsOf(callColumns(c.byteColumns, shape)) != bitsOf(library))
    std::snprintf(text, sizeof text, "1-byte columns %.17g, findLogMargLik %.17g",
                  callColumns(c.byteColumns, shape), library);
  else if (bitsOf(callColumns(c.longColumns, shape)) != bitsOf(library))
    std::snprintf(text, sizeof text, "4-byte columns %.17g, findLogMargLik %.17g",
                  callColumns(c.longColumns, shape), library);
  for (const score::ScoreSpec& spec : kLocalSpecs) {
    const double dense = callLocal(c.byteColumns, shape, spec, score::Path::kDense);
    const double sparse = callLocal(c.byteColumns, shape, spec, score::Path::kSparse);
    if (text[0] == '\0' && (bitsOf(dense) != bitsOf(sparse) || dense != dense))
      std::snprintf(text, sizeof text, "local score %d: dense %.17g, sparse %.17g",
                    static_cast<int>(spec.type), dense, sparse);
  }
  c.error = text;
  return c;
}

enum class Variant { kFloor, kPlain, kLibrary, kBytes, kLongs, kBic, kK2, kBds };

void timed(benchmark::State& state, std::size_t index, Variant variant) {
  const Shape& shape = kShapes[index];
  Case& c = prepared(index);
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  const double cells = [&] {
    double k = 1.0;
    for (int32_t level : c.numLevels) k *= level;
    return k;
  }();
  switch (variant) {
    case Variant::kFloor:
      if (c.floorWork.jointCounts.empty())
        c.floorWork = floorWorkOf(c.rows.data(), shape.numObs, shape.numVars, c.numLevels.data());
      for (auto _ : state) {
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(sumCodes(c.rows.data(), c.rows.size()));
        benchmark::DoNotOptimize(
            floorTerms(c.floorWork, kAlpha / cells, kAlpha / (cells / shape.levels)));
      }
      break;
    case Variant::kPlain:
      for (auto _ : state) benchmark::DoNotOptimize(callBaseline(c, shape));
      break;
    case Variant::kLibrary:
      for (auto _ : state) benchmark::DoNotOptimize(callLibrary(c, shape));
      break;
    case Variant::kBytes:
      for (auto _ : state) benchmark::DoNotOptimize(callColumns(c.byteColumns, shape));
      break;
    case Variant::kLongs:
      for (auto _ : state) benchmark::DoNotOptimize(callColumns(c.longColumns, shape));
      break;
    case Variant::kBic:
    case Variant::kK2:
    case Variant::kBds: {
      const score::ScoreSpec spec =
          kLocalSpecs[static_cast<int>(variant) - static_cast<int>(Variant::kBic)];
      for (auto _ : state) benchmark::DoNotOptimize(callLocal(c.byteColumns, shape, spec));
      break;
    }
  }
}

void registerAll() {
  const std::pair<const char*, Variant> variants[] = {{"floor", Variant::kFloor},
                                                      {"plain", Variant::kPlain},
                                                      {"findLogMargLik", Variant::kLibrary},
                                                      {"columns_int8", Variant::kBytes},
                                                      {"columns_int32", Variant::kLongs},
                                                      {"bic_int8", Variant::kBic},
                                                      {"k2_int8", Variant::kK2},
                                                      {"bds_int8", Variant::kBds}};
  for (std::size_t index = 0; index < kShapes.size(); ++index)
    for (const auto& [name, variant] : variants)
      benchmark::RegisterBenchmark((std::string(name) + "/" + caseName(kShapes[index])).c_str(),
                                   timed, index, variant)
          ->UseRealTime()
          ->Unit(benchmark::kNanosecond);
}

int checkOnly() {
  int failures = 0;
  for (std::size_t index = 0; index < kShapes.size(); ++index) {
    const Case& c = prepared(index);
    failures += c.error.empty() ? 0 : 1;
    std::printf("%s %-20s%s%s\n", c.error.empty() ? "ok  " : "FAIL",
                caseName(kShapes[index]).c_str(), c.error.empty() ? "" : ": ", c.error.c_str());
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tarnlow::bench

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--check-only") == 0) return tarnlow::bench::checkOnly();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::AddCustomContext("time", "real time per call");
  tarnlow::bench::registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
