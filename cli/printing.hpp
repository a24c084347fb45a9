// Printing: the joint and marginal tables that --tables asks for, the
// output file of the jobs over every column, and whether their progress
// shows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "family.hpp"

namespace tarnlow::cli {

// Whether standard error is a terminal: the jobs show their progress there
// only then.
bool stderrIsTerminal();

// A table of more cells than this lists only its occupied cells, and its
// heading says how many empty ones it leaves out.
constexpr int64_t listedCellLimit = 65536;

// Prints, after a blank line each, the joint table of `family` and its
// marginal table over the parents: a heading, a line of column names and a
// line per cell in cell-index order (the last column varying fastest): the
// cell's labels padded to their column's width, then its count.
void printTables(std::FILE* out, const Family& family, const int32_t* joint,
                 const int32_t* marginal, int64_t cellLimit = listedCellLimit);

// Where --parent-sets, --search and --optimal write: standard output, or the
// file `path` names, opened at construction (a failure to open fails the
// run) and closed at destruction. finish() flushes it and fails the run when
// a write failed, so that a full disk is never reported as success.
class OutputFile {
 public:
  explicit OutputFile(const std::optional<std::string>& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  std::FILE* get() const { return file_; }
  void finish() const;

 private:
  std::FILE* file_;
};

}  // namespace tarnlow::cli
