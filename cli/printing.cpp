// Table printing for --tables: column widths, labels of observed and
// unobserved levels, every cell of a small table or the occupied cells of a
// large one; whether standard error is a terminal.
#include "printing.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "messages.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tarnlow::cli {

bool stderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

namespace {

std::string levelLabel(const Family& family, size_t v, int64_t code) {
  const auto& labels = family.labels[v];
  if (static_cast<size_t>(code) < labels.size()) {
    const std::string shown = displayed(labels[static_cast<size_t>(code)]);
    // An empty label is shown as a pair of quotes, so that its place in the row does not look
    // blank.
    return shown.empty() ? "\"\"" : shown;
  }
  // Codes past the labels are numbered from 1: with 3 labels, code 4 gives "(unobserved 2)".
  return "(unobserved " + std::to_string(code - static_cast<int64_t>(labels.size()) + 1) + ")";
}

std::string joinedNames(const Family& family, size_t count) {
  std::string joined;
  for (size_t v = 0; v < count; ++v) joined += (v == 0 ? "" : ", ") + displayed(family.names[v]);
  return joined;
}

// The table over the first `numVars` columns of the family, `cells` cells.
void printTable(std::FILE* out, const Family& family, size_t numVars, const int32_t* table,
                int64_t cells, const std::string& heading, int64_t cellLimit) {
  // The whole table is read once before printing, since the heading needs the number of empty
  // cells and the count column the width of the largest count.
  int32_t largest = 0;
  int64_t occupied = 0;
  for (int64_t cell = 0; cell < cells; ++cell) {
    largest = std::max(largest, table[cell]);
    occupied += table[cell] != 0;
  }
  const bool listAll = cells <= cellLimit;
  std::fprintf(out, "\n%s", heading.c_str());
  if (!listAll)
    std::fprintf(out, "; %s not listed", plural(cells - occupied, "empty cell").c_str());
  std::fputc('\n', out);

  // Unobserved levels come last, so the widest of their labels is the last.
  std::vector<int> widths(numVars);
  for (size_t v = 0; v < numVars; ++v) {
    size_t width = displayed(family.names[v]).size();
    const auto observed = static_cast<int64_t>(family.labels[v].size());
    for (int64_t code = 0; code < observed; ++code) {
      width = std::max(width, levelLabel(family, v, code).size());
    }
    // With 2 labels and 12 levels, code 11 gives "(unobserved 10)", one character wider than
    // numbers 1 to 9. When every level was observed, the loop above has already measured them all.
    if (family.numLevels[v] > observed) {
      width = std::max(width, levelLabel(family, v, family.numLevels[v] - 1).size());
    }
    widths[v] = static_cast<int>(width);
  }
  // Never narrower than the 5 letters of the heading "count".
  const int countWidth = static_cast<int>(std::max<size_t>(5, std::to_string(largest).size()));
  for (size_t v = 0; v < numVars; ++v) {
    std::fprintf(out, "%-*s  ", widths[v], displayed(family.names[v]).c_str());
  }
  std::fprintf(out, "%*s\n", countWidth, "count");

  auto printRow = [&](const std::vector<int64_t>& code, int32_t count) {
    for (size_t v = 0; v < numVars; ++v) {
      std::fprintf(out, "%-*s  ", widths[v], levelLabel(family, v, code[v]).c_str());
    }
    std::fprintf(out, "%*d\n", countWidth, static_cast<int>(count));
  };
  std::vector<int64_t> code(numVars, 0);
  if (listAll) {
    for (int64_t cell = 0; cell < cells; ++cell) {
      printRow(code, table[cell]);
      // Steps the codes like an odometer, last column first: with 2 and 3 levels, (0, 2) becomes
      // (1, 0). With no columns the loop does nothing and the row is the count alone.
      for (size_t v = numVars; v-- > 0;) {
        if (++code[v] < family.numLevels[v]) break;
        code[v] = 0;
      }
    }
    return;
  }
  // Skipped cells rule out stepping from row to row, so each occupied cell's codes are decoded
  // from its index, last column first: with 2 and 3 levels, cell 4 gives 4 % 3 = 1, then 1 % 2 =
  // 1, so (1, 1).
  for (int64_t cell = 0; cell < cells; ++cell) {
    if (table[cell] == 0) continue;
    int64_t rest = cell;
    for (size_t v = numVars; v-- > 0;) {
      code[v] = rest % family.numLevels[v];
      rest /= family.numLevels[v];
    }
    printRow(code, table[cell]);
  }
}

}  // namespace

void printTables(std::FILE* out, const Family& family, const int32_t* joint,
                 const int32_t* marginal, int64_t cellLimit) {
  const auto numVars = static_cast<size_t>(family.numVars());
  const int64_t jointCells = family.jointCells();
  // The child is the last column, so summing over it divides the cells by its levels: 2 by 3
  // levels make 6 joint cells and 2 marginal ones. A child without parents leaves a single cell,
  // printed without label columns.
  const int64_t marginalCells = jointCells / family.numLevels.back();
  printTable(out, family, numVars, joint, jointCells,
             "joint table: " + joinedNames(family, numVars) + "; " + plural(jointCells, "cell") +
                 ", " + displayed(family.names.back()) + " varying fastest",
             cellLimit);
  printTable(out, family, numVars - 1, marginal, marginalCells,
             "marginal table: " +
                 (numVars == 1 ? std::string("no parents") : joinedNames(family, numVars - 1)) +
                 "; " + plural(marginalCells, "cell"),
             cellLimit);
}

OutputFile::OutputFile(const std::optional<std::string>& path) : file_(stdout) {
  if (!path) return;
  file_ = std::fopen(path->c_str(), "wb");
  if (file_ == nullptr) {
    const int error = errno;
    fail(exitResources, displayed(*path) + ": cannot open: " + std::strerror(error));
  }
}

OutputFile::~OutputFile() {
  if (file_ != stdout) std::fclose(file_);
}

void OutputFile::finish() const {
  if (std::fflush(file_) != 0 || std::ferror(file_))
    fail(exitResources, std::string("cannot write the output: ") + std::strerror(errno));
}

}  // namespace tarnlow::cli
