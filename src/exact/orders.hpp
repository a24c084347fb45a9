// The plain twin of the solvers: every order of the variables.
#pragma once

#include <cstdint>

#include "exact/problem.hpp"

namespace tarnlow::exact {

constexpr int32_t kMaxOrderVars = 10;

// The first order, in lexicographic order of the permutations, whose sum
// (the variables' best fitting scores added in the order) is the greatest.
// kOk or kStopped; `work` counts the orders.
Status solveOrders(const Problem& problem, const Progress* progress, int32_t* order,
                   int64_t* work) noexcept;

}  // namespace tarnlow::exact
