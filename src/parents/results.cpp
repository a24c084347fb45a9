// childSets: a child's kept parent sets, best first, with their scores.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "parents/cache.hpp"
#include "parents/parent_sets.hpp"

namespace tarnlow::parents {

namespace {

// Best score first; equal scores in the search's fixed order (fewer
// parents first, then by colex rank), which makes the order total: the
// same whichever thread found each set first.
int bestFirst(const void* left, const void* right) noexcept {
  const auto* a = static_cast<const KeptSet*>(left);
  const auto* b = static_cast<const KeptSet*>(right);
  if (a->score != b->score) return a->score > b->score ? -1 : 1;
  if (a->size != b->size) return a->size < b->size ? -1 : 1;
  return a->rank < b->rank ? -1 : a->rank > b->rank;
}

}  // namespace

Status childSets(const Cache* cache, int32_t child, ChildSets* sets) noexcept {
  *sets = ChildSets{0, nullptr, nullptr, nullptr, nullptr, 0, 0};
  if (cache == nullptr || child < cache->firstChild || child >= cache->lastChild)
    return Status::kMaxParents;
  const int32_t m = cache->data->numVars - 1;
  sets->skipped = cache->skipped[child].load();
  sets->scored = setsUpTo(cache->binomial, m, cache->maxParents) - sets->skipped;
  int64_t kept = 0, parents = 0;
  for (const KeptBlock* b = cache->kept[child].load(); b != nullptr; b = b->next) {
    kept += b->count;
    for (int64_t i = 0; i < b->count; ++i) parents += b->sets[i].size;
  }
  auto* order = static_cast<KeptSet*>(std::malloc(sizeof(KeptSet) * std::size_t(kept + 1)));
  sets->scores = static_cast<double*>(std::malloc(sizeof(double) * std::size_t(kept + 1)));
  sets->sizes = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(kept + 1)));
  sets->offsets = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * std::size_t(kept + 1)));
  sets->parents = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(parents + 1)));
  if (order == nullptr || sets->scores == nullptr || sets->sizes == nullptr ||
      sets->offsets == nullptr || sets->parents == nullptr || kept > INT32_MAX) {
    std::free(order);
    releaseSets(*sets);
    return Status::kMemory;
  }
  int64_t at = 0;
  for (const KeptBlock* b = cache->kept[child].load(); b != nullptr; b = b->next)
    for (int64_t i = 0; i < b->count; ++i) order[at++] = b->sets[i];
  std::qsort(order, std::size_t(kept), sizeof(KeptSet), bestFirst);
  int64_t offset = 0;
  int32_t members[65];
  for (int64_t i = 0; i < kept; ++i) {
    const KeptSet& k = order[i];
    sets->scores[i] = k.score;
    sets->sizes[i] = k.size;
    sets->offsets[i] = offset;
    // Candidate positions back to columns: the child's own is skipped.
    unrank(cache, k.rank, k.size, members);
    for (int32_t p = 0; p < k.size; ++p)
      sets->parents[offset++] = members[p] < child ? members[p] : members[p] + 1;
  }
  sets->count = int32_t(kept);
  std::free(order);
  return Status::kOk;
}

void releaseSets(ChildSets& sets) noexcept {
  std::free(sets.scores);
  std::free(sets.sizes);
  std::free(sets.offsets);
  std::free(sets.parents);
  sets = ChildSets{0, nullptr, nullptr, nullptr, nullptr, 0, 0};
}

}  // namespace tarnlow::parents
