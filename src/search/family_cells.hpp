// The kernels that give each row's cell of a family one arc away from a
// node's current parents, from the kept configuration indices: a portable
// one and an AVX2 one (the same indices), chosen once per search.
#pragma once

#include <cstdint>

#include "search/family_scorer.hpp"

namespace tarnlow::search {

// With the parents before the changed place at `low` and those through it
// at `high` (prefix indices), the new configuration is config + low *
// addLow + other * addOther for an addition, config - (high - low) *
// dropScale for a drop; the cell is that times the child's levels plus its
// code. Every value fits 32 bits: the family's table has at most 2^31 - 1
// cells.
struct FamilyCells {
  const uint32_t* config;
  const uint32_t* low;
  const uint32_t* high;
  const uint32_t* other;
  const uint32_t* child;
  uint32_t childLevels;
  uint32_t addLow;
  uint32_t addOther;
  uint32_t dropScale;
  Change change;
};

// The cells of rows first ... first + count - 1 into indices[0 ... count - 1].
void fillFamilyCells(const FamilyCells& f, int32_t first, int32_t count,
                     uint32_t* indices) noexcept;
// The same with AVX2; only where the processor has it.
void fillFamilyCellsAvx2(const FamilyCells& f, int32_t first, int32_t count,
                         uint32_t* indices) noexcept;

}  // namespace tarnlow::search
