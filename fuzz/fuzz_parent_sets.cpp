// The parent-set search against brute force: a data set of up to six
// columns of up to 4 levels (one, now and then, of 257, which has neither
// row bitmaps nor byte codes), a size limit, a prior, a kernel set and a
// forced way of counting, all carved from the fuzz bytes. Every subset of
// each child's candidates is scored by the column entry's accurate BDeu
// (the cache's default evaluation) and kept by the subset rule
// (brute_force_sets.cpp); the search must keep the same sets in the same
// order with the same bits, and account for every family as scored or
// skipped. Its programs link the library's objects and the search's, which
// the shared library does not export.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include "brute_force_sets.hpp"
#include "fuzz_input.hpp"
#include "parents/parent_sets.hpp"
#include "parents/strategies.hpp"
#include "score/local_scores.hpp"
#include "tarnlow.h"

using namespace tarnlow::fuzz;
using tarnlow::parents::Status;
using tarnlow::parents::Strategy;

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

void fuzzOne(FuzzInput in) {
  const int32_t numVars = 1 + in.byte() % 6;
  const int32_t maxParents = in.byte() % numVars;
  const int32_t numObs = in.byte() % 130;
  static constexpr double kAlphas[] = {1.0, 0.01, 3.5, 100.0, 1e6, 1e-6, 0.5, 20.0};
  const double alpha = kAlphas[in.byte() % 8];
  static constexpr tarnlow::parents::Counting kSets[] = {
      tarnlow::parents::Counting::kFastest, tarnlow::parents::Counting::kPortableBitmaps,
      tarnlow::parents::Counting::kRowsOnly};
  const tarnlow::parents::Counting counting = kSets[in.byte() % 3];
  const auto forced = static_cast<Strategy>(int32_t(in.byte() % 6) - 1);
  std::vector<int32_t> levels(static_cast<std::size_t>(numVars));
  // Tables of at most 4096 cells, as the everyday targets' (the search
  // counts and sums every cell of a table up to 2^16 cells, however few the
  // rows): at most one wide column, and only for families of three.
  bool wide = false;
  for (int32_t& l : levels) {
    l = !wide && maxParents <= 2 && in.oneIn(16) ? 257 : 1 + in.byte() % 4;
    wide = wide || l == 257;
  }
  // Codes, with rows repeated now and then so that some configurations hold
  // many observations.
  std::vector<std::vector<int32_t>> columns(static_cast<std::size_t>(numVars),
                                            std::vector<int32_t>(static_cast<std::size_t>(numObs)));
  for (int32_t i = 0; i < numObs; ++i) {
    const uint8_t repeat = in.byte();
    for (int32_t v = 0; v < numVars; ++v) {
      auto& column = columns[std::size_t(v)];
      column[std::size_t(i)] = i > 0 && repeat % 4 == 0
                                   ? column[std::size_t(repeat % i)]
                                   : int32_t(in.byte() % uint32_t(levels[std::size_t(v)]));
    }
  }

  std::vector<tarnlow::score::CodeColumn> hostColumns;
  for (int32_t v = 0; v < numVars; ++v)
    hostColumns.push_back({columns[std::size_t(v)].data(), 4, 0, levels[std::size_t(v)]});
  const tarnlow::parents::Prepared prepared =
      tarnlow::parents::prepareData(hostColumns.data(), numVars, numObs);
  check(prepared.status == Status::kOk);
  const tarnlow::parents::Started started = tarnlow::parents::startCache(
      prepared.data, maxParents, alpha, std::numeric_limits<int64_t>::max(), counting);
  // The largest family's table: above 2^31 - 1 cells the search refuses
  // before any work.
  std::vector<int32_t> widest = levels;
  std::sort(widest.begin(), widest.end(), std::greater<>());
  int64_t largest = 1;
  for (int32_t s = 0; s <= maxParents; ++s) largest *= widest[std::size_t(s)];
  if (largest > std::numeric_limits<int32_t>::max()) {
    check(started.status == Status::kTableSize);
    tarnlow::parents::releaseData(prepared.data);
    return;
  }
  check(started.status == Status::kOk);
  tarnlow::parents::forceStrategy(started.cache, forced);
  check(tarnlow::parents::searchAll(started.cache) == Status::kOk);
  for (int32_t child = 0; child < numVars; ++child) {
    int64_t families = 0;
    const std::vector<bruteForce::Kept> expected =
        bruteForce::keptSets(columns, levels, child, maxParents, alpha, numObs, families);
    tarnlow::parents::ChildSets sets;
    check(tarnlow::parents::childSets(started.cache, child, &sets) == Status::kOk);
    check(sets.scored + sets.skipped == families);
    check(sets.count == int32_t(expected.size()));
    for (int32_t i = 0; i < sets.count; ++i) {
      const bruteForce::Kept& e = expected[std::size_t(i)];
      check(sets.sizes[i] == int32_t(e.parents.size()));
      for (int32_t k = 0; k < sets.sizes[i]; ++k)
        check(sets.parents[sets.offsets[i] + k] == e.parents[std::size_t(k)]);
      check(bitsOf(sets.scores[i]) == bitsOf(e.score));
    }
    tarnlow::parents::releaseSets(sets);
  }
  tarnlow::parents::releaseCache(started.cache);
  tarnlow::parents::releaseData(prepared.data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  fuzzOne(FuzzInput(bytes + 1, size - 1, true));
  return 0;
}
