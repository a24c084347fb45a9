// Family coding: the columns of the family from the header and the options,
// then one pass over the rows that codes each kept cell as it is read, then
// the recoding into sorted order and the checks of the level counts.
#include "family.hpp"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <string_view>
#include <system_error>

#include "batch_coder.hpp"
#include "code_column.hpp"

namespace tarnlow::cli {

namespace {

// Names compared for a suggestion: spaces around them and case aside.
std::string comparable(std::string_view name) {
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// Edits (insertions, deletions, substitutions) from `a` to `b`.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Names longer than this are suggested only when they differ in case or in
// spaces around them, so that a long name costs no quadratic comparison.
constexpr size_t comparedLimit = 256;

// "; did you mean 'X'?" for the header cell nearest to `name`: the same but
// for case and spaces around it, or a few edits away (fewer than half its
// length); empty when none is near.
std::string suggestion(const std::string& name, const std::vector<std::string>& header) {
  const std::string wanted = comparable(name);
  size_t best = header.size(), bestDistance = 0;
  for (size_t column = 0; column < header.size(); ++column) {
    const std::string candidate = comparable(header[column]);
    size_t distance = 0;
    if (candidate != wanted) {
      const size_t longer = std::max(candidate.size(), wanted.size());
      const size_t shorter = std::min(candidate.size(), wanted.size());
      if (longer > comparedLimit || 2 * (longer - shorter) >= longer) continue;
      distance = editDistance(wanted, candidate);
      if (2 * distance >= longer) continue;
    }
    if (best == header.size() || distance < bestDistance) {
      best = column;
      bestDistance = distance;
    }
  }
  if (best == header.size()) return {};
  const std::string& cell = header[best];
  std::string spaces;
  const bool leading = cell.starts_with(' '), trailing = cell.ends_with(' ');
  if (leading || trailing) {
    spaces = std::string(" (column ") + std::to_string(best + 1) + ", with " +
             (leading && trailing ? "leading and trailing spaces"
              : leading           ? "a leading space"
                                  : "a trailing space") +
             ")";
  }
  return "; did you mean " + quotedText(cell) + spaces + "?";
}

// Columns of the header by name.
class ColumnIndex {
 public:
  ColumnIndex(const std::vector<std::string>& header, const std::string& fileName)
      : header_(header), fileName_(fileName) {}

  size_t find(const std::string& name, const char* option) const {
    size_t found = header_.size();
    for (size_t column = 0; column < header_.size(); ++column) {
      if (header_[column] != name) continue;
      if (found != header_.size()) {
        fail(exitInput, fileName_ + ":1: column name " + quotedText(name) +
                            " is not unique (columns " + std::to_string(found + 1) + " and " +
                            std::to_string(column + 1) + ")");
      }
      found = column;
    }
    if (found == header_.size()) {
      fail(exitInput, fileName_ + ":1: " + option + ": no column named " + quotedText(name) +
                          suggestion(name, header_));
    }
    return found;
  }

 private:
  const std::vector<std::string>& header_;
  const std::string& fileName_;
};

int32_t parseLevelCount(const std::string& text, const std::string& item) {
  int64_t value = 0;
  bool valid = !text.empty() && text.size() <= 10;
  for (char c : text) {
    if (c < '0' || c > '9') valid = false;
    if (valid) value = value * 10 + (c - '0');
  }
  if (!valid || value < 1 || value > maxCount) {
    fail(exitInput, "--levels: " + quotedText(item) +
                        ": level count must be a whole number from 1 to " +
                        std::to_string(maxCount));
  }
  return static_cast<int32_t>(value);
}

// The family's file columns (parents first, child last) and their level
// counts given with --levels (0 where none is).
struct Layout {
  std::vector<size_t> columns;
  std::vector<int64_t> givenLevels;
};

Layout chooseColumns(const std::vector<std::string>& header, const FamilyRequest& request,
                     const std::string& fileName) {
  const size_t width = header.size();
  const ColumnIndex index(header, fileName);
  const size_t child = request.child ? index.find(*request.child, "--child") : width - 1;
  Layout layout;
  if (request.parents) {
    for (const std::string& name : listedNames(*request.parents, "--parents")) {
      const size_t column = index.find(name, "--parents");
      if (column == child)
        fail(exitInput, "--parents: the child " + quotedText(name) + " is among its parents");
      if (std::find(layout.columns.begin(), layout.columns.end(), column) != layout.columns.end()) {
        fail(exitInput, "--parents: parent " + quotedText(name) + " is named twice");
      }
      layout.columns.push_back(column);
    }
  } else {
    for (size_t column = 0; column < width; ++column) {
      if (column != child) layout.columns.push_back(column);
    }
  }
  layout.columns.push_back(child);

  // Level counts by name; columns outside the family are checked and ignored.
  std::vector<int64_t> byColumn(width, 0);
  for (const std::string& value : request.levels) {
    for (const std::string& item : listedNames(value, "--levels")) {
      const size_t equals = item.rfind('=');
      if (equals == std::string::npos) {
        fail(exitInput, "--levels: " + quotedText(item) + " is not NAME=L");
      }
      const size_t column = index.find(item.substr(0, equals), "--levels");
      if (byColumn[column] != 0) {
        fail(exitInput, "--levels: column " + quotedText(header[column]) + " given twice");
      }
      byColumn[column] = parseLevelCount(item.substr(equals + 1), item);
    }
  }
  for (size_t column : layout.columns) layout.givenLevels.push_back(byColumn[column]);
  return layout;
}

}  // namespace

int32_t Family::jointCells() const {
  int32_t cells = 1;
  for (int32_t levels : numLevels) cells *= levels;
  return cells;
}

std::vector<std::string> listedNames(const std::string& value, const std::string& option) {
  CsvReader reader(value, option);
  std::vector<std::string> names;
  if (reader.next(names, nullptr) < 0) return names;
  std::vector<std::string> more;
  if (reader.next(more, nullptr) >= 0) fail(exitInput, option + ": the list must be one line");
  return names;
}

namespace {

// One pass over the rows: each kept cell is handed to `coder` as it is
// read, after the row's checks. Returns the number of rows.
int64_t codeRows(CsvReader& reader, const Layout& layout, size_t width, const RowLimits& limits,
                 BatchCoder& coder) {
  std::vector<char> keep(width, 0);
  for (size_t column : layout.columns) keep[column] = 1;
  std::vector<std::string_view> cells(width);
  reader.setBeforeRead([&coder] { coder.handOver(); });
  struct Unhook {
    CsvReader& reader;
    ~Unhook() { reader.setBeforeRead({}); }
  } unhook{reader};
  const auto numVars = static_cast<int64_t>(layout.columns.size());
  // Where the fast way puts each family column's cell, for the batch's
  // column stride.
  std::vector<std::ptrdiff_t> places(width, -1);
  size_t placedStride = 0;
  // Rows within the limits are read the fast way where they can be; the row
  // past them, and any that the fast way leaves, the general way with its
  // checks.
  const int64_t allowed = std::min(limits.rows, limits.codes / numVars);
  int64_t numObs = 0;
  for (;;) {
    int64_t free = 0;
    size_t columnStride = 0;
    CellBatch::Span* rows = coder.room(reader.blockBegin(), free, columnStride);
    if (columnStride != placedStride) {
      for (size_t v = 0; v < layout.columns.size(); ++v) {
        places[layout.columns[v]] = static_cast<std::ptrdiff_t>(v * columnStride);
      }
      placedStride = columnStride;
    }
    const int64_t asked = std::min(free, allowed - numObs);
    const int64_t read = reader.nextPlain(places, rows, 1, asked);
    coder.added(read);
    numObs += read;
    if (read == asked && asked == free) continue;  // the batch is full
    const int64_t count = reader.next(cells, keep);
    if (count < 0) break;
    const auto line = [&] { return reader.name() + ":" + std::to_string(reader.recordLine()); };
    if (count != static_cast<int64_t>(width)) {
      fail(exitInput,
           line() + ": row has " + plural(count, "cell") + ", header has " + std::to_string(width));
    }
    if (numObs == limits.rows) {
      fail(exitInput, line() + ": more than " + std::to_string(limits.rows) + " rows");
    }
    if ((numObs + 1) * numVars > limits.codes) {
      fail(exitInput, line() + ": more than " + std::to_string(limits.codes) +
                          " cells in the family's columns");
    }
    coder.add(cells, layout.columns, reader.blockBegin(), reader.lastCopied());
    ++numObs;
  }
  coder.finish();
  return numObs;
}

// Moves the labels of `codes` into `sorted`, in byte-wise order, and returns
// the sorted rank of each code.
std::vector<int32_t> sortLabels(LabelCodes& codes, std::vector<std::string>& sorted) {
  std::vector<std::string> labels = codes.takeLabels();
  std::vector<int32_t> order(labels.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return labels[static_cast<size_t>(a)] < labels[static_cast<size_t>(b)];
  });
  std::vector<int32_t> rank(labels.size());
  sorted.clear();
  sorted.reserve(labels.size());
  for (size_t r = 0; r < order.size(); ++r) {
    rank[static_cast<size_t>(order[r])] = static_cast<int32_t>(r);
    sorted.push_back(std::move(labels[static_cast<size_t>(order[r])]));
  }
  return rank;
}

// The library's matrix from the column stores, a block of rows at a time,
// on a few threads, so that the pages of the new matrix are also taken in
// parallel; each block is freed once copied, so that the two are not held
// whole together. A block is copied in slices of rows whose part of the
// matrix stays in cache while each column's codes are written into it.
std::unique_ptr<int32_t[]> codeMatrix(std::vector<CodeColumn>& columns,
                                      const std::vector<std::vector<int32_t>>& ranks,
                                      int64_t numObs) {
  if (numObs == 0) return nullptr;
  const size_t numVars = columns.size();
  auto matrix = std::make_unique_for_overwrite<int32_t[]>(static_cast<size_t>(numObs) * numVars);
  // The helpers write through this pointer, not through `matrix`, which is
  // moved out by the return.
  int32_t* const out = matrix.get();
  const size_t blocks = columns[0].blocks();
  const size_t sliceRows = std::max<size_t>(1, (size_t{1} << 13) / numVars);
  std::atomic<size_t> nextBlock{0};
  const auto copyBlocks = [&] {
    for (size_t block; (block = nextBlock.fetch_add(1)) < blocks;) {
      const size_t rows = columns[0].rowsIn(block);
      int32_t* blockStart = out + CodeColumn::firstRow(block) * numVars;
      for (size_t from = 0; from < rows; from += sliceRows) {
        const size_t slice = std::min(sliceRows, rows - from);
        for (size_t v = 0; v < numVars; ++v) {
          columns[v].rankInto(block, from, slice, ranks[v].data(), blockStart + from * numVars + v,
                              numVars);
        }
      }
      for (CodeColumn& column : columns) column.release(block);
    }
  };
#if TARNLOW_CLI_THREADS
  {
    // Blocks are taken in turn, so the work is done whatever helpers start.
    // Every helper is joined before the matrix is returned.
    std::vector<std::thread> helpers;
    struct Join {
      std::vector<std::thread>& threads;
      ~Join() {
        for (std::thread& thread : threads) thread.join();
      }
    } join{helpers};
    const size_t wanted = std::min<size_t>({blocks / 4, 3, size_t(parents::usableCores()) - 1});
    for (size_t t = 0; t < wanted; ++t) {
      try {
        helpers.emplace_back(copyBlocks);
      } catch (const std::system_error&) {
        break;
      }
    }
    copyBlocks();
  }
#else
  copyBlocks();
#endif
  return matrix;
}

}  // namespace

Family readFamily(CsvReader& reader, const FamilyRequest& request, const RowLimits& limits) {
  const std::string& fileName = reader.name();
  std::vector<std::string> header;
  reader.skipByteOrderMark();
  if (reader.next(header, nullptr) < 0) fail(exitInput, fileName + ": empty file, no header line");
  if (!request.separatorGiven && header.size() == 1) {
    // One column whose name holds another common separator: most likely a
    // file of that separator, read as one column.
    for (const auto& [separator, option] : {std::pair{';', "';'"}, std::pair{'\t', "tab"}}) {
      if (header[0].find(separator) == std::string::npos) continue;
      fail(exitInput, fileName + ":1: the header is one column named " + quotedText(header[0]) +
                          ", which holds " + (separator == ';' ? "';'" : "a tab") +
                          ": for a file separated by " + (separator == ';' ? "';'" : "tabs") +
                          " give --sep " + option + ", for one column --sep ','");
    }
  }
  const Layout layout = chooseColumns(header, request, fileName);
  const size_t numVars = layout.columns.size();
  BatchCoder coder(numVars);
  const int64_t numObs = codeRows(reader, layout, header.size(), limits, coder);

  // Sorted labels, the level counts and their checks.
  Family family;
  family.numObs = static_cast<int32_t>(numObs);
  family.labels.resize(numVars);
  std::vector<std::vector<int32_t>> ranks;
  for (size_t v = 0; v < numVars; ++v) {
    const std::string& name = header[layout.columns[v]];
    ranks.push_back(sortLabels(coder.codes[v], family.labels[v]));
    const auto observed = static_cast<int64_t>(family.labels[v].size());
    const int64_t given = layout.givenLevels[v];
    if (given != 0 && given < observed) {
      fail(exitInput,
           fileName + ": column " + quotedText(name) + " has " + std::to_string(observed) +
               " distinct values, more than its --levels count " + std::to_string(given));
    }
    if (given == 0 && observed == 0) {
      fail(exitInput, fileName + ": column " + quotedText(name) +
                          " has no values; give its level count with --levels");
    }
    if (numObs > 1 && observed == numObs) {
      family.warnings.push_back("column " + quotedText(name) +
                                " has a different value in each of " + std::to_string(numObs) +
                                " rows: an identifier or a number rather than a category?");
    }
    family.names.push_back(name);
    family.numLevels.push_back(static_cast<int32_t>(given != 0 ? given : observed));
  }
  int64_t jointCells = 1;
  for (int32_t levels : family.numLevels) {
    jointCells *= levels;
    // --parent-sets checks the tables of its own families.
    if (jointCells > maxCount && request.anyTableSize) break;
    if (jointCells > maxCount) {
      fail(exitInput, fileName + ": the family's joint table would have more than " +
                          std::to_string(maxCount) + " cells");
    }
  }
  family.data = codeMatrix(coder.columns, ranks, numObs);
  return family;
}

}  // namespace tarnlow::cli
