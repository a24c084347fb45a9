// SortedRows: the rows in the order of two columns' configurations, with
// the bitmaps of the columns before them in that order, from which the
// search counts the tables of its items of three columns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parents/data.hpp"
#include "parents/row_counts.hpp"

namespace tarnlow::parents {

// Items of three columns may count their sets from the rows sorted by the
// configurations of their last two columns (SortedRows), when those have
// at most kSortedGroups configurations and the sorted bitmaps of one worker
// take at most kSortedBytes. A configuration's sum of the intersections'
// counts costs about as much as kGroupWords words of them.
constexpr uint32_t kSortedGroups = 256;
constexpr uint64_t kSortedBytes = uint64_t{64} << 20;
constexpr uint64_t kGroupWords = 8;

// The rows in the order of the configurations of two columns `by` (the
// first slowest), each configuration's rows from the first bit of a word of
// its own, and in that order the row bitmaps of every column before by[0]
// that has bitmaps. A set {x, i} u by then has the rows of each of its cells
// as the bits of x's level and i's level that lie in the words of one
// configuration of `by`: one pass over the words counts all of by's
// configurations, where the item's bitmaps need one each.
struct SortedRows {
  int32_t by[2];          // by[0] is -1 before the first sort
  uint32_t groups;        // by's configurations
  int32_t words;          // words of each bitmap
  uint32_t* starts;       // kSortedGroups + 1: the first word of each configuration
  uint32_t* sizes;        // kSortedGroups: its rows
  int32_t* position;      // numObs: each row's bit
  uint64_t* bitmaps;      // column v's level l at at[v] + l * words
  int64_t* at;            // per column, -1 for a column without
  uint8_t* codes;         // one column's codes in the sorted order, scratch
  uint32_t* innerCounts;  // the item's: the rows of each level of i in each configuration
  uint32_t* groupCounts;  // kSortedGroups x kBitmapLevels: a table's counts, scratch
};

// Room for the sorted rows (bitmaps null, never used, when there is none);
// releaseSorted frees it.
void startSorted(const Data* d, SortedRows& r) noexcept;
void releaseSorted(SortedRows& r) noexcept;

// The rows sorted by the configurations of columns a < b, and every
// column's bitmaps before a in that order, built with `levelBits`.
void sortRowsBy(const Data* d, SortedRows& r, int32_t a, int32_t b,
                LevelBitsKernel levelBits) noexcept;

}  // namespace tarnlow::parents
