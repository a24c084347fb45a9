// The codes of the column entry's target as a host holds them: one column
// of 1, 2 or 4 signed bytes a code, base added. The loops over them run
// over millions of codes per input and are compiled without coverage.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "score/columns.hpp"

namespace tarnlow::fuzz {

// The bytes a code takes in a column of `width` (a width outside the
// contract, 3, is held as 4).
inline int32_t storedWidth(int32_t width) { return width == 3 ? 4 : width; }

// The code at `row` of a column of `width` stored bytes, signed.
inline int64_t hostCode(const unsigned char* bytes, int32_t width, int32_t row) {
  const unsigned char* at = bytes + std::size_t(row) * std::size_t(width);
  if (width == 1) return static_cast<int8_t>(*at);
  if (width == 2) {
    int16_t code;
    std::memcpy(&code, at, sizeof code);
    return code;
  }
  int32_t code;
  std::memcpy(&code, at, sizeof code);
  return code;
}

// Every column of `rows` observation-major codes, each with its column's
// base added and narrowed to the low bytes of its stored width, into
// bytes[v]: one pass over the codes, however many columns.
void spreadColumns(const std::vector<int32_t>& gathered,
                   const std::vector<score::CodeColumn>& columns, int32_t rows,
                   std::vector<std::vector<unsigned char>>& bytes);

// The host's codes less their bases, observation-major, as findLogMargLik
// takes them, into `gathered`.
void gatherColumns(const std::vector<score::CodeColumn>& columns,
                   const std::vector<std::vector<unsigned char>>& bytes, int32_t rows,
                   std::vector<int32_t>& gathered);

// The first code outside its column's range, in observation order (row by
// row, each row column by column); column -1 when there is none. Missing
// is -1 in a column of base 0, and INT_MIN in a 4-byte column of base 1.
struct BadHostCode {
  int32_t column = -1, row = -1;
  bool missing = false;
};
BadHostCode firstBadHostCode(const std::vector<score::CodeColumn>& columns,
                             const std::vector<std::vector<unsigned char>>& bytes, int32_t rows);

}  // namespace tarnlow::fuzz
