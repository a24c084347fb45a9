// Paths, acyclicity, the tabu list and the restarts' random numbers.
#include "search/search_moves.hpp"

#include <cstdlib>
#include <cstring>

namespace tarnlow::search {

bool hasPath(const uint8_t* adjacency, int32_t n, int32_t from, int32_t to, bool excludeDirect,
             int32_t* stack, uint8_t* seen) noexcept {
  if (n <= 0) return false;
  std::memset(seen, 0, std::size_t(n));
  int32_t top = 0;
  stack[top++] = from;
  seen[from] = 1;
  while (top > 0) {
    const int32_t v = stack[--top];
    const uint8_t* row = adjacency + int64_t(v) * n;
    for (int32_t w = 0; w < n; ++w) {
      if (row[w] == 0 || seen[w] != 0) continue;
      if (excludeDirect && v == from && w == to) continue;
      if (w == to) return true;
      seen[w] = 1;
      stack[top++] = w;
    }
  }
  return false;
}

bool hasPathBits(const uint64_t* bits, int32_t words, int32_t from, int32_t to, bool excludeDirect,
                 int32_t* stack, uint64_t* seen) noexcept {
  std::memset(seen, 0, sizeof(uint64_t) * std::size_t(words));
  const int32_t toWord = to >> 6;
  const uint64_t toBit = uint64_t{1} << (to & 63);
  int32_t top = 0;
  stack[top++] = from;
  seen[from >> 6] |= uint64_t{1} << (from & 63);
  while (top > 0) {
    const int32_t v = stack[--top];
    const uint64_t* row = bits + std::size_t(v) * std::size_t(words);
    for (int32_t w = 0; w < words; ++w) {
      uint64_t fresh = row[w] & ~seen[w];
      if (excludeDirect && v == from && w == toWord) fresh &= ~toBit;
      if (w == toWord && (fresh & toBit) != 0) return true;
      seen[w] |= fresh;
      while (fresh != 0) {
        stack[top++] = w * 64 + __builtin_ctzll(fresh);
        fresh &= fresh - 1;
      }
    }
  }
  return false;
}

bool isAcyclic(const uint8_t* adjacency, int32_t n, int32_t* stack, uint8_t* seen) noexcept {
  // Kahn's order: repeatedly remove nodes without parents; a cycle leaves some.
  if (n <= 0) return true;
  auto* parents = static_cast<int32_t*>(std::calloc(std::size_t(n), sizeof(int32_t)));
  if (parents == nullptr) return false;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) parents[j] += adjacency[int64_t(i) * n + j] != 0;
  int32_t top = 0, removed = 0;
  for (int32_t v = 0; v < n; ++v)
    if (parents[v] == 0) stack[top++] = v;
  std::memset(seen, 0, std::size_t(n));
  while (top > 0) {
    const int32_t v = stack[--top];
    removed += 1;
    for (int32_t w = 0; w < n; ++w)
      if (adjacency[int64_t(v) * n + w] != 0 && --parents[w] == 0) stack[top++] = w;
  }
  std::free(parents);
  return removed == n;
}

bool startTabuList(TabuList* list, int32_t length) noexcept {
  list->length = length;
  list->networks = static_cast<int32_t**>(std::calloc(std::size_t(length), sizeof(int32_t*)));
  list->sizes = static_cast<int32_t*>(std::calloc(std::size_t(length), sizeof(int32_t)));
  list->capacities = static_cast<int32_t*>(std::calloc(std::size_t(length), sizeof(int32_t)));
  return list->networks != nullptr && list->sizes != nullptr && list->capacities != nullptr;
}

void releaseTabuList(TabuList* list) noexcept {
  if (list->networks != nullptr)
    for (int32_t s = 0; s < list->length; ++s) std::free(list->networks[s]);
  std::free(list->networks);
  std::free(list->sizes);
  std::free(list->capacities);
  list->networks = nullptr;
  list->sizes = nullptr;
  list->capacities = nullptr;
}

bool keepNetwork(TabuList* list, int32_t slot, const uint8_t* adjacency, int32_t n) noexcept {
  const int64_t cells = int64_t(n) * n;
  int32_t count = 0;
  for (int64_t c = 0; c < cells; ++c) count += adjacency[c] != 0;
  if (count > list->capacities[slot] || list->networks[slot] == nullptr) {
    auto* grown = static_cast<int32_t*>(
        std::realloc(list->networks[slot], sizeof(int32_t) * std::size_t(count > 0 ? count : 1)));
    if (grown == nullptr) return false;
    list->networks[slot] = grown;
    list->capacities[slot] = count;
  }
  int32_t k = 0;
  for (int64_t c = 0; c < cells; ++c)
    if (adjacency[c] != 0) list->networks[slot][k++] = int32_t(c);
  list->sizes[slot] = count;
  return true;
}

bool isTabu(const TabuList& list, const uint8_t* adjacency, int32_t n, int32_t numArcs) noexcept {
  for (int32_t s = 0; s < list.length; ++s) {
    if (list.networks[s] == nullptr || list.sizes[s] != numArcs) continue;
    bool same = true;
    for (int32_t k = 0; k < numArcs && same; ++k) same = adjacency[list.networks[s][k]] != 0;
    if (same) return true;
  }
  (void)n;
  return false;
}

uint64_t uniformBelow(Random* random, uint64_t bound) noexcept {
  // Rejection keeps every value equally likely.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  for (;;) {
    uint64_t z = (random->state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    if (z < limit) return z % bound;
  }
}

}  // namespace tarnlow::search
