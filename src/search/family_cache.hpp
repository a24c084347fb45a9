// The scores of the families a search has counted, keyed by child and
// parent set, so that a family met again (an arc added, then dropped) is
// not counted twice. Used by the search's own thread alone.
#pragma once

#include <cstdint>

namespace tarnlow::search {

struct FamilyCache {
  int64_t* slots;    // capacity slots: -1 empty, else the offset of a key
  int32_t* keys;     // per entry: child, parent count, the parents ascending
  double* scores;    // per entry
  int64_t capacity;  // a power of two
  int64_t entries;
  int64_t keyUsed;
  int64_t keyCapacity;
  int64_t bytes;  // held now
  int64_t limit;  // bytes it may hold; beyond that it stops remembering
};

void startFamilyCache(FamilyCache* cache, int64_t limit) noexcept;
void releaseFamilyCache(FamilyCache* cache) noexcept;

// True with the stored score when the family is known.
bool findFamily(const FamilyCache& cache, int32_t child, const int32_t* parents, int32_t count,
                double* score) noexcept;

// Remembers a family's score; does nothing when the limit or the heap would
// be exceeded (the family is then counted again when it comes back).
void keepFamily(FamilyCache* cache, int32_t child, const int32_t* parents, int32_t count,
                double score) noexcept;

}  // namespace tarnlow::search
