// Family coding: picks a child column and its parents out of a CSV file and
// codes their cells for the library, reading the file once as a stream.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csv_reader.hpp"
#include "messages.hpp"

namespace tarnlow::cli {

// The columns asked for, as the command line gives them.
struct FamilyRequest {
  std::optional<std::string> child;    // default: the last column
  std::optional<std::string> parents;  // one CSV record; default: every other column
  std::vector<std::string> levels;     // NAME=L,... lists, each one CSV record
  bool separatorGiven = false;         // --sep: a one-column header is taken as it is
  bool anyTableSize = false;           // --parent-sets: no check of the joint table's size
};

// The library's limits on the data set; smaller ones let tests reach them.
struct RowLimits {
  int64_t rows = maxCount;   // observations
  int64_t codes = maxCount;  // observations × family columns
};

// One family of a data set, coded for the library: columns parents first,
// child last; the codes of each column follow the byte-wise sorted order of
// its labels, and unobserved levels (from --levels) come after them.
struct Family {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> labels;  // observed labels, sorted
  std::vector<int32_t> numLevels;
  int32_t numObs = 0;
  std::unique_ptr<int32_t[]> data;  // numObs × numVars, observation-major; null if empty
  // Likely mistakes that do not stop the score, one line each.
  std::vector<std::string> warnings;

  int32_t numVars() const { return static_cast<int32_t>(numLevels.size()); }
  // Cells of the joint table, checked to fit 32 bits when read.
  int32_t jointCells() const;
};

// Reads the header (after a UTF-8 byte-order mark, which is passed over)
// and every row from `reader`. A header of one column whose name holds ';'
// or a tab fails unless the separator was given. Row limits are checked as
// each row is read; a column without values (and without --levels), a level
// count below the observed one, or a joint table past 32 bits fail after the
// last row.
Family readFamily(CsvReader& reader, const FamilyRequest& request, const RowLimits& limits = {});

// The names listed in an option's value, read as one CSV record, so that a
// name holding a comma can be given quoted. An empty value lists none.
std::vector<std::string> listedNames(const std::string& value, const std::string& option);

}  // namespace tarnlow::cli
