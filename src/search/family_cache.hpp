// The scores of the families a search has counted, keyed by child and
// parent set, so that a family met again (an arc added, then dropped) is
// not counted twice. Written by the search's own thread alone; while it
// writes nothing, any thread may look families up.
#pragma once

#include <cstdint>

#include "search/family_scorer.hpp"

namespace tarnlow::search {

struct FamilyCache {
  int64_t* slots;    // capacity slots: -1 empty, else a tag of the hash over
                     // the offset of a key (tag << 40 | offset)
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

// The hash of the requested family, the key of every call below.
uint64_t familyHash(const NodeParents& node, FamilyRequest request) noexcept;

// True with the stored score when the requested family is known. Reads
// the cache alone: safe on many threads at once while nothing keeps.
bool findFamily(const FamilyCache& cache, const NodeParents& node, FamilyRequest request,
                uint64_t hash, double* score) noexcept;

// Grows the empty table, within its limit, to hold `entries` families without
// rehashing them one doubling at a time.
void reserveFamilies(FamilyCache* cache, int64_t entries) noexcept;

// Fetches the slot of a hash into the processor's cache ahead of its use.
void prefetchFamily(const FamilyCache& cache, uint64_t hash) noexcept;

// Remembers a family's score (its parents ascending); does nothing when the
// limit or the heap would be exceeded (the family is then counted again
// when it comes back).
void keepFamily(FamilyCache* cache, int32_t child, const int32_t* parents, int32_t count,
                uint64_t hash, double score) noexcept;

}  // namespace tarnlow::search
