// An open-addressing table of family scores: keys packed into one growing
// array, slots probed linearly, doubled at half load.
#include "search/family_cache.hpp"

#include <cstdlib>
#include <cstring>

namespace tarnlow::search {

namespace {

uint64_t hashOf(int32_t child, const int32_t* parents, int32_t count) noexcept {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ uint64_t(uint32_t(child));
  for (int32_t k = 0; k < count; ++k) {
    h ^= uint64_t(uint32_t(parents[k])) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

bool sameKey(const int32_t* key, int32_t child, const int32_t* parents, int32_t count) noexcept {
  if (key[0] != child || key[1] != count) return false;
  return std::memcmp(key + 2, parents, sizeof(int32_t) * std::size_t(count)) == 0;
}

int64_t slotOf(const FamilyCache& c, int32_t child, const int32_t* parents, int32_t count,
               bool* found) noexcept {
  const uint64_t mask = uint64_t(c.capacity) - 1;
  for (uint64_t s = hashOf(child, parents, count) & mask;; s = (s + 1) & mask) {
    const int64_t at = c.slots[s];
    if (at < 0) {
      *found = false;
      return int64_t(s);
    }
    if (sameKey(c.keys + at, child, parents, count)) {
      *found = true;
      return int64_t(s);
    }
  }
}

bool grow(FamilyCache* c) noexcept {
  const int64_t capacity = c->capacity == 0 ? 1024 : c->capacity * 2;
  const int64_t extra = capacity * int64_t(sizeof(int64_t) + sizeof(double) / 2);
  if (c->bytes + extra > c->limit) return false;
  auto* slots = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * std::size_t(capacity)));
  auto* scores =
      static_cast<double*>(std::realloc(c->scores, sizeof(double) * std::size_t(capacity / 2)));
  if (scores != nullptr) c->scores = scores;
  if (slots == nullptr || scores == nullptr) {
    std::free(slots);
    return false;
  }
  std::memset(slots, 0xff, sizeof(int64_t) * std::size_t(capacity));
  const uint64_t mask = uint64_t(capacity) - 1;
  for (int64_t e = 0, at = 0; e < c->entries; ++e) {
    const int32_t* key = c->keys + at;
    uint64_t s = hashOf(key[0], key + 2, key[1]) & mask;
    while (slots[s] >= 0) s = (s + 1) & mask;
    slots[s] = at;
    at += 3 + key[1];
  }
  std::free(c->slots);
  c->slots = slots;
  c->bytes += extra - c->capacity * int64_t(sizeof(int64_t) + sizeof(double) / 2);
  c->capacity = capacity;
  return true;
}

}  // namespace

void startFamilyCache(FamilyCache* cache, int64_t limit) noexcept {
  std::memset(cache, 0, sizeof(*cache));
  cache->limit = limit;
}

void releaseFamilyCache(FamilyCache* cache) noexcept {
  std::free(cache->slots);
  std::free(cache->keys);
  std::free(cache->scores);
  startFamilyCache(cache, cache->limit);
}

bool findFamily(const FamilyCache& cache, int32_t child, const int32_t* parents, int32_t count,
                double* score) noexcept {
  if (cache.capacity == 0) return false;
  bool found = false;
  const int64_t s = slotOf(cache, child, parents, count, &found);
  if (!found) return false;
  // Entries are packed in order, so the entry's number is kept beside its key.
  *score = cache.scores[cache.keys[cache.slots[s] + 2 + count]];
  return true;
}

void keepFamily(FamilyCache* cache, int32_t child, const int32_t* parents, int32_t count,
                double score) noexcept {
  if (2 * (cache->entries + 1) > cache->capacity && !grow(cache)) return;
  bool found = false;
  const int64_t s = slotOf(*cache, child, parents, count, &found);
  if (found) return;
  const int64_t need = 3 + int64_t(count);
  if (cache->keyUsed + need > cache->keyCapacity) {
    const int64_t capacity = (cache->keyCapacity + need) * 2;
    const int64_t extra = (capacity - cache->keyCapacity) * int64_t(sizeof(int32_t));
    if (cache->bytes + extra > cache->limit) return;
    auto* keys =
        static_cast<int32_t*>(std::realloc(cache->keys, sizeof(int32_t) * std::size_t(capacity)));
    if (keys == nullptr) return;
    cache->keys = keys;
    cache->keyCapacity = capacity;
    cache->bytes += extra;
  }
  int32_t* key = cache->keys + cache->keyUsed;
  key[0] = child;
  key[1] = count;
  std::memcpy(key + 2, parents, sizeof(int32_t) * std::size_t(count));
  key[2 + count] = int32_t(cache->entries);
  cache->scores[cache->entries] = score;
  cache->slots[s] = cache->keyUsed;
  cache->keyUsed += need;
  cache->entries += 1;
}

}  // namespace tarnlow::search
