// Loads each build of the library given on the command line and scores one
// fixed corpus of random valid data sets with every one of them and with the
// plain evaluation built into this program (for the same target, with the
// library's floating-point rules): the stored doubles must be the same bits.
// Prints the first mismatch in hex.
// Above 2^20 cells and for large priors, where the score is summed over the
// occupied cells, the first build is held to the accurate evaluation within
// its bound instead, and to scores of at most 0.
//
// usage: reproducibility_driver NAME=path/to/libtarnlow.so ...
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../bits_of.hpp"
#include "reference.hpp"

namespace {

using Score = void (*)(const int32_t*, const int32_t*, const int32_t*, const int32_t*,
                       const double*, double*);

struct Build {
  std::string name;
  Score score;
};

// findLogMargLik of the library at `path`, or null with the reason.
Score loadScore(const std::string& path, std::string& why) {
#ifdef _WIN32
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) {
    why = "LoadLibrary error " + std::to_string(GetLastError());
    return nullptr;
  }
  // GetProcAddress returns a generic function pointer; cast through void(*)().
  auto* score = reinterpret_cast<Score>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "findLogMargLik")));
#else
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    why = dlerror();
    return nullptr;
  }
  auto* score = reinterpret_cast<Score>(dlsym(library, "findLogMargLik"));
#endif
  if (score == nullptr) why = "no findLogMargLik";
  return score;
}

constexpr int kCases = 1200;
constexpr int64_t kMaxCells = int64_t{1} << 20;
// Then tables above 2^20 cells, up to 2^26, which the score sums over their
// occupied cells.
constexpr int kLargeCases = 60;
constexpr int64_t kMaxLargeCells = int64_t{1} << 26;
constexpr int32_t kMaxObs = 100000;
// Then priors around and far above the large-prior threshold, 512 per
// joint cell.
constexpr int kLargePriorCases = 120;

struct Case {
  std::vector<int32_t> numLevels;
  int32_t numObs = 0;
  double alpha = 1.0;
  std::vector<int32_t> data;
  int64_t cells = 1;
};

// numVars 1 to 8 with mixed level counts, between minCells and maxCells cells;
// numObs from 0 to 1e5 and alpha from 1e-3 to 1e3, both log-uniform, so that
// tables are crowded (K below numObs) and nearly empty (K far above it).
Case makeCase(std::mt19937_64& rng, int64_t minCells = 1, int64_t maxCells = kMaxCells) {
  Case c;
  int numVars = 1 + static_cast<int>(rng() % 8);
  const uint32_t maxLevels[] = {2, 3, 5, 16, 100, 1024};
  do {
    // Enough variables that a large table can be drawn.
    if (minCells > 1) numVars = 4 + static_cast<int>(rng() % 5);
    c.numLevels.assign(static_cast<std::size_t>(numVars), 1);
    c.cells = 1;
    for (auto& l : c.numLevels) {
      l = 1 + static_cast<int32_t>(rng() % maxLevels[rng() % 6]);
      c.cells *= l;
    }
  } while (c.cells > maxCells || c.cells < minCells);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  c.numObs = rng() % 20 == 0 ? 0 : static_cast<int32_t>(std::pow(10.0, 5.0 * unit(rng)));
  if (c.numObs > kMaxObs) c.numObs = kMaxObs;
  c.alpha = std::pow(10.0, -3.0 + 6.0 * unit(rng));
  // Half the sets skew their codes towards 0, so that some cells are large.
  const bool skewed = rng() % 2 == 0;
  c.data.reserve(static_cast<std::size_t>(c.numObs) * c.numLevels.size());
  for (int32_t i = 0; i < c.numObs; ++i) {
    for (int32_t l : c.numLevels) {
      auto code = static_cast<uint32_t>(rng() % static_cast<uint32_t>(l));
      if (skewed) code = std::min(code, static_cast<uint32_t>(rng() % static_cast<uint32_t>(l)));
      c.data.push_back(static_cast<int32_t>(code));
    }
  }
  return c;
}

using tarnlow::bitsOf;

