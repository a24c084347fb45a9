// The jkl file of a parent-set cache, read for --optimal: the number of
// variables, then per variable "NAME COUNT" and COUNT lines
// "SCORE K P1 ... PK", parents named by any variable of the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "parent_sets.hpp"

namespace tarnlow::cli {

struct JklCache {
  std::vector<std::string> names;
  std::vector<KeptSets> sets;  // parents as positions in `names`
};

// Reads the whole file, untrusted: storage grows with what is read, never
// with a count the file claims; every count, score and name is checked.
// Sets of more than maxParents parents are left out. A failure names the
// file and the line.
JklCache readJkl(std::FILE* file, const std::string& fileName, int32_t maxParents);

}  // namespace tarnlow::cli
