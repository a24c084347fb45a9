// The optimal network's entry: the cache checked and ranked, the method
// chosen and its memory checked, then the order it finds read back as each
// variable's chosen set and the network's score.
#include "exact/optimal_network.hpp"

#include <cstdlib>
#include <limits>

#include "exact/best_first.hpp"
#include "exact/dynamic_program.hpp"
#include "exact/orders.hpp"
#include "exact/problem.hpp"

namespace tarnlow::exact {

namespace {

Solution solveWithin(const VariableSets* sets, int32_t numVars, const Options& options,
                     int64_t* chosen) noexcept;

}  // namespace

int64_t dynamicBytes(const VariableSets* sets, int32_t numVars) noexcept {
  const int64_t table = dynamicTableBytes(numVars);
  return table < 0 ? -1 : table + problemBytes(sets, numVars);
}

Solution solve(const VariableSets* sets, int32_t numVars, const Options& options,
               int64_t* chosen) noexcept {
  // Beyond the address space no size is asked of the heap: on a 32-bit
  // target 2^30 doubles would wrap around size_t.
  Options limited = options;
  const uint64_t addressable = std::numeric_limits<std::size_t>::max();
  if (limited.memoryLimit < 0) limited.memoryLimit = 0;
  if (uint64_t(limited.memoryLimit) > addressable) limited.memoryLimit = int64_t(addressable);
  return solveWithin(sets, numVars, limited, chosen);
}

namespace {

Solution solveWithin(const VariableSets* sets, int32_t numVars, const Options& options,
                     int64_t* chosen) noexcept {
  Problem problem;
  Solution result = buildProblem(sets, numVars, options.memoryLimit, &problem);
  if (result.status != Status::kOk) return result;
  const int64_t built = problemBytes(sets, numVars);
  Method method = options.method;
  const int64_t dynamic = dynamicBytes(sets, numVars);
  const bool dynamicFits = dynamic >= 0 && dynamic <= options.memoryLimit;
  if (method == Method::kAuto) method = dynamicFits ? Method::kDynamic : Method::kBestFirst;
  result = solved(Status::kOk, method);
  auto* order = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 2 * std::size_t(numVars)));
  if (order == nullptr) result.status = Status::kMemory;
  if (result.status == Status::kOk) {
    const int32_t threads = options.threads < 1 ? 1 : options.threads;
    switch (method) {
      case Method::kDynamic:
        if (!dynamicFits) {
          result.status = Status::kTooLarge;
          result.bytes = dynamic;
        } else {
          result.status = solveDynamic(problem, threads, options.progress, order, &result.work);
        }
        break;
      case Method::kOrders:
        result.status = numVars > kMaxOrderVars
                            ? Status::kTooMany
                            : solveOrders(problem, options.progress, order, &result.work);
        break;
      default:
        result.status = solveBestFirst(problem, options.memoryLimit - built, options.progress,
                                       order, &result.work, &result.bytes);
        if (result.status == Status::kTooLarge) result.bytes += built;
    }
  }
  if (result.status == Status::kOk) {
    int32_t* rank = order + numVars;
    result.objective = orderScore(problem, order, rank);
    double score = 0.0;
    for (int32_t v = 0; v < numVars; ++v) {
      chosen[v] = problem.vars[v].index[rank[v]];
      score += problem.vars[v].scores[rank[v]];
    }
    result.score = score;
  }
  std::free(order);
  releaseProblem(problem);
  return result;
}

}  // namespace

}  // namespace tarnlow::exact