std::string describe(const Case& c) {
  std::string s = "numLevels";
  for (int32_t l : c.numLevels) {
    s += ' ';
    s += std::to_string(l);
  }
  char tail[96];
  std::snprintf(tail, sizeof tail, ", numObs %d, alpha %.17g", c.numObs, c.alpha);
  return s + tail;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Build> builds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "usage: %s NAME=path/to/libtarnlow.so ...\n", argv[0]);
      return 2;
    }
    const std::string path = arg.substr(eq + 1);
    std::string why;
    Score score = loadScore(path, why);
    if (score == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), why.c_str());
      return 2;
    }
    builds.push_back({arg.substr(0, eq), score});
  }
  if (builds.empty()) {
    std::fprintf(stderr, "need at least one build to compare\n");
    return 2;
  }

  std::mt19937_64 rng(20261220);
  int64_t sparse = 0, totalCells = 0, comparisons = 0, accurateChecks = 0;
  for (int k = 0; k < kCases + kLargeCases + kLargePriorCases; ++k) {
    Case c = k < kCases ? makeCase(rng) : makeCase(rng, kMaxCells + 1, kMaxLargeCells);
    if (k >= kCases + kLargeCases) {
      // Half of them from 2^8 to 2^20 per cell, on both sides of the
      // threshold, the others up to the largest alpha.
      const double unit = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
      const double perCell =
          k % 2 == 0 ? std::exp2(8.0 + 12.0 * unit) : std::pow(10.0, 3.0 + 305.5 * unit);
      c.alpha =
          std::min(perCell * static_cast<double>(c.cells), std::numeric_limits<double>::max());
    }
    const auto numVars = static_cast<int32_t>(c.numLevels.size());
    std::vector<double> scores;
    for (const Build& build : builds) {
      double score = 0.0;
      build.score(c.data.data(), &c.numObs, &numVars, c.numLevels.data(), &c.alpha, &score);
      scores.push_back(score);
    }
    // A NaN in every build would compare equal and prove nothing.
    if (!std::isfinite(scores[0])) {
      std::printf("case %d (%s): %s stored %.17g, not a score\n", k, describe(c).c_str(),
                  builds[0].name.c_str(), scores[0]);
      return 1;
    }
    if (tarnlow::reference::usesDefinedOrder(c.alpha, c.cells)) {
      // The defined order: the plain evaluation's bits.
      const double plain = tarnlow::reference::denseScore(c.data.data(), c.numObs, numVars,
                                                          c.numLevels.data(), c.alpha);
      ++comparisons;
      if (bitsOf(plain) != bitsOf(scores[0])) {
        std::printf("case %d (%s): %s stored 0x%016" PRIx64
                    " (%.17g), the plain evaluation 0x%016" PRIx64 " (%.17g)\n",
                    k, describe(c).c_str(), builds[0].name.c_str(), bitsOf(scores[0]), scores[0],
                    bitsOf(plain), plain);
        return 1;
      }
    } else {
      // Summed over the occupied cells: the accurate evaluation, within its
      // bound (for large priors the large-prior evaluation's), and a
      // log-probability.
      const tarnlow::reference::AccurateScore accurate = tarnlow::reference::occupiedScore(
          c.data.data(), c.numObs, numVars, c.numLevels.data(), c.alpha);
      ++accurateChecks;
      if (!(std::fabs(scores[0] - accurate.score) <= accurate.bound) || scores[0] > 0.0) {
        std::printf("case %d (%s): %s stored %.17g, the accurate evaluation %.17g (bound %.3g)\n",
                    k, describe(c).c_str(), builds[0].name.c_str(), scores[0], accurate.score,
                    accurate.bound);
        return 1;
      }
    }
    for (std::size_t b = 1; b < builds.size(); ++b) {
      ++comparisons;
      if (bitsOf(scores[b]) != bitsOf(scores[0])) {
        std::printf("case %d (%s): %s stored 0x%016" PRIx64 " (%.17g), %s 0x%016" PRIx64
                    " (%.17g)\n",
                    k, describe(c).c_str(), builds[0].name.c_str(), bitsOf(scores[0]), scores[0],
                    builds[b].name.c_str(), bitsOf(scores[b]), scores[b]);
        return 1;
      }
    }
    sparse += c.cells > c.numObs;
    totalCells += c.cells;
  }
  std::printf(
      "%zu builds x %d cases: every score bit-identical across builds and with the plain "
      "evaluation in the defined order, within the accurate bound elsewhere; %" PRId64
      " bit comparisons, %" PRId64 " accuracy checks (%" PRId64
      " cases with more cells than observations, %" PRId64 " cells in all)\n",
      builds.size(), kCases + kLargeCases + kLargePriorCases, comparisons, accurateChecks, sparse,
      totalCells);
  return 0;
}
