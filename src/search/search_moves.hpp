// The graph side of the greedy search: the adjacency matrix, paths that a
// move would close into a cycle, the lists of arcs a perturbation may pick
// from, and the tabu list of recently visited networks.
#pragma once

#include <cstdint>

namespace tarnlow::search {

// adjacency[i * n + j] != 0: the arc i -> j.
// True when a directed path leads from `from` to `to`; with excludeDirect
// the arc from -> to itself does not count. `stack` and `seen` hold n
// entries of scratch.
bool hasPath(const uint8_t* adjacency, int32_t n, int32_t from, int32_t to, bool excludeDirect,
             int32_t* stack, uint8_t* seen) noexcept;

// The same over the adjacency kept as bit rows: bits[v * words + w] holds
// the arcs v -> 64 w ... 64 w + 63. `seen` holds words entries of scratch,
// `stack` n entries.
bool hasPathBits(const uint64_t* bits, int32_t words, int32_t from, int32_t to, bool excludeDirect,
                 int32_t* stack, uint64_t* seen) noexcept;

// True when the graph has no directed cycle.
bool isAcyclic(const uint8_t* adjacency, int32_t n, int32_t* stack, uint8_t* seen) noexcept;

// The networks of the last `length` steps, each kept as its arcs' positions
// in the adjacency matrix, ascending.
struct TabuList {
  int32_t length;
  int32_t** networks;  // length slots, null until used
  int32_t* sizes;
  int32_t* capacities;
};

// False when the heap fails.
bool startTabuList(TabuList* list, int32_t length) noexcept;
void releaseTabuList(TabuList* list) noexcept;
// Stores the network in slot `slot`; false when the heap fails.
bool keepNetwork(TabuList* list, int32_t slot, const uint8_t* adjacency, int32_t n) noexcept;
// True when a stored network has exactly these arcs.
bool isTabu(const TabuList& list, const uint8_t* adjacency, int32_t n, int32_t numArcs) noexcept;

// The random numbers of the restarts: splitmix64, fixed by the seed.
struct Random {
  uint64_t state;
};
// Uniform in 0 ... bound - 1 (bound >= 1).
uint64_t uniformBelow(Random* random, uint64_t bound) noexcept;

}  // namespace tarnlow::search
