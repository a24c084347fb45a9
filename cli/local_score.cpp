// --score NAME: the name resolved to the library's score type, --k checked,
// and the family's joint table counted by the loaded library's tabulate and
// scored by the local-score code.
#include "local_score.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "messages.hpp"
#include "score/local_scores.hpp"

namespace tarnlow::cli {

namespace {

using score::ScoreType;

struct Named {
  const char* name;
  ScoreType type;
};
// bnlearn's names; "bdj" is Jeffreys' prior in full (1/2 per cell, r / 2 per
// configuration, a root's too).
constexpr Named kScores[] = {{"bds", ScoreType::kBds},
                             {"bdj", ScoreType::kBdj},
                             {"k2", ScoreType::kK2},
                             {"loglik", ScoreType::kLogLik},
                             {"aic", ScoreType::kAic},
                             {"bic", ScoreType::kBic},
                             // BDeu summed accurately: the bits --parent-sets stores.
                             {"bde-accurate", ScoreType::kBdeAccurate}};

constexpr const char* kNames = "bde (or bdeu), bds, bdj, k2, loglik, aic, bic, bde-accurate";

ScoreType typeOf(const std::string& name) {
  for (const Named& s : kScores)
    if (name == s.name) return s.type;
  fail(exitInput, "--score: " + quotedText(name) + " is not a score; the scores are " + kNames +
                      " (see --help)");
}

double penaltyOf(const std::string& text) {
  const std::string bad = "--k: " + quotedText(text) + " is not a finite non-negative number";
  if (text.empty() || std::strchr(" \t\n\v\f\r", text[0]) != nullptr) fail(exitInput, bad);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value) || !(value >= 0.0)) fail(exitInput, bad);
  return value;
}

}  // namespace

bool isBdeu(const std::string& name) {
  if (name == "bde" || name == "bdeu") return true;
  (void)typeOf(name);
  return false;
}

score::ScoreSpec scoreSpecOf(const std::string& name, double alpha,
                             const std::optional<std::string>& k) {
  const ScoreType type = isBdeu(name) ? ScoreType::kBde : typeOf(name);
  if (k && type != ScoreType::kAic && type != ScoreType::kBic)
    fail(exitInput, "--k is the penalty of --score aic or bic, not " + name + " (see --help)");
  return {type, alpha, k ? penaltyOf(*k) : std::numeric_limits<double>::quiet_NaN()};
}

double localScore(const Library& library, const Family& family, const std::string& name,
                  double alpha, const std::optional<std::string>& k, const std::string& dataName) {
  const score::ScoreSpec spec = scoreSpecOf(name, alpha, k);
  const int32_t numVars = family.numVars();
  const int32_t cells = family.jointCells();
  // Zero-filled by calloc: pages that no count touches cost no memory.
  struct Counts {
    int32_t* cells;
    ~Counts() { std::free(cells); }
  } counts{static_cast<int32_t*>(std::calloc(static_cast<size_t>(cells), sizeof(int32_t)))};
  if (counts.cells == nullptr) throw std::bad_alloc();
  library.tabulate(family.data.get(), family.numObs, numVars, family.numLevels.data(),
                   counts.cells);
  int64_t total = 0;
  for (int32_t cell = 0; cell < cells; ++cell) total += counts.cells[cell];
  if (total != family.numObs)
    fail(exitLibrary, dataName + ": the library's table does not add up to the number of rows");
  // The counts are non-negative: the unsigned view of the same cells.
  const double value = score::localScoreOfCounts(
      reinterpret_cast<const uint32_t*>(counts.cells), family.numObs, static_cast<uint32_t>(cells),
      static_cast<uint32_t>(family.numLevels.back()), spec);
  if (!std::isfinite(value)) {
    fail(exitLibrary, dataName + ": the " + name + " score is not finite (alpha " +
                          roundTrip(alpha) + ", " + plural(cells, "cell") + ")");
  }
  return value;
}

}  // namespace tarnlow::cli
