// The CSV reader on small inputs, from memory and from a file read in blocks
// of every small size, so that each cell and line end also falls across a
// block boundary.
#include "csv_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "messages.hpp"

namespace tarnlow::cli {
namespace {

using Records = std::vector<std::vector<std::string>>;

// A temporary file holding `text`, closed and removed at the end.
struct TextFile {
  explicit TextFile(const std::string& text) : file(std::tmpfile()) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
  }
  ~TextFile() { std::fclose(file); }
  std::FILE* file;
};

Records readAll(CsvReader& reader, std::vector<int64_t>* lines = nullptr) {
  Records records;
  std::vector<std::string> cells;
  while (reader.next(cells, nullptr) >= 0) {
    records.push_back(cells);
    if (lines != nullptr) lines->push_back(reader.recordLine());
    cells.clear();
  }
  return records;
}

// Runs `check` on a reader of `text` from memory and from files read in
// blocks of 1 to 7 bytes and of the default size.
template <typename Check>
void forEachReader(const std::string& text, Check check) {
  {
    CsvReader reader(text, "t");
    SCOPED_TRACE("from memory");
    check(reader);
  }
  for (size_t block :
       {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}, CsvReader::defaultBlockSize}) {
    TextFile file(text);
    CsvReader reader(file.file, "t", block);
    SCOPED_TRACE("blocks of " + std::to_string(block));
    check(reader);
  }
}

// The same records through the view interface, every column kept.
Records readViews(CsvReader& reader, size_t width) {
  Records records;
  const std::vector<char> keep(width, 1);
  std::vector<std::string_view> cells(width);
  for (int64_t count; (count = reader.next(cells, keep)) >= 0;) {
    const auto kept = std::min(static_cast<size_t>(count), width);
    records.emplace_back(cells.begin(), cells.begin() + static_cast<ptrdiff_t>(kept));
  }
  return records;
}

TEST(CsvReader, RecordsAndLineEnds) {
  const struct {
    const char* name;
    std::string text;
    Records want;
  } cases[] = {
      {"LF", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"CRLF", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"CR alone", "a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}},
      {"mixed", "a\rb\r\nc\nd", {{"a"}, {"b"}, {"c"}, {"d"}}},
      {"no final line end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"blank lines skipped", "\n\r\n\ra\n\n\r", {{"a"}}},
      {"empty cells", ",\n\"\"\n,x", {{"", ""}, {""}, {"", "x"}}},
      {"quoted", "\"x,\"\"y\"\"\r\nz\r\",w\n", {{"x,\"y\"\r\nz\r", "w"}}},
      {"quoted at the end", "\"a\"", {{"a"}}},
      {"bytes kept", "\xEF\xBB\xBF a ,\t\n", {{"\xEF\xBB\xBF a ", "\t"}}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forEachReader(c.text, [&](CsvReader& reader) { EXPECT_EQ(readAll(reader), c.want); });
    // Views, fast and general ways, give the same records when every row
    // is as wide as the first.
    size_t width = c.want.empty() ? 1 : c.want[0].size();
    bool even = true;
    for (const auto& record : c.want) even = even && record.size() == width;
    if (even) {
      forEachReader(c.text,
                    [&](CsvReader& reader) { EXPECT_EQ(readViews(reader, width), c.want); });
    }
  }
}

TEST(CsvReader, LinesCountEveryLineEnd) {
  // A record's line counts the line ends before it, inside quotes too.
  forEachReader("h\r\"a\rb\r\nc\"\nd\r\n\ne", [](CsvReader& reader) {
    std::vector<int64_t> lines;
    EXPECT_EQ(readAll(reader, &lines), (Records{{"h"}, {"a\rb\r\nc"}, {"d"}, {"e"}}));
    EXPECT_EQ(lines, (std::vector<int64_t>{1, 2, 5, 7}));
  });
}

TEST(CsvReader, MalformedQuotingNamesThePlace) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"a,b\n1,2\n\"x,1\n", "t:3:1: quoted cell is not closed"},
      {"a\r\"x\ny\"z", "t:3:3: a closing quote must end its cell"},
      {"a,b\n\"x\"y,1\n", "t:2:4: a closing quote must end its cell"},
      {"a,b\r\nx\"y,1\n", "t:2:2: quote inside an unquoted cell"},
      {"a\r\rbc,d\"", "t:3:5: quote inside an unquoted cell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    forEachReader(c.text, [&](CsvReader& reader) {
      try {
        readAll(reader);
        ADD_FAILURE() << "no failure";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.exitCode, exitInput);
        EXPECT_EQ(failure.message, c.message);
      }
    });
  }
}

TEST(CsvReader, KeepsOnlyMarkedColumns) {
  forEachReader("a,b,c\nlong cell,\"q,\",z,extra\nx\n", [](CsvReader& reader) {
    const std::vector<char> keep{0, 1, 0};
    std::vector<std::string> cells(3, "untouched");
    EXPECT_EQ(reader.next(cells, &keep), 3);
    EXPECT_EQ(cells, (std::vector<std::string>{"untouched", "b", "untouched"}));
    EXPECT_EQ(reader.next(cells, &keep), 4);
    EXPECT_EQ(cells[1], "q,");
    // A short row leaves the cells it lacks as they were.
    EXPECT_EQ(reader.next(cells, &keep), 1);
    EXPECT_EQ(cells[1], "q,");
    EXPECT_EQ(reader.next(cells, &keep), -1);
  });
}

}  // namespace
}  // namespace tarnlow::cli
