// The C glue's door to the greedy search: the columns and lists copied into
// the library's own types, the search run on threads, its arcs kept for the
// glue to read. No exceptions and no allocation beyond malloc, as in the
// library.
#include "greedy_glue.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "parents/parallel_search.hpp"
#include "search/greedy_search.hpp"

namespace {

int32_t cores() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return int32_t(info.dwNumberOfProcessors);
#else
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int32_t(online) : 1;
#endif
}

struct Poller {
  int (*interrupted)(void);
  void (*progress)(double, double);
};

bool poll(void* context, int64_t iteration, double score) {
  auto* p = static_cast<Poller*>(context);
  if (iteration >= 0 && p->progress != nullptr) p->progress(double(iteration), score);
  return p->interrupted != nullptr && p->interrupted() != 0;
}

}  // namespace

extern "C" TarnlowSearchResult tarnlowGreedySearch(const TarnlowColumn* columns, int32_t numVars,
                                                   int32_t numObs, const TarnlowSearchArgs* a,
                                                   int (*interrupted)(void),
                                                   void (*progress)(double, double)) {
  TarnlowSearchResult result{};
  result.fault = {0.0, kFaultNone, -1, -1};
  result.badFrom = result.badTo = -1;
  auto* own = static_cast<tarnlow::score::CodeColumn*>(
      std::malloc(sizeof(tarnlow::score::CodeColumn) * std::size_t(numVars > 0 ? numVars : 1)));
  if (own == nullptr) {
    result.status = int32_t(tarnlow::search::Status::kMemory);
    return result;
  }
  for (int32_t v = 0; v < numVars; ++v)
    own[v] = {columns[v].codes, columns[v].width, columns[v].base, columns[v].levels};
  tarnlow::search::Options o;
  o.score = static_cast<tarnlow::search::ScoreType>(a->score);
  o.alpha = a->alpha;
  o.k = a->k;
  // Arc is two int32_t: the pairs are read in place.
  o.start = reinterpret_cast<const tarnlow::search::Arc*>(a->start);
  o.startArcs = a->startArcs;
  o.whitelist = reinterpret_cast<const tarnlow::search::Arc*>(a->white);
  o.whiteArcs = a->whiteArcs;
  o.blacklist = reinterpret_cast<const tarnlow::search::Arc*>(a->black);
  o.blackArcs = a->blackArcs;
  o.maxParents = a->maxParents;
  o.maxIter = std::isfinite(a->maxIter) ? int64_t(a->maxIter) : INT64_MAX;
  o.tabu = a->tabu;
  o.maxTabu = a->maxTabu;
  o.restart = a->restart;
  o.perturb = a->perturb;
  o.seed = uint64_t(a->seed);
  o.threads = a->threads > 0 ? a->threads : cores();
  o.memoryLimit = tarnlow::parents::availableMemory();
  Poller poller{interrupted, progress};
  const tarnlow::search::Progress watch{poll, &poller};
  o.progress = &watch;
  tarnlow::search::Result r = tarnlow::search::greedySearch(own, numVars, numObs, o);
  std::free(own);
  result.status = int32_t(r.status);
  result.fault = {r.fault.score, static_cast<int32_t>(r.fault.fault), r.fault.column, r.fault.row};
  result.badFrom = r.arc.from;
  result.badTo = r.arc.to;
  result.numArcs = r.numArcs;
  result.arcs = reinterpret_cast<int32_t*>(r.arcs);
  result.score = r.score;
  result.iterations = double(r.iterations);
  result.bytes = double(tarnlow::search::searchBytes(numVars, numObs, a->tabu));
  result.limit = double(o.memoryLimit);
  return result;
}

extern "C" void tarnlowReleaseSearch(TarnlowSearchResult* result) {
  tarnlow::search::Result r{};
  r.arcs = reinterpret_cast<tarnlow::search::Arc*>(result->arcs);
  tarnlow::search::releaseResult(&r);
  result->arcs = nullptr;
  result->numArcs = 0;
}
