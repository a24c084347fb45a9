// The ways the parent-set search counts a set's table, for the tests that
// force each one alone and read which counted. Internal to the search and
// its tests: hosts never force a way.
#pragma once

#include <cstdint>

namespace tarnlow::parents {

// Each is chosen per set by LevelSearch::strategyFor from its cost; the
// same counts and bits whichever counts.
enum class Strategy : int32_t {
  kChosen = -1,    // by cost: not a way of its own
  kRows = 0,       // a pass over the rows for one table: the plain twin
  kBatch,          // a pass over the rows for the tables of many sets
  kConfigBitmaps,  // the row bitmaps of the item's configurations
  kSortedRows,     // the rows sorted by the item's last two columns
  kCells,          // no table: the family scored from its cell indices
};
constexpr int32_t kStrategies = 5;

struct Cache;
struct Worker;

// Test-only, before the first searchLevel: every set is counted by `only`
// wherever that way can count it at all, whatever it costs, and every other
// set from the rows (kRows); kCells scores every family from its cell
// indices.
void forceStrategy(Cache* cache, Strategy only) noexcept;

// Test-only, before the first searchLevel: with `on` false every family
// the bound leaves is summed accurately, where by default (accurate BDeu)
// the defined order's sum first rules out those it puts clearly below their
// best subset. The kept sets and their scores are the same either way.
void screenFamilies(Cache* cache, bool on) noexcept;

// The families the screen ruled out in the worker's searchLevel calls.
int64_t screenedOutBy(const Worker* worker) noexcept;

// The tables that `way` counted (for kCells, the families it scored) in the
// worker's searchLevel calls so far.
int64_t countedBy(const Worker* worker, Strategy way) noexcept;

}  // namespace tarnlow::parents
