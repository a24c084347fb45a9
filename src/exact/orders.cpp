// Every permutation of the variables scored from scratch: slow and plain,
// for the tests to compare the dynamic program and the search with.
#include "exact/orders.hpp"

#include <algorithm>

namespace tarnlow::exact {

Status solveOrders(const Problem& problem, const Progress* progress, int32_t* order,
                   int64_t* work) noexcept {
  const int32_t n = problem.numVars;
  int32_t current[kMaxOrderVars];
  for (int32_t v = 0; v < n; ++v) current[v] = order[v] = v;
  double best = orderScore(problem, current, nullptr);
  int64_t count = 1;
  double lastPoll = seconds();
  while (std::next_permutation(current, current + n)) {
    ++count;
    const double sum = orderScore(problem, current, nullptr);
    if (sum > best) {
      best = sum;
      std::copy(current, current + n, order);
    }
    if (progress != nullptr && count % 4096 == 0 && seconds() - lastPoll > 0.1) {
      if (progress->poll(progress->context, count, 0)) return Status::kStopped;
      lastPoll = seconds();
    }
  }
  *work = count;
  return Status::kOk;
}

}  // namespace tarnlow::exact
