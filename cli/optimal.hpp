// --optimal: the optimal network of the parent-set cache of a CSV file's
// columns, or of a jkl file, by the exact solver compiled into the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "family.hpp"
#include "parent_sets.hpp"

namespace tarnlow::cli {

// True when the file's name ends in ".jkl": --optimal reads it as a cache.
bool isJklName(const char* file);

// Solves the cache (sets[v] the kept sets of names[v]) and prints the
// network as writeNetwork does: its score, then one line "PARENT,CHILD" per
// arc, sorted by name. A progress
// line goes to standard error when it is a terminal. Fails on a bad cache,
// naming the variable, or when the solver would need more memory than
// the system has available.
void writeOptimal(const std::vector<std::string>& names, const std::vector<KeptSets>& sets,
                  const ParentSetsRequest& request, const std::string& dataName);

}  // namespace tarnlow::cli
