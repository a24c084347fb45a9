// Printing of the joint and marginal tables that --tables asks for.
#pragma once

#include <cstdint>
#include <cstdio>

#include "family.hpp"

namespace tarnlow::cli {

// A table of more cells than this lists only its occupied cells, and its
// heading says how many empty ones it leaves out.
constexpr int64_t listedCellLimit = 65536;

// Prints, after a blank line each, the joint table of `family` and its
// marginal table over the parents: a heading, a line of column names and a
// line per cell in cell-index order (the last column varying fastest): the
// cell's labels padded to their column's width, then its count.
void printTables(std::FILE* out, const Family& family, const int32_t* joint,
                 const int32_t* marginal, int64_t cellLimit = listedCellLimit);

}  // namespace tarnlow::cli
