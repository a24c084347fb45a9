// The check of a cache and its ranked bit masks: every parent a known
// variable other than the child, named once, every score finite, an empty
// set for every variable; then each variable's sets sorted best first.
#include "exact/problem.hpp"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace tarnlow::exact {

namespace {

struct Entry {
  double score;
  int32_t size;
  uint64_t mask;
  int64_t index;
};

// The rank order: score descending, fewer parents, then the lower list of
// parents in ascending order (the one holding the lowest variable of the
// two sets' difference), then the input's order for duplicates.
bool before(const Entry& a, const Entry& b) noexcept {
  if (a.score != b.score) return a.score > b.score;
  if (a.size != b.size) return a.size < b.size;
  if (a.mask != b.mask) {
    const uint64_t difference = a.mask ^ b.mask;
    return (a.mask & difference & (~difference + 1)) != 0;
  }
  return a.index < b.index;
}

// A stable bottom-up merge sort (the rule above is total anyway).
void sortEntries(Entry* entries, Entry* scratch, int64_t count) noexcept {
  for (int64_t width = 1; width < count; width *= 2) {
    for (int64_t lo = 0; lo < count; lo += 2 * width) {
      const int64_t mid = lo + width < count ? lo + width : count;
      const int64_t hi = lo + 2 * width < count ? lo + 2 * width : count;
      int64_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi)
        scratch[k++] = before(entries[j], entries[i]) ? entries[j++] : entries[i++];
      while (i < mid) scratch[k++] = entries[i++];
      while (j < hi) scratch[k++] = entries[j++];
    }
    for (int64_t i = 0; i < count; ++i) entries[i] = scratch[i];
  }
}

Solution fault(Status status, int32_t variable, int64_t set, int32_t parent) noexcept {
  return Solution{status, Method::kAuto, variable, set, parent, 0, 0.0, 0.0, 0};
}

int64_t totalSets(const VariableSets* sets, int32_t numVars) noexcept {
  int64_t total = 0;
  for (int32_t v = 0; v < numVars; ++v) total += sets[v].count > 0 ? sets[v].count : 0;
  return total;
}

}  // namespace

int64_t problemBytes(const VariableSets* sets, int32_t numVars) noexcept {
  const int64_t total = totalSets(sets, numVars);
  return int64_t(sizeof(Ranked)) * numVars +
         total * int64_t(2 * sizeof(uint64_t) + sizeof(double)) +
         int64_t(2 * sizeof(Entry)) * total;
}

Solution buildProblem(const VariableSets* sets, int32_t numVars, int64_t memoryLimit,
                      Problem* problem) noexcept {
  *problem = Problem{numVars, 0, nullptr, nullptr};
  if (numVars < 1) return fault(Status::kEmpty, -1, -1, -1);
  if (numVars > 64) return fault(Status::kTooMany, -1, -1, -1);
  int64_t largest = 0;
  for (int32_t v = 0; v < numVars; ++v) {
    const VariableSets& s = sets[v];
    if (s.count < 1) return fault(Status::kNoSets, v, -1, -1);
    bool empty = false;
    for (int32_t i = 0; i < s.count; ++i) {
      uint64_t mask = 0;
      for (int32_t p = 0; p < s.sizes[i]; ++p) {
        const int32_t parent = s.parents[s.offsets[i] + p];
        if (parent < 0 || parent >= numVars) return fault(Status::kUnknownParent, v, i, parent);
        if (parent == v) return fault(Status::kOwnParent, v, i, parent);
        if ((mask >> parent) & 1) return fault(Status::kRepeatedParent, v, i, parent);
        mask |= uint64_t{1} << parent;
      }
      if (!std::isfinite(s.scores[i])) return fault(Status::kScore, v, i, -1);
      empty = empty || s.sizes[i] == 0;
    }
    if (!empty) return fault(Status::kNoEmptySet, v, -1, -1);
    if (s.count > largest) largest = s.count;
  }
  if (problemBytes(sets, numVars) > memoryLimit) {
    Solution refused = fault(Status::kTooLarge, -1, -1, -1);
    refused.bytes = problemBytes(sets, numVars);
    return refused;
  }
  const int64_t total = totalSets(sets, numVars);
  const std::size_t bytes = sizeof(Ranked) * std::size_t(numVars) +
                            std::size_t(total) * (2 * sizeof(uint64_t) + sizeof(double));
  problem->storage = std::malloc(bytes);
  auto* entries = static_cast<Entry*>(std::malloc(2 * sizeof(Entry) * std::size_t(largest)));
  if (problem->storage == nullptr || entries == nullptr) {
    std::free(entries);
    releaseProblem(*problem);
    return fault(Status::kMemory, -1, -1, -1);
  }
  problem->vars = static_cast<Ranked*>(problem->storage);
  auto* masks = reinterpret_cast<uint64_t*>(problem->vars + numVars);
  auto* index = reinterpret_cast<int64_t*>(masks + total);
  auto* scores = reinterpret_cast<double*>(index + total);
  for (int32_t v = 0; v < numVars; ++v) {
    const VariableSets& s = sets[v];
    for (int32_t i = 0; i < s.count; ++i) {
      uint64_t mask = 0;
      for (int32_t p = 0; p < s.sizes[i]; ++p) mask |= uint64_t{1} << s.parents[s.offsets[i] + p];
      entries[i] = Entry{s.scores[i], s.sizes[i], mask, i};
    }
    sortEntries(entries, entries + largest, s.count);
    for (int32_t i = 0; i < s.count; ++i) {
      masks[i] = entries[i].mask;
      index[i] = entries[i].index;
      scores[i] = entries[i].score;
    }
    problem->vars[v] = Ranked{s.count, masks, scores, index};
    masks += s.count;
    index += s.count;
    scores += s.count;
  }
  std::free(entries);
  problem->all = numVars == 64 ? ~uint64_t{0} : (uint64_t{1} << numVars) - 1;
  return fault(Status::kOk, -1, -1, -1);
}

void releaseProblem(Problem& problem) noexcept {
  std::free(problem.storage);
  problem.storage = nullptr;
  problem.vars = nullptr;
}

double orderScore(const Problem& problem, const int32_t* order, int32_t* rank) noexcept {
  double sum = 0.0;
  uint64_t placed = 0;
  for (int32_t k = 0; k < problem.numVars; ++k) {
    const Ranked& v = problem.vars[order[k]];
    const int32_t r = bestFit(v, placed);
    if (rank != nullptr) rank[order[k]] = r;
    sum += v.scores[r];
    placed |= uint64_t{1} << order[k];
  }
  return sum;
}

double seconds() noexcept {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

}  // namespace tarnlow::exact
