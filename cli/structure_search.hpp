// --search hc|tabu: a network learned from every column of a CSV file by the
// greedy search compiled into the program, printed as its score and arcs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "family.hpp"
#include "score/local_scores.hpp"

namespace tarnlow::cli {

struct SearchRequest {
  bool tabu = false;                                         // --search tabu, else hill climbing
  score::ScoreSpec score{score::ScoreType::kBde, 1.0, 0.0};  // --score, --alpha, --k
  int32_t maxParents = INT32_MAX;                            // --max-parents
  int32_t threads = 0;                                       // 0: the cores this process may run on
  std::optional<std::string> output;                         // none: standard output
};

// Writes a network to `output` (none: standard output): its score in
// round-trip form on the first line, then one line "PARENT,CHILD" per arc,
// sorted by parent then child name, a name with a comma, a quote or a line
// end quoted as a CSV cell. --search and --optimal print so.
void writeNetwork(const std::optional<std::string>& output, double score,
                  std::vector<std::pair<std::string, std::string>> arcs);

// Searches from the empty network and writes the network's score (by
// request.score) as writeNetwork does. A progress line goes to standard error when it is a
// terminal. Fails before any work when the search would need more memory than is available.
void writeSearch(const Family& family, const SearchRequest& request, const std::string& dataName);

}  // namespace tarnlow::cli
