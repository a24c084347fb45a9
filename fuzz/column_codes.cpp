// The column entry target's loops over a host's codes: spreading carved
// codes into columns, gathering them back, and the plain scan for the first
// bad one. Outside the targets, without coverage.
#include "column_codes.hpp"

#include <limits>

namespace tarnlow::fuzz {
namespace {

// Rows [first, end) of column v into `out`, as T.
template <typename T>
void spreadRows(const int32_t* gathered, std::size_t numVars, std::size_t v, int32_t base,
                int32_t first, int32_t end, unsigned char* out) {
  const int32_t* code = gathered + std::size_t(first) * numVars + v;
  for (int32_t row = first; row < end; ++row, code += numVars) {
    // The low bytes, as a host's narrower column holds them.
    const auto narrow = static_cast<T>(int64_t{*code} + base);
    std::memcpy(out + std::size_t(row) * sizeof(T), &narrow, sizeof(T));
  }
}

}  // namespace

void spreadColumns(const std::vector<int32_t>& gathered,
                   const std::vector<score::CodeColumn>& columns, int32_t rows,
                   std::vector<std::vector<unsigned char>>& bytes) {
  const std::size_t numVars = columns.size();
  for (std::size_t v = 0; v < numVars; ++v)
    bytes[v].resize(std::size_t(rows) * std::size_t(storedWidth(columns[v].width)));
  // A block of rows at a time, so that the codes read column by column stay
  // in cache whatever the number of columns.
  constexpr int32_t kBlockRows = 1024;
  for (int32_t first = 0; first < rows; first += kBlockRows) {
    const int32_t end = rows - first > kBlockRows ? first + kBlockRows : rows;
    for (std::size_t v = 0; v < numVars; ++v) {
      const int32_t width = storedWidth(columns[v].width), base = columns[v].base;
      unsigned char* out = bytes[v].data();
      if (width == 1)
        spreadRows<int8_t>(gathered.data(), numVars, v, base, first, end, out);
      else if (width == 2)
        spreadRows<int16_t>(gathered.data(), numVars, v, base, first, end, out);
      else
        spreadRows<int32_t>(gathered.data(), numVars, v, base, first, end, out);
    }
  }
}

void gatherColumns(const std::vector<score::CodeColumn>& columns,
                   const std::vector<std::vector<unsigned char>>& bytes, int32_t rows,
                   std::vector<int32_t>& gathered) {
  const std::size_t numVars = columns.size();
  gathered.resize(std::size_t(rows) * numVars);
  for (std::size_t v = 0; v < numVars; ++v) {
    const int32_t width = storedWidth(columns[v].width), base = columns[v].base;
    const unsigned char* column = bytes[v].data();
    for (int32_t row = 0; row < rows; ++row)
      gathered[std::size_t(row) * numVars + v] =
          static_cast<int32_t>(hostCode(column, width, row) - base);
  }
}

BadHostCode firstBadHostCode(const std::vector<score::CodeColumn>& columns,
                             const std::vector<std::vector<unsigned char>>& bytes, int32_t rows) {
  const auto numVars = static_cast<int32_t>(columns.size());
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t v = 0; v < numVars; ++v) {
      const score::CodeColumn& c = columns[std::size_t(v)];
      const int64_t code = hostCode(bytes[std::size_t(v)].data(), storedWidth(c.width), row);
      if (code >= c.base && code < int64_t{c.levels} + c.base) continue;
      const bool missing =
          (c.base == 0 && code == -1) ||
          (c.base == 1 && c.width == 4 && code == std::numeric_limits<int32_t>::min());
      return {v, row, missing};
    }
  }
  return {};
}

}  // namespace tarnlow::fuzz
