// Family coding: column choice, sorted codes, level counts, the column store
// across its widths and blocks, and the limits checked while reading.
#include "family.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "code_column.hpp"
#include "messages.hpp"

namespace tarnlow::cli {
namespace {

// A request as the options give it; null for an option not given.
FamilyRequest ask(const char* child, const char* parents, std::vector<std::string> levels = {}) {
  FamilyRequest request;
  if (child != nullptr) request.child = child;
  if (parents != nullptr) request.parents = parents;
  request.levels = std::move(levels);
  return request;
}

Family coded(const std::string& text, const FamilyRequest& request = {},
             const RowLimits& limits = {}) {
  CsvReader reader(text, "t");
  return readFamily(reader, request, limits);
}

std::vector<int32_t> codesOf(const Family& family) {
  const auto size = static_cast<size_t>(family.numObs) * static_cast<size_t>(family.numVars());
  return {family.data.get(), family.data.get() + size};
}

std::string failureOf(const std::string& text, const FamilyRequest& request,
                      const RowLimits& limits = {}) {
  try {
    coded(text, request, limits);
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.exitCode, exitInput);
    return failure.message;
  }
  return "no failure";
}

TEST(Family, ParentsInTheOrderGivenChildLastCodesSorted) {
  const std::string text = "C,B,A\nz,b,1\ny,b,2\nz,a,1\n";
  const Family given = coded(text, ask("A", "B,C"));
  EXPECT_EQ(given.names, (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(given.labels,
            (std::vector<std::vector<std::string>>{{"a", "b"}, {"y", "z"}, {"1", "2"}}));
  EXPECT_EQ(given.numLevels, (std::vector<int32_t>{2, 2, 2}));
  EXPECT_EQ(codesOf(given), (std::vector<int32_t>{1, 1, 0, 1, 0, 1, 0, 1, 0}));
  // Defaults: the last column is the child, the others parents in file order.
  const Family defaults = coded(text);
  EXPECT_EQ(defaults.names, (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(codesOf(defaults), (std::vector<int32_t>{1, 1, 0, 0, 1, 1, 1, 0, 0}));
  // Byte-wise order, and unobserved levels after the observed ones.
  const Family bytes = coded("A\nb\nB\n b\n", ask(nullptr, nullptr, {"A=5"}));
  EXPECT_EQ(bytes.labels[0], (std::vector<std::string>{" b", "B", "b"}));
  EXPECT_EQ(bytes.numLevels, (std::vector<int32_t>{5}));
  EXPECT_EQ(codesOf(bytes), (std::vector<int32_t>{2, 1, 0}));
}

TEST(Family, CodesStayRightAcrossWidthsAndBlocks) {
  // 70000 labels pass both widenings (256 and 65536 labels), and the rows
  // fill more than one block of the store.
  const size_t rows = CodeColumn::blockRows + 12345;
  std::string text = "A,B\n";
  std::vector<std::string> labels;
  for (size_t row = 0; row < rows; ++row) {
    const std::string label = std::to_string((row * 7919) % 70000);
    labels.push_back(label);
    text += label + "," + (row % 3 == 0 ? "x" : "y") + "\n";
  }
  // From memory, and from a file in small blocks: many batches, and rows
  // across block ends that are read the general way.
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  CsvReader fileReader(file, "t", 4093);
  const Family fromFile = readFamily(fileReader, {});
  std::fclose(file);
  const Family family = coded(text);
  EXPECT_EQ(codesOf(fromFile), codesOf(family));
  EXPECT_EQ(fromFile.labels, family.labels);
  std::vector<std::string> sorted = labels;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  ASSERT_EQ(family.labels[0], sorted);
  ASSERT_EQ(family.numObs, static_cast<int32_t>(rows));
  for (size_t row = 0; row < rows; ++row) {
    const auto code = family.data[2 * row];
    ASSERT_EQ(sorted[static_cast<size_t>(code)], labels[row]) << "row " << row;
    ASSERT_EQ(family.data[2 * row + 1], row % 3 == 0 ? 0 : 1) << "row " << row;
  }
}

// The family of `text` coded record by record through the reader's
// general way, independently of the coder: columns parents first (file
// order), child last, codes by sorted label.
std::vector<int32_t> codedByRecords(const std::string& text, const std::vector<size_t>& columns,
                                    char separator) {
  CsvReader reader(text, "t", separator);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> cells;
  reader.next(cells, nullptr);  // the header
  for (cells.clear(); reader.next(cells, nullptr) >= 0; cells.clear()) records.push_back(cells);
  std::vector<int32_t> codes(records.size() * columns.size());
  for (size_t v = 0; v < columns.size(); ++v) {
    std::vector<std::string> labels;
    for (const auto& record : records) labels.push_back(record[columns[v]]);
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    for (size_t row = 0; row < records.size(); ++row) {
      const auto at = std::lower_bound(labels.begin(), labels.end(), records[row][columns[v]]);
      codes[row * columns.size() + v] = static_cast<int32_t>(at - labels.begin());
    }
  }
  return codes;
}

TEST(Family, EveryWayThroughTheFileCodesTheSame) {
  // Rows of cells of 0 to 9 bytes, so that cells, CRLF pairs and records
  // end at every offset of the reader's 64-byte scan and of small blocks;
  // among them blank lines, quoted records and CRLF, CR and LF line ends.
  for (const char separator : {',', '\t'}) {
    SCOPED_TRACE(separator == ',' ? "commas" : "tabs");
    const std::string sep(1, separator);
    std::string text = "p" + sep + "q" + sep + "r" + sep + "s\r\n";
    const char* const ends[] = {"\n", "\r\n", "\r"};
    for (int row = 0; row < 400; ++row) {
      for (int column = 0; column < 4; ++column) {
        const int size = (row * 7 + column * 3) % 10;
        std::string cell(static_cast<size_t>(size), static_cast<char>('a' + (row + column) % 3));
        if (row % 37 == 5 && column == 1) cell = "\"" + cell + sep + ",\"\"x\"";
        text += (column == 0 ? "" : sep) + cell;
      }
      text += ends[(row / 3) % 3];
      if (row % 29 == 0) text += "\n";
    }
    const std::vector<size_t> familyColumns{0, 2, 3};
    const std::vector<int32_t> want = codedByRecords(text, familyColumns, separator);
    FamilyRequest request = ask("s", "p,r");
    request.separatorGiven = true;
    CsvReader fromMemory(text, "t", separator);
    EXPECT_EQ(codesOf(readFamily(fromMemory, request)), want);
    // Small blocks cost a hand-over to the coder's threads each.
    for (size_t block :
         {size_t{7}, size_t{63}, size_t{64}, size_t{65}, size_t{200}, size_t{4096}}) {
      SCOPED_TRACE("blocks of " + std::to_string(block));
      std::FILE* file = std::tmpfile();
      std::fwrite(text.data(), 1, text.size(), file);
      std::rewind(file);
      CsvReader reader(file, "t", block, separator);
      const Family family = readFamily(reader, request);
      std::fclose(file);
      EXPECT_EQ(codesOf(family), want);
    }
  }
  // A ragged row after many read the fast way is named by its line: the
  // header, then 60 rows of one line each and a blank line.
  std::string ragged = "a,b\r\n";
  for (int row = 0; row < 60; ++row) ragged += "x,y\r\n";
  ragged += "\r\nx\r\n";
  EXPECT_EQ(failureOf(ragged, {}), "t:63: row has 1 cell, header has 2");
}

TEST(Family, LongStretchesOfEachLineEndCodeTheSame) {
  // Hundreds of rows of each line end in turn, so that the reader leaves its
  // quickest way for CR line ends and a quoted row and comes back to it;
  // then a ragged row far down is named by its line.
  std::string text = "a,b,c\n";
  int lines = 1;
  const char* const ends[] = {"\r", "\n", "\r\n", "\n"};
  for (int row = 0; row < 2400; ++row) {
    text += 'x';
    text += std::to_string(row % 7);
    text += row == 1500 ? ",\"q,\"," : ",y" + std::to_string(row % 11) + ",";
    text += std::string(static_cast<size_t>(row % 5), 'z');
    text += ends[row / 600];
    ++lines;
  }
  const std::vector<int32_t> want = codedByRecords(text, {0, 1, 2}, ',');
  EXPECT_EQ(codesOf(coded(text)), want);
  for (size_t block : {size_t{100}, size_t{4096}}) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    CsvReader reader(file, "t", block);
    const Family family = readFamily(reader, {});
    std::fclose(file);
    EXPECT_EQ(codesOf(family), want);
  }
  EXPECT_EQ(failureOf(text + "x,y\n", {}),
            "t:" + std::to_string(lines + 1) + ": row has 2 cells, header has 3");
}

TEST(LabelCodes, ShortLabelsGetTheirFirstAppearanceCodes) {
  // Labels of up to 8 bytes are read as one word: labels whose words are
  // equal but for their size (a NUL byte after them, the empty label), in
  // their hundreds so that some share a cache entry, keep their own codes;
  // labels at the start of the buffer and past 8 bytes take the table alone.
  using namespace std::string_literals;
  std::vector<std::string> labels = {
      "a"s, "a\0"s, "\0a"s, ""s, "\0"s, "\0\0\0\0\0\0\0\0"s, "12345678"s, "123456789"s, "2345678"s};
  for (int label = 0; label < 300; ++label) {
    labels.push_back(std::to_string(label));
    labels.push_back(labels.back() + "\0"s);
  }
  std::string buffer;
  std::vector<std::pair<size_t, size_t>> cells;  // offset, size
  for (int round = 0; round < 3; ++round) {
    for (size_t label = 0; label < labels.size(); ++label) {
      const std::string& cell = labels[(label * 11 + static_cast<size_t>(round)) % labels.size()];
      cells.emplace_back(buffer.size(), cell.size());
      buffer += cell;
    }
  }
  LabelCodes codes;
  std::vector<std::string> firstSeen;
  for (const auto& [offset, size] : cells) {
    const std::string_view cell(buffer.data() + offset, size);
    auto seen = std::find(firstSeen.begin(), firstSeen.end(), cell);
    if (seen == firstSeen.end()) seen = firstSeen.insert(firstSeen.end(), std::string(cell));
    ASSERT_EQ(codes.codeOf(cell, buffer.data()), static_cast<uint32_t>(seen - firstSeen.begin()))
        << "at offset " << offset;
  }
  EXPECT_EQ(codes.takeLabels(), firstSeen);
}

TEST(Family, LimitsAreCheckedAsEachRowIsRead) {
  // The row past a limit fails before the malformed row after it is read.
  const std::string text = "a,b\n1,2\n3,4\n5,6\n7,8\n\"not closed\n";
  EXPECT_EQ(failureOf(text, {}, RowLimits{3, maxCount}), "t:5: more than 3 rows");
  EXPECT_EQ(failureOf(text, {}, RowLimits{maxCount, 5}),
            "t:4: more than 5 cells in the family's columns");
  EXPECT_EQ(failureOf(text, ask(nullptr, ""), RowLimits{maxCount, 3}),
            "t:5: more than 3 cells in the family's columns");
  EXPECT_EQ(coded("a,b\n1,2\n3,4\n", {}, RowLimits{2, 4}).numObs, 2);
}

TEST(Family, MessagesNameTheCause) {
  const std::string longName(1000, 'n');
  const std::string cutName = "'" + std::string(80, 'n') + "...' (1000 bytes)";
  const struct {
    std::string text;
    FamilyRequest request;
    std::string message;
  } cases[] = {
      // A byte-order mark is passed over only at the start of the file.
      {"X,\xEF\xBB\xBFY\n0,1\n", ask("Y", nullptr), "t:1: --child: no column named 'Y'"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFX,Y\n0,1\n", ask("Z", "X"), "t:1: --child: no column named 'Z'"},
      // The near name, if there is one: by case, by spaces around it, or a
      // few edits away; the first of several.
      {"Survived,Sex\n1,2\n", ask("survived", nullptr),
       "t:1: --child: no column named 'survived'; did you mean 'Survived'?"},
      {"Survived,Sex\n1,2\n", ask(nullptr, "Sx"),
       "t:1: --parents: no column named 'Sx'; did you mean 'Sex'?"},
      {"a, b\n1,2\n", ask("b", nullptr),
       "t:1: --child: no column named 'b'; did you mean ' b' (column 2, with a leading space)?"},
      {"abc,bac,b\n1,2,3\n", ask("bbc", nullptr),
       "t:1: --child: no column named 'bbc'; did you mean 'abc'?"},
      {"ab,b\n1,2\n", ask("bb", nullptr), "t:1: --child: no column named 'bb'"},
      {"a,b,c\n1,2,3\n", ask("z", nullptr), "t:1: --child: no column named 'z'"},
      {"a,b\n1,2\n", ask("b", nullptr, {"B=2"}),
       "t:1: --levels: no column named 'B'; did you mean 'b'?"},
      // Long names are suggested by case and spaces alone.
      {longName + "x,b\n1,2\n", ask(longName.c_str(), nullptr),
       "t:1: --child: no column named " + cutName},
      {" " + longName + ",b\n1,2\n", ask(longName.c_str(), nullptr),
       "t:1: --child: no column named " + cutName + "; did you mean ' " + std::string(79, 'n') +
           "...' (1001 bytes) (column 1, with a leading space)?"},
      // A file of another separator, read as one column.
      {"a;b\n1;2\n",
       {},
       "t:1: the header is one column named 'a;b', which holds ';': for a file separated by ';' "
       "give --sep ';', for one column --sep ','"},
      {"a\tb\n1\t2\n", ask("b", nullptr),
       "t:1: the header is one column named 'a\\x09b', which holds a tab: for a file separated "
       "by tabs give --sep tab, for one column --sep ','"},
      // The family's own faults, worded as the hosts word them.
      {"a,b\n1,2\n", ask("a", "b,a"), "--parents: the child 'a' is among its parents"},
      {"a,b\n1,2\n", ask("a", "b,b"), "--parents: parent 'b' is named twice"},
      // A long name is quoted in part.
      {longName + "\n",
       {},
       "t: column " + cutName + " has no values; give its level count with --levels"},
      {longName + "," + longName + "\n1,2\n", ask(longName.c_str(), nullptr),
       "t:1: column name " + cutName + " is not unique (columns 1 and 2)"},
      {"a,b\n1,2\n3\n", {}, "t:3: row has 1 cell, header has 2"},
      {"a,b\n1,2\n3,4\n", ask(nullptr, nullptr, {"a=1"}),
       "t: column 'a' has 2 distinct values, more than its --levels count 1"},
      {"a,b,c\n1,1,1\n", ask(nullptr, nullptr, {"a=65536,b=32768"}),
       "t: the family's joint table would have more than 2147483647 cells"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(failureOf(c.text, c.request), c.message);
  }
}

TEST(Family, ByteOrderMarkAndSeparatorAreReadOver) {
  // The mark before the header, quoted or not, from memory and from a file.
  const Family plain = coded("X,Y\n0,1\n1,1\n");
  for (const std::string text :
       {"\xEF\xBB\xBFX,Y\n0,1\n1,1\n", "\xEF\xBB\xBF\"X\",Y\n0,1\n1,1\n"}) {
    EXPECT_EQ(coded(text).names, plain.names);
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    CsvReader reader(file, "t");
    EXPECT_EQ(codesOf(readFamily(reader, {})), codesOf(plain));
    std::fclose(file);
  }
  // With the separator given, a one-column header is taken as it is.
  FamilyRequest given;
  given.separatorGiven = true;
  EXPECT_EQ(coded("a;b\n1;2\n", given).names, (std::vector<std::string>{"a;b"}));
  CsvReader semicolons("a;\"b;c\"\n1;2\n", "t", ';');
  EXPECT_EQ(readFamily(semicolons, given).names, (std::vector<std::string>{"a", "b;c"}));
}

TEST(Family, WarnsOfAColumnThatTellsEveryRowApart) {
  const struct {
    const char* text;
    std::vector<std::string> warnings;
  } cases[] = {
      {"id,y\n1,a\n2,a\n3,b\n",
       {"column 'id' has a different value in each of 3 rows: an identifier or a number rather "
        "than a category?"}},
      {"id,y\n1,a\n", {}},  // one row tells nothing apart
      {"x,y\n1,a\n1,b\n2,b\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(coded(c.text).warnings, c.warnings);
  }
}

}  // namespace
}  // namespace tarnlow::cli
