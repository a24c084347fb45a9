// The network of --search: the file's columns handed to the greedy search as
// code columns, its steps shown on a terminal, its arcs printed by name.
#include "structure_search.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "parents/parallel_search.hpp"
#include "printing.hpp"
#include "search/greedy_search.hpp"

namespace tarnlow::cli {

namespace {

struct Meter {
  bool shown = false;
  static bool poll(void* context, int64_t iteration, double score) {
    if (iteration < 0) return false;
    auto* meter = static_cast<Meter*>(context);
    std::fprintf(stderr, "\rtarnlow-score: search: step %lld, score %.6f",
                 static_cast<long long>(iteration), score);
    std::fflush(stderr);
    meter->shown = true;
    return false;
  }
};

// A name as one CSV cell: quoted when it holds a comma, a quote or a line end.
std::string csvCell(const std::string& name) {
  if (name.find_first_of(",\"\r\n") == std::string::npos) return name;
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

void writeNetwork(const std::optional<std::string>& output, double score,
                  std::vector<std::pair<std::string, std::string>> arcs) {
  std::sort(arcs.begin(), arcs.end());
  const OutputFile file(output);
  std::FILE* out = file.get();
  std::fprintf(out, "%s\n", roundTrip(score).c_str());
  for (const auto& [from, to] : arcs)
    std::fprintf(out, "%s,%s\n", csvCell(from).c_str(), csvCell(to).c_str());
  file.finish();
}

void writeSearch(const Family& family, const SearchRequest& request, const std::string& dataName) {
  const int32_t numVars = family.numVars(), numObs = family.numObs;
  std::vector<int32_t> codes(size_t(numVars) * size_t(numObs));
  for (int32_t i = 0; i < numObs; ++i)
    for (int32_t v = 0; v < numVars; ++v)
      codes[size_t(v) * size_t(numObs) + size_t(i)] =
          family.data[size_t(i) * size_t(numVars) + size_t(v)];
  std::vector<score::CodeColumn> columns(static_cast<size_t>(numVars));
  for (int32_t v = 0; v < numVars; ++v)
    columns[size_t(v)] = score::CodeColumn{codes.data() + size_t(v) * size_t(numObs), 4, 0,
                                           family.numLevels[size_t(v)]};

  search::Options options;
  options.score = request.score.type;
  options.alpha = request.score.iss;
  options.k = request.score.k;
  options.maxParents = request.maxParents;
  options.tabu = request.tabu ? 10 : 0;
  int32_t threads = request.threads;
  if (threads < 1) threads = int32_t(std::thread::hardware_concurrency());
  options.threads = threads < 1 ? 1 : threads;
  options.memoryLimit = parents::availableMemory();
  Meter meter;
  const search::Progress progress{Meter::poll, &meter};
  if (stderrIsTerminal()) options.progress = &progress;

  search::Result result = search::greedySearch(columns.data(), numVars, numObs, options);
  if (meter.shown) std::fputs("\n", stderr);
  struct Releaser {
    search::Result* result;
    ~Releaser() { search::releaseResult(result); }
  } releaser{&result};
  switch (result.status) {
    case search::Status::kOk:
      break;
    case search::Status::kTooLarge:
      fail(exitResources, dataName + ": the search would need " +
                              std::to_string(search::searchBytes(numVars, numObs, options.tabu)) +
                              " bytes, more than the " + std::to_string(options.memoryLimit) +
                              " bytes of memory available");
    case search::Status::kMemory:
      fail(exitResources, "out of memory");
    default:
      fail(exitInput, dataName + ": the columns break the score's contract");
  }

  std::vector<std::pair<std::string, std::string>> arcs;
  for (int32_t a = 0; a < result.numArcs; ++a)
    arcs.emplace_back(family.names[size_t(result.arcs[a].from)],
                      family.names[size_t(result.arcs[a].to)]);
  writeNetwork(request.output, result.score, std::move(arcs));
}

}  // namespace tarnlow::cli
