// --parent-sets: the parent-set cache of every column of a CSV file, built
// by the library's parent-set search compiled into the program and written
// in the jkl format that exact structure learners read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "family.hpp"
#include "score/local_scores.hpp"

namespace tarnlow::cli {

struct ParentSetsRequest {
  int32_t maxParents = 0;
  double alpha = 1.0;
  int32_t threads = 0;                    // 0: the cores this process may run on
  std::optional<std::string> output;      // none: standard output
  std::optional<score::ScoreSpec> score;  // --score: none for the accurate BDeu
  const char* option = "--parent-sets";   // the option the messages name
};

// A whole number from `first` to `last`, nothing around it; `option` names
// it in the message.
int32_t parseCount(const std::string& text, const char* option, int32_t first, int32_t last);

// The progress line of the search: the share of the `total` sets of columns
// done, on `threads` threads, and after 2 seconds of `elapsed` time, about
// how long the rest takes at the pace so far.
std::string progressLine(int64_t done, int64_t total, double elapsed, int32_t threads);

// One column's kept sets, best first, in the layout of the optimal
// network's solver: set i has sizes[i] parents from parents[offsets[i]].
struct KeptSets {
  std::vector<double> scores;
  std::vector<int32_t> sizes;
  std::vector<int64_t> offsets;
  std::vector<int32_t> parents;
};

// The cache of every column of `family`, searched on threads with a
// progress line on a terminal; fails as writeParentSets does.
std::vector<KeptSets> searchParentSets(const Family& family, const ParentSetsRequest& request,
                                       const std::string& dataName);

// Searches the cache of `family`, whose columns are all of the file's, and
// writes it: the number of variables, then per column "NAME COUNT" and
// COUNT lines "SCORE K P1 ... PK", best first, scores in round-trip form.
// A progress line goes to standard error when it is a terminal. Fails
// before any work on a column name with white space, a maxParents past the
// columns, a table past 2^31 - 1 cells, an alpha that under- or overflows,
// or a cache larger than the memory available.
void writeParentSets(const Family& family, const ParentSetsRequest& request,
                     const std::string& dataName);

}  // namespace tarnlow::cli
