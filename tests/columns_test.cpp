// The column entry against the observation-major one: the host's columns,
// of any width and base, store the bits that logMargLik stores for the same
// codes gathered row by row, on both paths and in both regimes; a bad
// argument or code is named by its fault, column and row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "bits_of.hpp"
#include "score/columns.hpp"
#include "score/log_marg_lik.hpp"

namespace tarnlow::test {
namespace {

using score::CodeColumn;
using score::ColumnFault;
using score::ColumnScore;
using score::Path;

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// A family as the host holds it: one byte buffer per column, each code
// `width` bytes, `base` added.
struct HostColumns {
  std::vector<std::vector<char>> bytes;
  std::vector<CodeColumn> columns;

  void add(const std::vector<int64_t>& codes, int32_t width, int32_t base, int32_t levels) {
    std::vector<char> column(codes.size() * std::size_t(width) + 1);  // never empty
    for (std::size_t row = 0; row < codes.size(); ++row) {
      const int64_t code = codes[row];
      char* at = column.data() + row * std::size_t(width);
      if (width == 1) {
        const auto narrow = static_cast<int8_t>(code);
        std::memcpy(at, &narrow, 1);
      } else if (width == 2) {
        const auto narrow = static_cast<int16_t>(code);
        std::memcpy(at, &narrow, 2);
      } else {
        const auto narrow = static_cast<int32_t>(code);
        std::memcpy(at, &narrow, 4);
      }
    }
    bytes.push_back(std::move(column));
    columns.push_back({nullptr, width, base, levels});
    for (std::size_t v = 0; v < columns.size(); ++v) columns[v].codes = bytes[v].data();
  }

