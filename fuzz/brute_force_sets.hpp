// The parent-set target's reference: every subset of a child's candidates
// scored by the column entry's accurate BDeu and kept by the subset rule.
// Its names carry no library namespace, so that the fuzzers may build it
// over a copy of the score of its own, without coverage or sanitizers.
#pragma once

#include <cstdint>
#include <vector>

namespace bruteForce {

struct Kept {
  std::vector<int32_t> parents;  // ascending columns
  double score;
};

// Every subset of the columns other than `child` of at most maxParents,
// kept when it scores strictly better than each of its proper subsets, in
// the search's order: best score first; equal scores fewer parents first,
// then in colex order of their columns (the last member most significant).
// Sets `families` to the subsets looked at. Aborts when the column entry
// refuses a family.
std::vector<Kept> keptSets(const std::vector<std::vector<int32_t>>& columns,
                           const std::vector<int32_t>& levels, int32_t child, int32_t maxParents,
                           double alpha, int32_t numObs, int64_t& families);

}  // namespace bruteForce
