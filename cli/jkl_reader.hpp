// The jkl file of a parent-set cache, read for --optimal: the number of
// variables, then per variable "NAME COUNT" and COUNT lines
// "SCORE K P1 ... PK", parents named by any variable of the file, by the
// grammar the packages' read_jkl follow, refused with their words.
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
// with a count the file claims. The text is UTF-8 (a byte-order mark
// allowed) with lines ended by \n or \r\n and fields separated by spaces
// and tabs, no other white space or control character; counts are ASCII
// digits up to 2^31 - 1, scores finite decimal numbers, K matches its
// parents, each parent is a variable other than the child, named once.
// Sets of more than maxParents parents are checked, then left out. A
// failure is "FILE, line N: " and the packages' message.
JklCache readJkl(std::FILE* file, const std::string& fileName, int32_t maxParents);

}  // namespace tarnlow::cli
