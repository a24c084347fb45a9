// Table printing, with every cell and with the occupied cells alone, and the
// quoting of names in messages.
#include "printing.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "messages.hpp"

namespace tarnlow::cli {
namespace {

std::string printed(const Family& family, const std::vector<int32_t>& joint,
                    const std::vector<int32_t>& marginal, int64_t cellLimit) {
  std::FILE* file = std::tmpfile();
  printTables(file, family, joint.data(), marginal.data(), cellLimit);
  // The stream starts at position zero, so its position after the last write is the length of the
  // output in bytes.
  std::string text(static_cast<size_t>(std::ftell(file)), '\0');
  // C requires a repositioning call between writing to a stream and reading from it; the rewind
  // also takes the read back to the first byte.
  std::rewind(file);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
  std::fclose(file);
  return text;
}

// X with levels p, q and one unobserved; Y with a, b.
Family smallFamily() {
  Family family;
  family.names = {"X", "Y"};
  // The second label of Y is the empty string, which the tables must show as two quote marks. X
  // has two labels but three levels, so code 2 is the unobserved one.
  family.labels = {{"p", "q"}, {"a", ""}};
  family.numLevels = {3, 2};
  family.numObs = 12;
  return family;
}

// The limit is inclusive: six cells with a limit of 6 are listed in full, zeros too. Cell index 3
// is X code 1 times 2 plus Y code 1, so the count 11 lands on q with the empty label.
TEST(Printing, EveryCellUpToTheLimit) {
  EXPECT_EQ(printed(smallFamily(), {1, 0, 0, 11, 0, 0}, {1, 11, 0}, 6),
            "\njoint table: X, Y; 6 cells, Y varying fastest\n"
            "X               Y   count\n"
            "p               a       1\n"
            "p               \"\"      0\n"
            "q               a       0\n"
            "q               \"\"     11\n"
            "(unobserved 1)  a       0\n"
            "(unobserved 1)  \"\"      0\n"
            "\nmarginal table: X; 3 cells\n"
            "X               count\n"
            "p                   1\n"
            "q                  11\n"
            "(unobserved 1)      0\n");
}

TEST(Printing, OccupiedCellsAlonePastTheLimit) {
  // The joint table is past the limit, the marginal one is not.
  EXPECT_EQ(printed(smallFamily(), {1, 0, 0, 11, 0, 0}, {1, 11, 0}, 5),
            "\njoint table: X, Y; 6 cells, Y varying fastest; 4 empty cells not listed\n"
            "X               Y   count\n"
            "p               a       1\n"
            "q               \"\"     11\n"
            "\nmarginal table: X; 3 cells\n"
            "X               count\n"
            "p                   1\n"
            "q                  11\n"
            "(unobserved 1)      0\n");
  // Every row listed without the limit is listed with it when occupied.
  Family three;
  three.names = {"A", "B", "C"};
  three.labels = {{"0", "1"}, {"0", "1", "2"}, {"0", "1", "2", "3"}};
  three.numLevels = {2, 3, 4};
  std::vector<int32_t> joint(24, 0), marginal(6, 0);
  // The counts are 1, 6, 12, 13 and 24, leaving 24 - 5 = 19 joint cells empty.
  for (int cell : {0, 5, 11, 12, 23}) joint[static_cast<size_t>(cell)] = cell + 1;
  // C has four levels and varies fastest, so each run of four joint cells adds up to one marginal
  // cell. Only marginal cell 4, joint cells 16 to 19, stays empty.
  for (size_t cell = 0; cell < 24; ++cell) marginal[cell / 4] += joint[cell];
  std::istringstream all(printed(three, joint, marginal, 24));
  std::string listed = printed(three, joint, marginal, 0), want, line;
  while (std::getline(all, line)) {
    // Labels here are digits, while titles and column headings start with a letter, so the first
    // byte tells a cell row from the rest.
    const bool cellLine = !line.empty() && line[0] >= '0' && line[0] <= '9';
    // A zero count is a lone 0 after padding; checking for the space keeps a count such as 10.
    if (!cellLine || line.back() != '0' || line[line.size() - 2] != ' ') want += line + "\n";
  }
  for (const char* heading : {"varying fastest", "; 6 cells"}) {
    // The joint heading says 24 cells, so "; 6 cells" can match only the marginal one.
    const size_t at = want.find(heading) + std::string(heading).size();
    want.insert(at,
                heading[0] == 'v' ? "; 19 empty cells not listed" : "; 1 empty cell not listed");
  }
  EXPECT_EQ(listed, want);
}

// `body` in quotes, then `tail`.
std::string inQuotes(const std::string& body, const char* tail = "") {
  return std::string(1, '"').append(body).append(1, '"').append(tail);
}

TEST(Messages, QuotedNamesAreCutPast80Bytes) {
  const std::string e = "\xC3\xA9";  // é in UTF-8
  std::string newlines;
  // The limit applies to the bytes of the name, not to the text shown: 80 newlines become 320
  // characters and are still not cut.
  for (int i = 0; i < 80; ++i) newlines += "\\x0A";
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"", inQuotes("")},
      {"a\"b\\c\td", inQuotes("a\\\"b\\\\c\\x09d")},
      {std::string(80, 'x'), inQuotes(std::string(80, 'x'))},
      {std::string(81, 'x'), inQuotes(std::string(80, 'x') + "...", " (81 bytes)")},
      // Not cut inside a character: é would take bytes 80 and 81.
      {std::string(79, 'x') + e + "y", inQuotes(std::string(79, 'x') + "...", " (82 bytes)")},
      {std::string(78, 'x') + e + "y", inQuotes(std::string(78, 'x') + e + "...", " (81 bytes)")},
      {std::string(100, '\n'), inQuotes(newlines + "...", " (100 bytes)")},
  };
  for (const auto& c : cases) EXPECT_EQ(quotedText(c.text), c.shown);
}

}  // namespace
}  // namespace tarnlow::cli
