// The C glue's optimal network, forwarded to the library's exact solver
// with the memory the system has available as its limit.
#include "optimal_cache.h"

#include <cstdlib>
#include <thread>

#include "exact/optimal_network.hpp"
#include "parents/parallel_search.hpp"

namespace {

struct Poller {
  int (*interrupted)(void);
};

bool poll(void* context, int64_t, int64_t) {
  return static_cast<Poller*>(context)->interrupted() != 0;
}

}  // namespace

extern "C" TarnlowOptimal tarnlowOptimalNetwork(const TarnlowChildSets* sets, int32_t numVars,
                                                int32_t threads, int (*interrupted)(void),
                                                int64_t* chosen) {
  TarnlowOptimal result{kOptimalMemory, -1, -1, 0, 0, 0.0};
  auto* view = static_cast<tarnlow::exact::VariableSets*>(
      std::malloc(sizeof(tarnlow::exact::VariableSets) * std::size_t(numVars > 0 ? numVars : 1)));
  if (view == nullptr) return result;
  for (int32_t v = 0; v < numVars; ++v)
    view[v] = {sets[v].count, sets[v].scores, sets[v].sizes, sets[v].offsets, sets[v].parents};
  tarnlow::exact::Options options;
  options.threads = threads > 0 ? threads : int32_t(std::thread::hardware_concurrency());
  options.memoryLimit = tarnlow::parents::availableMemory();
  Poller poller{interrupted};
  const tarnlow::exact::Progress progress{poll, &poller};
  options.progress = interrupted ? &progress : nullptr;
  const tarnlow::exact::Solution s = tarnlow::exact::solve(view, numVars, options, chosen);
  std::free(view);
  result = {int32_t(s.status), s.variable, s.set, s.bytes, options.memoryLimit, s.score};
  return result;
}
