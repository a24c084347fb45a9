// Loads each build of the library given on the command line and scores one
// fixed corpus of random valid data sets with every one of them: the stored
// doubles must be the same bits. Prints the first mismatch in hex. The
// argument `plain` adds the plain evaluation of the defined order
// (fuzz/plain_reference), built with this program for the same target, and
// above 2^20 cells the accurate evaluation, which must hold within its bound.
//
// usage: reproducibility_driver NAME=path/to/libtarnlow.so ... [plain]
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
#include <random>
#include <string>
#include <vector>

#include "../bits_of.hpp"
#include "plain_reference.hpp"

namespace {

using Score = void (*)(const int32_t*, const int32_t*, const int32_t*, const int32_t*,
                       const double*, double*);

struct Build {
  std::string name;
  Score score;  // null: the plain evaluation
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
    if (arg == "plain") {
      builds.push_back({arg, nullptr});
      continue;
    }
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "usage: %s NAME=path/to/libtarnlow.so ... [plain]\n", argv[0]);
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
  if (builds.size() < 2) {
    std::fprintf(stderr, "need at least two builds to compare\n");
    return 2;
  }

  std::mt19937_64 rng(20261220);
  int64_t sparse = 0, totalCells = 0;
  for (int k = 0; k < kCases + kLargeCases; ++k) {
    const Case c = k < kCases ? makeCase(rng) : makeCase(rng, kMaxCells + 1, kMaxLargeCells);
    const auto numVars = static_cast<int32_t>(c.numLevels.size());
    // Above kMaxCells the library sums over the occupied cells: the plain
    // evaluation of the defined order is then replaced by the accurate one,
    // which the first build must meet within its bound.
    const bool definedOrder = c.cells <= kMaxCells;
    std::vector<double> scores;
    std::vector<std::size_t> compared;  // the builds whose bits must agree
    tarnlow::fuzz::AccurateScore accurate;
    bool checkAccurate = false;
    for (std::size_t b = 0; b < builds.size(); ++b) {
      double score = 0.0;
      if (builds[b].score != nullptr) {
        builds[b].score(c.data.data(), &c.numObs, &numVars, c.numLevels.data(), &c.alpha, &score);
      } else if (definedOrder) {
        score = tarnlow::fuzz::plainScore(c.data.data(), c.numObs, numVars, c.numLevels.data(),
                                          c.alpha, c.cells, false);
      } else {
        accurate = tarnlow::fuzz::accurateScore(c.data.data(), c.numObs, numVars,
                                                c.numLevels.data(), c.alpha, c.cells);
        checkAccurate = true;
        scores.push_back(accurate.score);
        continue;
      }
      scores.push_back(score);
      compared.push_back(b);
    }
    const std::size_t first = compared[0];
    if (checkAccurate && !(std::fabs(scores[first] - accurate.score) <= accurate.bound)) {
      std::printf("case %d (%s): %s stored %.17g, the accurate evaluation %.17g (bound %.3g)\n", k,
                  describe(c).c_str(), builds[first].name.c_str(), scores[first], accurate.score,
                  accurate.bound);
      return 1;
    }
    // A NaN in every build would compare equal and prove nothing.
    if (!std::isfinite(scores[first])) {
      std::printf("case %d (%s): %s stored %.17g, not a score\n", k, describe(c).c_str(),
                  builds[first].name.c_str(), scores[first]);
      return 1;
    }
    for (std::size_t b : compared) {
      if (bitsOf(scores[b]) != bitsOf(scores[first])) {
        std::printf("case %d (%s): %s stored 0x%016" PRIx64 " (%.17g), %s 0x%016" PRIx64
                    " (%.17g)\n",
                    k, describe(c).c_str(), builds[first].name.c_str(), bitsOf(scores[first]),
                    scores[first], builds[b].name.c_str(), bitsOf(scores[b]), scores[b]);
        return 1;
      }
    }
    sparse += c.cells > c.numObs;
    totalCells += c.cells;
  }
  std::printf("%zu builds x %d cases: every score bit-identical (%" PRId64
              " cases with more cells than observations, %" PRId64 " cells in all)\n",
              builds.size(), kCases + kLargeCases, sparse, totalCells);
  return 0;
}
