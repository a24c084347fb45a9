// collapse against its contract: the table and the marginal as separate
// arrays against inaccessible pages, or cut from one region (adjacent either
// way, or overlapping, which must be detected), and the region compared cell
// for cell with a plain collapse, or with itself as it was when the call
// breaks the contract.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"
#include "guarded.hpp"
#include "plain_reference.hpp"
#include "tarnlow.h"

using namespace tarnlow::fuzz;

namespace {

// Tables the library would read in full are kept to this many cells.
constexpr int64_t kMaxReadCells = int64_t{1} << 20;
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

void fuzzOne(FuzzInput in) {
  const uint8_t flags = in.byte();
  const Edge edge = flags & 1 ? Edge::kBegin : Edge::kEnd;
  // 0, 1: separate arrays; 2: marginal right after table; 3: table right
  // after marginal; 4: overlapping.
  const int layout = (flags >> 1) % (in.keepsContract() ? 4 : 5);
  const uint8_t nulls = in.keepsContract() ? 0 : in.byte();
  const bool nullTable = nulls % 23 == 1, nullMarginal = nulls % 23 == 2;

  int32_t blockSize = in.levelCount();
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
  // A call that would read the whole table is kept small.
  if (blockSize >= 1 && tableSize > kMaxReadCells && tableSize % blockSize == 0)
    tableSize = static_cast<int32_t>(blockSize * (kMaxReadCells / blockSize));
  const std::size_t tableCells = tableSize > 0 ? std::size_t(tableSize) : 0;
  const std::size_t marginalCells =
      tableSize > 0 && blockSize >= 1 ? tableCells / std::size_t(blockSize) : in.byte() % 4;

  std::vector<int32_t> tableInit(std::min(tableCells, kCarvedCells));
  for (auto& cell : tableInit) cell = tableCell(in);
  std::vector<int32_t> marginalInit(std::min(marginalCells, kCarvedCells));
  for (auto& cell : marginalInit) cell = in.oneIn(3) ? tableCell(in) : 0;
  if (tableCells > kCarvedCells && tableCells <= std::size_t(kMaxReadCells)) {
    tableInit.resize(tableCells);
    generateCells(tableInit, kCarvedCells, in.take<uint64_t>());
  }

  // One region holds both arrays in layouts 2 to 4; separate arrays live in
  // their own regions (regionB).
  std::size_t tableAt = 0, marginalAt = 0, regionCells = 0;
  switch (layout) {
    case 2:
      marginalAt = tableCells, regionCells = tableCells + marginalCells;
      break;
    case 3:
      tableAt = marginalCells, regionCells = tableCells + marginalCells;
      break;
    case 4: {
      const std::size_t span = std::max(tableCells, marginalCells);
      // Kept below 2^13 cells so that the region's image stays small.
      const std::size_t shift =
          span == 0 ? 0 : in.take<uint32_t>() % std::min<std::size_t>(span, 8192);
      if (in.byte() & 1)
        marginalAt = shift;
      else
        tableAt = shift;
      regionCells = std::max(tableAt + tableCells, marginalAt + marginalCells);
      break;
    }
    default:
      regionCells = tableCells;
  }
  const bool shared = layout >= 2;
  GuardedArray<int32_t> region(regionCells, edge);
  GuardedArray<int32_t> separate(shared ? 0 : marginalCells,
                                 edge == Edge::kEnd ? Edge::kBegin : Edge::kEnd);

  // In the overlapping layout the later fill wins where the two meet.
  region.fill(tableInit, tableAt);
  if (shared)
    region.fill(marginalInit, marginalAt);
  else
    separate.fill(marginalInit);
  std::vector<std::pair<std::size_t, const std::vector<int32_t>*>> pieces{{tableAt, &tableInit}};
  if (shared) pieces.emplace_back(marginalAt, &marginalInit);
  const Expected regionImage = imageOf(pieces);

  const int32_t* table = nullTable ? nullptr : region.data() + tableAt;
  int32_t* marginal = nullMarginal ? nullptr
                      : shared     ? region.data() + marginalAt
                                   : separate.data();

  // The reference reads the arrays as they are now (before the call).
  const TableOutcome expected = plainCollapse(table, tableSize, marginal, blockSize);

  collapse(table, tableSize, marginal, blockSize);

  if (expected.broken || !shared) {
    if (!region.holds(regionImage))
      fail(shared ? "collapse changed its arrays on a broken call" : "collapse wrote into table");
  }
  if (expected.broken) {
    if (!shared && !separate.holds(marginalInit))
      fail("collapse changed the marginal on a broken call");
    return;
  }
  if (shared) {
    Expected after = regionImage;
    for (const auto& [cell, sum] : expected.deltas)
      after.deltas.emplace_back(cell + marginalAt, sum);
    std::stable_sort(after.deltas.begin(), after.deltas.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    if (!region.holds(after)) fail("collapse summed differently from the plain collapse");
  } else if (!separate.holds(Expected{marginalInit, expected.deltas})) {
    fail("collapse summed differently from the plain collapse");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  return runBothWays(bytes, size, fuzzOne);
}
