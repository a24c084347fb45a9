// collapse against its contract: the table and the marginal as separate
// arrays against inaccessible pages, or cut from one region (adjacent either
// way, or overlapping, which must be detected), and the region compared cell
// for cell with a plain collapse, or with itself as it was when the call
// breaks the contract.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "fuzz_input.hpp"
#include "guarded.hpp"
#include "plain_reference.hpp"
#include "targets.hpp"
#include "tarnlow.h"

namespace tarnlow::fuzz {
namespace {

constexpr std::size_t kCarvedCells = 4096;

int32_t tableCell(FuzzInput& in) {
  const uint8_t selector = in.byte();
  switch (selector % 16) {
    case 0:
      return kInt32Max - selector / 16;
    case 1:
      return kInt32Min + selector / 16;
    case 2:
      return in.take<int32_t>();
    case 3:
      return -static_cast<int32_t>(selector);
    default:
      return selector % 8;
  }
}

// One call as the fuzz bytes describe it: the table and the marginal in one
// region or two, the addresses handed over, the region's image before the
// call, and what the plain collapse expects.
struct Call {
  int32_t tableSize = 0, blockSize = 0;
  bool shared = false;
  std::size_t marginalAt = 0;
  std::vector<int32_t> tableInit, marginalInit;
  std::optional<GuardedArray<int32_t>> region, separate;
  Expected regionImage;
  const int32_t* table = nullptr;
  int32_t* marginal = nullptr;
  TableOutcome expected;
};

// The table size: a multiple of the block size, or (breaking the contract)
// any value; one the library would read in full is kept to maxReadCells.
int32_t tableSizeOf(FuzzInput& in, int32_t blockSize, const Limits& limits) {
  int32_t tableSize = 0;
  const uint8_t shape = in.byte();
  const bool breaksSize = shape % 8 == 0 || shape % 8 == 2 || shape % 8 == 3;
  switch (in.keepsContract() && breaksSize ? 4 : shape % 8) {
    case 0:
      tableSize = in.take<int32_t>();
      break;
    case 1:
      tableSize = shape & 0x80 ? 0 : -1 - in.byte();
      break;
    case 2:  // not a multiple of blockSize
      tableSize = static_cast<int32_t>(
          std::min<int64_t>(int64_t{blockSize} * (in.byte() % 8) + 1 + in.byte() % 7, kInt32Max));
      break;
    case 3:
      tableSize = kInt32Max;
      break;
    default:
      tableSize =
          static_cast<int32_t>(std::min<int64_t>(int64_t{blockSize} * (in.byte() % 64), kInt32Max));
  }
  if (blockSize >= 1 && tableSize > limits.maxReadCells && tableSize % blockSize == 0)
    tableSize = static_cast<int32_t>(blockSize * (limits.maxReadCells / blockSize));
  return tableSize;
}

// Where the two arrays sit in the shared region, and its size: in layouts 2
// to 4 one region holds both; separate arrays live in their own regions.
struct Placement {
  std::size_t tableAt = 0, marginalAt = 0, regionCells = 0;
};

Placement placementOf(FuzzInput& in, int layout, std::size_t tableCells,
                      std::size_t marginalCells) {
  Placement at;
  switch (layout) {
    case 2:
      at.marginalAt = tableCells, at.regionCells = tableCells + marginalCells;
      break;
    case 3:
      at.tableAt = marginalCells, at.regionCells = tableCells + marginalCells;
      break;
    case 4: {
      const std::size_t span = std::max(tableCells, marginalCells);
      // Kept below 2^13 cells so that the region's image stays small.
      const std::size_t shift =
          span == 0 ? 0 : in.take<uint32_t>() % std::min<std::size_t>(span, 8192);
      if (in.byte() & 1)
        at.marginalAt = shift;
      else
        at.tableAt = shift;
      at.regionCells = std::max(at.tableAt + tableCells, at.marginalAt + marginalCells);
      break;
    }
    default:
      at.regionCells = tableCells;
  }
  return at;
}

// Carves the call; false when its arrays are beyond what this program makes.
bool buildCall(FuzzInput& in, const Limits& limits, Call& c) {
  const uint8_t flags = in.byte();
  const Edge edge = flags & 1 ? Edge::kBegin : Edge::kEnd;
  // 0, 1: separate arrays; 2: marginal right after table; 3: table right
  // after marginal; 4: overlapping.
  const int layout = (flags >> 1) % (in.keepsContract() ? 4 : 5);
  const uint8_t nulls = in.keepsContract() ? 0 : in.byte();
  const bool nullTable = nulls % 23 == 1, nullMarginal = nulls % 23 == 2;

  c.blockSize = in.levelCount();
  c.tableSize = tableSizeOf(in, c.blockSize, limits);
  const std::size_t tableCells = c.tableSize > 0 ? std::size_t(c.tableSize) : 0;
  const std::size_t marginalCells =
      c.tableSize > 0 && c.blockSize >= 1 ? tableCells / std::size_t(c.blockSize) : in.byte() % 4;
  if (tableCells > std::size_t(limits.maxCells)) return false;

  c.tableInit.resize(std::min(tableCells, kCarvedCells));
  for (auto& cell : c.tableInit) cell = tableCell(in);
  c.marginalInit.resize(std::min(marginalCells, kCarvedCells));
  for (auto& cell : c.marginalInit) cell = in.oneIn(3) ? tableCell(in) : 0;
  if (tableCells > kCarvedCells && tableCells <= std::size_t(limits.maxReadCells)) {
    c.tableInit.resize(tableCells);
    generateCells(c.tableInit, kCarvedCells, in.take<uint64_t>());
  }

  const Placement at = placementOf(in, layout, tableCells, marginalCells);
  const std::size_t tableAt = at.tableAt;
  c.marginalAt = at.marginalAt;
  c.shared = layout >= 2;
  c.region.emplace(at.regionCells, edge);
  c.separate.emplace(c.shared ? 0 : marginalCells, edge == Edge::kEnd ? Edge::kBegin : Edge::kEnd);

  // In the overlapping layout the later fill wins where the two meet.
  c.region->fill(c.tableInit, tableAt);
  if (c.shared)
    c.region->fill(c.marginalInit, c.marginalAt);
  else
    c.separate->fill(c.marginalInit);
  std::vector<std::pair<std::size_t, const std::vector<int32_t>*>> pieces{{tableAt, &c.tableInit}};
  if (c.shared) pieces.emplace_back(c.marginalAt, &c.marginalInit);
  c.regionImage = imageOf(pieces);

  c.table = nullTable ? nullptr : c.region->data() + tableAt;
  c.marginal = nullMarginal ? nullptr
               : c.shared   ? c.region->data() + c.marginalAt
                            : c.separate->data();
  // The reference reads the arrays as they are now (before the call).
  c.expected = plainCollapse(c.table, c.tableSize, c.marginal, c.blockSize);
  return true;
}

// The table is never written; on a broken call nothing is.
void checkMemory(const Call& c) {
  if (c.expected.broken || !c.shared) {
    if (!c.region->holds(c.regionImage))
      fail(c.shared ? "collapse changed its arrays on a broken call" : "collapse wrote into table");
  }
  if (c.expected.broken && !c.shared && !c.separate->holds(c.marginalInit))
    fail("collapse changed the marginal on a broken call");
}

// A valid call added the plain collapse's block sums into the marginal.
void checkValue(const Call& c) {
  if (c.expected.broken) return;
  if (c.shared) {
    Expected after = c.regionImage;
    for (const auto& [cell, sum] : c.expected.deltas)
      after.deltas.emplace_back(cell + c.marginalAt, sum);
    std::stable_sort(after.deltas.begin(), after.deltas.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    if (!c.region->holds(after)) fail("collapse summed differently from the plain collapse");
  } else if (!c.separate->holds(Expected{c.marginalInit, c.expected.deltas})) {
    fail("collapse summed differently from the plain collapse");
  }
}

}  // namespace

void fuzzCollapse(FuzzInput in, const Limits& limits) {
  Call c;
  if (!buildCall(in, limits, c)) return;
  collapse(c.table, c.tableSize, c.marginal, c.blockSize);
  checkMemory(c);
  checkValue(c);
}

}  // namespace tarnlow::fuzz