  ColumnScore score(int32_t numObs, double alpha, Path path = Path::kChosen) const {
    return score::logMargLikColumns(columns.data(), static_cast<int32_t>(columns.size()), numObs,
                                    alpha, path);
  }
};

// The widest code width w can hold is 2^(8w-1) - 1: levels that fit it.
int32_t widthFor(std::mt19937& rng, int32_t levels, int32_t base) {
  const int64_t last = int64_t{levels} - 1 + base;
  if (last <= 127 && rng() % 3 == 0) return 1;
  if (last <= 32767 && rng() % 2 == 0) return 2;
  return 4;
}

TEST(Columns, StoreTheBitsOfTheGatheredRows) {
  struct Shape {
    std::vector<int32_t> levels;
    int32_t numObs;
  };
  // Few rows (the portable kernel) and many (the vector one, chunks and a
  // ragged tail); tables of a few cells (counted by compares), of some
  // hundreds (copies), and above 2^20 cells with rows so few that the sparse
  // path is chosen and so many that the dense one is.
  const std::vector<Shape> shapes = {
      {{2}, 0},
      {{3}, 1},
      {{2, 2}, 63},
      {{3, 4}, 64},
      {{2, 3, 2}, 1001},
      {{4, 4, 4, 4}, 20000},
      {{3, 3, 3, 3, 3}, 2049},
      {{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 5000},
      {{5, 1, 7}, 300},
      {{100, 120}, 777},
      {{1024, 2048}, 100},
      {{1024, 2048}, 600000},
      {{2, 3, 174763}, 70000},
      {{3, 5, 7, 11, 13, 17, 19, 2, 2}, 3000},
  };
  std::mt19937 rng(53);
  for (const Shape& shape : shapes) {
    const auto numVars = static_cast<int32_t>(shape.levels.size());
    std::vector<int32_t> gathered(std::size_t(shape.numObs) * std::size_t(numVars));
    // The columns in widths of their own, and all in one width (the
    // narrowest that holds every column), which the vector kernel reads by
    // a loop of its own.
    HostColumns mixed, uniform;
    std::vector<std::vector<int64_t>> hostCodes;
    std::vector<int32_t> bases;
    int64_t largestCode = 0;
    for (int32_t v = 0; v < numVars; ++v) {
      const int32_t levels = shape.levels[std::size_t(v)];
      const int32_t base = static_cast<int32_t>(rng() % 2);
      std::vector<int64_t> codes(std::size_t(shape.numObs));
      for (int32_t row = 0; row < shape.numObs; ++row) {
        // Now and then a row repeats the one before, so that cells fill.
        const int32_t code =
            row > 0 && rng() % 4 == 0
                ? gathered[std::size_t(row - 1) * std::size_t(numVars) + std::size_t(v)]
                : static_cast<int32_t>(rng() % uint32_t(levels));
        gathered[std::size_t(row) * std::size_t(numVars) + std::size_t(v)] = code;
        codes[std::size_t(row)] = code + base;
      }
      mixed.add(codes, widthFor(rng, levels, base), base, levels);
      hostCodes.push_back(codes);
      bases.push_back(base);
      largestCode = std::max(largestCode, int64_t{levels} - 1 + base);
    }
    const int32_t width = largestCode <= 127 ? 1 : largestCode <= 32767 ? 2 : 4;
    for (int32_t v = 0; v < numVars; ++v)
      uniform.add(hostCodes[std::size_t(v)], width, bases[std::size_t(v)],
                  shape.levels[std::size_t(v)]);
    for (double alpha : {1e-2, 1.0, 50.0}) {
      for (Path path : {Path::kChosen, Path::kDense, Path::kSparse}) {
        if (path == Path::kDense && shape.numObs < 1000 && gathered.size() > 0 &&
            shape.levels.size() == 2 && shape.levels[0] == 1024)
          continue;  // a forced dense path over 2^21 cells for 100 rows: slow, adds nothing
        const double rows = score::logMargLik(gathered.data(), &shape.numObs, &numVars,
                                              shape.levels.data(), &alpha, path);
        for (const HostColumns* host : {&mixed, &uniform}) {
          const ColumnScore columns = host->score(shape.numObs, alpha, path);
          EXPECT_EQ(columns.fault, ColumnFault::kNone);
          EXPECT_EQ(bitsOf(columns.score), bitsOf(rows))
              << numVars << " variables, " << shape.numObs << " rows, alpha " << alpha << ", path "
              << static_cast<int>(path) << (host == &mixed ? ", mixed" : ", uniform") << " widths";
        }
        EXPECT_TRUE(std::isfinite(rows));
      }
    }
  }
}

// A family of three columns of `numObs` rows, all good: levels 3, 4, 2,
// widths 1, 2, 4 and bases 0, 1, 1 unless a case changes them.
struct Faulty {
  const char* what;
  int32_t numObs;
  int32_t column;                                  // the column to change, or -1
  int32_t width;                                   // 0: keep
  int32_t base;                                    // -1: keep
  int32_t levels;                                  // 0: keep
  std::vector<std::pair<int32_t, int64_t>> codes;  // (row, code) in column `column`
  ColumnFault fault;
  int32_t faultColumn;
  int32_t faultRow;
};

TEST(Columns, FaultsNameTheirColumnAndRow) {
  const std::vector<Faulty> cases = {
      {"width 3", 10, 1, 3, -1, 0, {}, ColumnFault::kArgument, 1, -1},
      {"base 2", 10, 2, 0, 2, 0, {}, ColumnFault::kArgument, 2, -1},
      {"no levels", 10, 1, 0, -1, -5, {}, ColumnFault::kLevels, 1, -1},
      {"a table above 2^31 - 1", 10, 2, 0, -1, 1 << 30, {}, ColumnFault::kTableSize, -1, -1},
      {"pandas' missing code", 100, 0, 0, -1, 0, {{70, -1}}, ColumnFault::kMissing, 0, 70},
      {"R's NA", 100, 2, 0, -1, 0, {{9, kInt32Min}}, ColumnFault::kMissing, 2, 9},
      {"INT32_MIN with base 0", 100, 2, 0, 0, 0, {{9, kInt32Min}}, ColumnFault::kOutOfRange, 2, 9},
      {"-1 with base 1", 100, 1, 0, -1, 0, {{99, -1}}, ColumnFault::kOutOfRange, 1, 99},
      {"0 with base 1", 20, 1, 0, -1, 0, {{3, 0}}, ColumnFault::kOutOfRange, 1, 3},
      {"the level count, base 0", 20, 0, 0, -1, 0, {{19, 3}}, ColumnFault::kOutOfRange, 0, 19},
      {"past the level count, base 1",
       300,
       1,
       0,
       -1,
       0,
       {{257, 5}},
       ColumnFault::kOutOfRange,
       1,
       257},
      {"the lowest byte, base 1", 300, 0, 1, 1, 0, {{8, -128}}, ColumnFault::kOutOfRange, 0, 8},
      {"the highest byte", 300, 0, 1, -1, 127, {{8, 127}}, ColumnFault::kOutOfRange, 0, 8},
      {"the lowest 16-bit code, base 1",
       300,
       1,
       0,
       -1,
       0,
       {{200, -32768}},
       ColumnFault::kOutOfRange,
       1,
       200},
      {"the first of two bad rows",
       600,
       0,
       0,
       -1,
       0,
       {{512, 7}, {300, 9}},
       ColumnFault::kOutOfRange,
       0,
       300},
  };
  const int32_t levels[] = {3, 4, 2}, widths[] = {1, 2, 4}, bases[] = {0, 1, 1};
  for (const Faulty& c : cases) {
    HostColumns host;
    for (int32_t v = 0; v < 3; ++v) {
      const bool changed = v == c.column;
      const int32_t width = changed && c.width != 0 ? c.width : widths[v];
      const int32_t base = changed && c.base != -1 ? c.base : bases[v];
      const int32_t level = changed && c.levels != 0 ? c.levels : levels[v];
      std::vector<int64_t> codes(std::size_t(c.numObs));
      for (int32_t row = 0; row < c.numObs; ++row) codes[std::size_t(row)] = row % levels[v] + base;
      if (changed)
        for (const auto& [row, code] : c.codes) codes[std::size_t(row)] = code;
      host.add(codes, width == 3 ? 4 : width, base, level);
      host.columns.back().width = width;
    }
    for (Path path : {Path::kChosen, Path::kDense, Path::kSparse}) {
      const ColumnScore score = host.score(c.numObs, 1.0, path);
      EXPECT_EQ(score.fault, c.fault) << c.what;
      EXPECT_EQ(score.column, c.faultColumn) << c.what;
      EXPECT_EQ(score.row, c.faultRow) << c.what;
      EXPECT_TRUE(std::isnan(score.score)) << c.what;
    }
  }
}

TEST(Columns, TheFirstBadCodeInObservationOrder) {
  // Rows are read before columns: a bad code in an earlier row wins over
  // one in an earlier column, and within a row the earlier column wins.
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> bad;  // (column, row)
    int32_t column, row;
  };
  const std::vector<Case> cases = {{{{0, 900}, {2, 40}}, 2, 40},
                                   {{{2, 40}, {1, 40}}, 1, 40},
                                   {{{1, 0}, {0, 1}}, 1, 0},
                                   {{{2, 999}}, 2, 999}};
  // A table of a few cells and one above 2^15 cells, which the vector
  // kernel indexes in lanes of another width.
  for (int32_t lastLevels : {2, 40000}) {
    for (const Case& c : cases) {
      HostColumns host;
      for (int32_t v = 0; v < 3; ++v) {
        const int32_t levels = v == 2 ? lastLevels : 2;
        std::vector<int64_t> codes(1000);
        for (int32_t row = 0; row < 1000; ++row) codes[std::size_t(row)] = row % 2;
        for (const auto& [column, row] : c.bad)
          if (column == v) codes[std::size_t(row)] = levels;
        host.add(codes, 4, 0, levels);
      }
      const ColumnScore score = host.score(1000, 1.0);
      EXPECT_EQ(score.fault, ColumnFault::kOutOfRange) << lastLevels;
      EXPECT_EQ(score.column, c.column) << lastLevels;
      EXPECT_EQ(score.row, c.row) << lastLevels;
    }
  }
}

TEST(Columns, FourByteCodesPastSixteenBits) {
  // The vector kernel indexes tables below 2^15 cells in 16-bit lanes: a
  // 4-byte code that does not fit must not pass for a good one, whether
  // cut to 16 bits or saturated, with the base taken off before or after;
  // and the highest good code must still count. Bad codes sit in the last
  // column, at a row the vector kernel reads.
  struct Case {
    std::vector<int32_t> levels;
    int32_t base;
    int64_t badCode;
  };
  const std::vector<Case> cases = {
      {{32767}, 1, 40000},  // saturated, then less the base: 32766, the last code
      {{32766}, 1, 32768},
      {{32766}, 0, 32767},
      {{2, 3}, 1, 65538},  // 2 in 16 bits
      {{2, 3}, 0, 65536},  // 0 in 16 bits
      {{2, 3}, 0, -65536},
      {{4, 4}, 1, std::numeric_limits<int32_t>::max()},
      {{3, 2, 5000}, 1, 5000 + 65536},  // 4999, the last code, in 16 bits less the base
  };
  constexpr int32_t kObs = 100, kBadRow = 37, kTopRow = 50;
  for (const Case& c : cases) {
    const auto numVars = static_cast<int32_t>(c.levels.size());
    std::vector<int32_t> gathered(std::size_t(kObs) * std::size_t(numVars));
    std::vector<std::vector<int64_t>> codes(c.levels.size(), std::vector<int64_t>(kObs));
    for (int32_t v = 0; v < numVars; ++v) {
      const int32_t levels = c.levels[std::size_t(v)];
      for (int32_t row = 0; row < kObs; ++row) {
        const int32_t code = row == kTopRow ? levels - 1 : row % levels;
        gathered[std::size_t(row) * std::size_t(numVars) + std::size_t(v)] = code;
        codes[std::size_t(v)][std::size_t(row)] = code + c.base;
      }
    }
    HostColumns good, bad;
    for (int32_t v = 0; v < numVars; ++v) {
      good.add(codes[std::size_t(v)], 4, c.base, c.levels[std::size_t(v)]);
      if (v == numVars - 1) codes[std::size_t(v)][kBadRow] = c.badCode;
      bad.add(codes[std::size_t(v)], 4, c.base, c.levels[std::size_t(v)]);
    }
    const double alpha = 1.0;
    const ColumnScore scored = good.score(kObs, alpha);
    EXPECT_EQ(scored.fault, ColumnFault::kNone) << c.badCode;
    EXPECT_EQ(bitsOf(scored.score),
              bitsOf(score::logMargLik(gathered.data(), &kObs, &numVars, c.levels.data(), &alpha,
                                       Path::kChosen)))
        << c.badCode;
    const ColumnScore faulted = bad.score(kObs, alpha);
    EXPECT_EQ(faulted.fault, ColumnFault::kOutOfRange) << c.badCode;
    EXPECT_EQ(faulted.column, numVars - 1) << c.badCode;
    EXPECT_EQ(faulted.row, kBadRow) << c.badCode;
  }
}

TEST(Columns, BadArgumentsAndAlpha) {
  HostColumns host;
  host.add({0, 1, 1}, 1, 0, 2);
  host.add({1, 2, 3}, 4, 1, 3);
  const auto expectFault = [](const ColumnScore& score, ColumnFault fault, int32_t column,
                              const char* what) {
    EXPECT_EQ(score.fault, fault) << what;
    EXPECT_EQ(score.column, column) << what;
    EXPECT_EQ(score.row, -1) << what;
    EXPECT_TRUE(std::isnan(score.score)) << what;
  };
  expectFault(score::logMargLikColumns(nullptr, 2, 3, 1.0), ColumnFault::kArgument, -1, "NULL");
  expectFault(score::logMargLikColumns(host.columns.data(), 0, 3, 1.0), ColumnFault::kArgument, -1,
              "no columns");
  expectFault(host.score(-1, 1.0), ColumnFault::kArgument, -1, "negative rows");
  expectFault(score::logMargLikColumns(host.columns.data(), 2, 1 << 30, 1.0),
              ColumnFault::kArgument, -1, "2^31 codes");
  std::vector<CodeColumn> noCodes = host.columns;
  noCodes[1].codes = nullptr;
  expectFault(score::logMargLikColumns(noCodes.data(), 2, 3, 1.0), ColumnFault::kArgument, 1,
              "NULL codes");
  for (double alpha : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN(), 1e-323})
    expectFault(host.score(3, alpha), ColumnFault::kAlpha, -1, "alpha");

  // No rows: NULL codes are allowed, and the score is that of no data.
  const int32_t numObs = 0, numVars = 2, levels[] = {2, 3};
  const double alpha = 1.0;
  const ColumnScore empty = score::logMargLikColumns(noCodes.data(), 2, 0, 1.0);
  EXPECT_EQ(empty.fault, ColumnFault::kNone);
  EXPECT_EQ(bitsOf(empty.score),
            bitsOf(score::logMargLik(nullptr, &numObs, &numVars, levels, &alpha, Path::kChosen)));
}

}  // namespace
}  // namespace tarnlow::test
