// An open-addressing table of family scores: keys packed into one growing
// array, slots probed linearly, doubled at half load.
#include "search/family_cache.hpp"

#include <cstdlib>
#include <cstring>

namespace tarnlow::search {

namespace {

constexpr int32_t kTagShift = 40;  // offsets below 2^40, tags above

uint64_t mixIn(uint64_t h, int32_t parent) noexcept {
  return h ^ (uint64_t(uint32_t(parent)) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}

uint64_t finish(uint64_t h) noexcept {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

uint64_t hashOf(int32_t child, const int32_t* parents, int32_t count) noexcept {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ uint64_t(uint32_t(child));
  for (int32_t k = 0; k < count; ++k) h = mixIn(h, parents[k]);
  return finish(h);
}

int64_t tagOf(uint64_t hash) noexcept { return int64_t(hash >> (64 - 23)) << kTagShift; }

constexpr int64_t kOffsetMask = (int64_t{1} << kTagShift) - 1;

// Calls f(parent) for the requested family's parents, ascending, while f
// returns true; false when f stopped it.
template <typename F>
bool eachParent(const NodeParents& node, FamilyRequest request, F&& f) noexcept {
  bool placed = request.change != Change::kAdd;
  for (int32_t k = 0; k < node.count; ++k) {
    const int32_t p = node.parents[k];
    if (request.change == Change::kDrop && p == request.other) continue;
    if (!placed && request.other < p) {
      if (!f(request.other)) return false;
      placed = true;
    }
    if (!f(p)) return false;
  }
  return placed || f(request.other);
}

int32_t familySize(const NodeParents& node, FamilyRequest request) noexcept {
  return node.count + (request.change == Change::kAdd    ? 1
                       : request.change == Change::kDrop ? -1
                                                         : 0);
}

bool sameKey(const int32_t* key, int32_t child, const int32_t* parents, int32_t count) noexcept {
  if (key[0] != child || key[1] != count) return false;
  return std::memcmp(key + 2, parents, sizeof(int32_t) * std::size_t(count)) == 0;
}

bool sameRequest(const int32_t* key, const NodeParents& node, FamilyRequest request) noexcept {
  if (key[0] != request.child || key[1] != familySize(node, request)) return false;
  const int32_t* next = key + 2;
  return eachParent(node, request, [&](int32_t p) { return *next++ == p; });
}

// The slot of a key equal by `same`, or the empty slot where it would go.
template <typename Same>
int64_t slotOf(const FamilyCache& c, uint64_t hash, Same&& same, bool* found) noexcept {
  const uint64_t mask = uint64_t(c.capacity) - 1;
  const int64_t tag = tagOf(hash);
  for (uint64_t s = hash & mask;; s = (s + 1) & mask) {
    const int64_t at = c.slots[s];
    if (at < 0) {
      *found = false;
      return int64_t(s);
    }
    if ((at & ~kOffsetMask) == tag && same(c.keys + (at & kOffsetMask))) {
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
    const uint64_t hash = hashOf(key[0], key + 2, key[1]);
    uint64_t s = hash & mask;
    while (slots[s] >= 0) s = (s + 1) & mask;
    slots[s] = tagOf(hash) | at;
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

uint64_t familyHash(const NodeParents& node, FamilyRequest request) noexcept {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ uint64_t(uint32_t(request.child));
  eachParent(node, request, [&](int32_t p) {
    h = mixIn(h, p);
    return true;
  });
  return finish(h);
}

bool findFamily(const FamilyCache& cache, const NodeParents& node, FamilyRequest request,
                uint64_t hash, double* score) noexcept {
  if (cache.capacity == 0) return false;
  bool found = false;
  const int64_t s = slotOf(
      cache, hash, [&](const int32_t* key) { return sameRequest(key, node, request); }, &found);
  if (!found) return false;
  // Entries are packed in order, so the entry's number is kept beside its key.
  const int64_t at = cache.slots[s] & kOffsetMask;
  *score = cache.scores[cache.keys[at + 2 + cache.keys[at + 1]]];
  return true;
}

void reserveFamilies(FamilyCache* cache, int64_t entries) noexcept {
  while (cache->entries == 0 && 2 * entries > cache->capacity && grow(cache)) {
  }
}

void prefetchFamily(const FamilyCache& cache, uint64_t hash) noexcept {
  if (cache.capacity > 0) __builtin_prefetch(cache.slots + (hash & uint64_t(cache.capacity - 1)));
}

void keepFamily(FamilyCache* cache, int32_t child, const int32_t* parents, int32_t count,
                uint64_t hash, double score) noexcept {
  if (2 * (cache->entries + 1) > cache->capacity && !grow(cache)) return;
  bool found = false;
  const int64_t s = slotOf(
      *cache, hash, [&](const int32_t* key) { return sameKey(key, child, parents, count); },
      &found);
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
  cache->slots[s] = tagOf(hash) | cache->keyUsed;
  cache->keyUsed += need;
  cache->entries += 1;
}

}  // namespace tarnlow::search
