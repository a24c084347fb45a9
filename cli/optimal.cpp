// The optimal network of --optimal: the kept sets handed to the exact
// solver, a progress line while it runs, and the network printed as
// --search prints its own.
#include "optimal.hpp"

#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "exact/optimal_network.hpp"
#include "messages.hpp"
#include "parents/parallel_search.hpp"
#include "printing.hpp"
#include "structure_search.hpp"

namespace tarnlow::cli {

namespace {

using exact::Status;

struct Meter {
  bool shown = false;
  static bool poll(void* context, int64_t done, int64_t total) {
    auto* meter = static_cast<Meter*>(context);
    if (total > 0)
      std::fprintf(stderr, "\rtarnlow-score: optimal network: %3d%% of %lld subsets",
                   int(done * 100 / total), static_cast<long long>(total));
    else
      std::fprintf(stderr, "\rtarnlow-score: optimal network: %lld subsets expanded",
                   static_cast<long long>(done));
    std::fflush(stderr);
    meter->shown = true;
    return false;
  }
};

[[noreturn]] void refuse(const exact::Solution& s, const std::vector<std::string>& names,
                         const std::string& dataName, int64_t limit) {
  const std::string variable =
      s.variable >= 0 ? "variable " + quotedText(names[size_t(s.variable)]) : "";
  const std::string set = variable + ", parent set " + std::to_string(s.set + 1);
  switch (s.status) {
    case Status::kEmpty:
      fail(exitInput, dataName + ": the cache has no variables");
    case Status::kTooMany:
      fail(exitInput, dataName + ": the optimal network takes at most 64 variables");
    case Status::kNoSets:
      fail(exitInput, dataName + ": " + variable + " has no parent sets");
    case Status::kOwnParent:
      fail(exitInput, dataName + ": " + set + " names the variable itself");
    case Status::kRepeatedParent:
      fail(exitInput,
           dataName + ": " + set + " names " + quotedText(names[size_t(s.parent)]) + " twice");
    case Status::kNoEmptySet:
      fail(exitInput, dataName + ": " + variable +
                          " has no empty parent set, which an optimal network may need");
    case Status::kTooLarge:
      fail(exitResources, dataName + ": the optimal network would need " + std::to_string(s.bytes) +
                              " bytes, more than the " + std::to_string(limit) +
                              " bytes of memory available");
    case Status::kMemory:
      fail(exitResources, "out of memory");
    default:
      fail(exitInput, dataName + ": " + set + " is not a valid parent set");
  }
}

}  // namespace

bool isJklName(const char* file) {
  const size_t length = file == nullptr ? 0 : std::strlen(file);
  return length > 4 && std::strcmp(file + length - 4, ".jkl") == 0;
}

void writeOptimal(const std::vector<std::string>& names, const std::vector<KeptSets>& sets,
                  const ParentSetsRequest& request, const std::string& dataName) {
  std::vector<exact::VariableSets> view;
  for (const KeptSets& k : sets)
    view.push_back({int32_t(k.scores.size()), k.scores.data(), k.sizes.data(), k.offsets.data(),
                    k.parents.data()});
  exact::Options options;
  options.threads =
      request.threads > 0 ? request.threads : int32_t(std::thread::hardware_concurrency());
  options.memoryLimit = parents::availableMemory();
  Meter meter;
  const exact::Progress progress{Meter::poll, &meter};
  options.progress = stderrIsTerminal() ? &progress : nullptr;
  std::vector<int64_t> chosen(view.size() + 1);
  const exact::Solution solution =
      exact::solve(view.data(), int32_t(view.size()), options, chosen.data());
  if (meter.shown) std::fputs("\n", stderr);
  if (solution.status != Status::kOk) refuse(solution, names, dataName, options.memoryLimit);

  std::vector<std::pair<std::string, std::string>> arcs;
  for (size_t child = 0; child < view.size(); ++child) {
    const KeptSets& k = sets[child];
    const size_t i = size_t(chosen[child]);
    for (int32_t p = 0; p < k.sizes[i]; ++p)
      arcs.emplace_back(names[size_t(k.parents[size_t(k.offsets[i] + p)])], names[child]);
  }
  writeNetwork(request.output, solution.score, std::move(arcs));
}

}  // namespace tarnlow::cli
