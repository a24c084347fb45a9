// prepareData and releaseData: the host's columns checked as the column
// entry would, copied without their base, and their row bitmaps built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "parents/data.hpp"
#include "parents/parent_sets.hpp"
#include "tables/cell_index.hpp"

namespace tarnlow::parents {

namespace {

// Whether the row bitmaps pay: the processor counts a word's bits in one
// instruction. On x86 the popcount instruction is taken for granted where
// AVX2 is (every such processor has it); elsewhere, and in a portable build
// (whose popcount is the compiler's own code, so that it proves the bitmap
// paths on any machine), the compilers' builtin is assumed to be one.
bool bitmapsPay() noexcept {
#if (defined(__x86_64__) || defined(__i386__)) && !defined(TARNLOW_PORTABLE)
  return tables::haveAvx2();
#else
  return true;
#endif
}

}  // namespace

Prepared prepareData(const score::CodeColumn* columns, int32_t numVars, int32_t numObs) noexcept {
  Prepared result{nullptr, Status::kOk, {0.0, score::ColumnFault::kNone, -1, -1}};
  if (columns == nullptr || numVars < 1 || numObs < 0) {
    result.status = Status::kFault;
    result.fault.fault = score::ColumnFault::kArgument;
    return result;
  }
  // Each column alone, through the column entry: its checks and its report.
  for (int32_t v = 0; v < numVars; ++v) {
    const score::ColumnScore check = score::logMargLikColumns(columns + v, 1, numObs, 1.0);
    if (check.fault != score::ColumnFault::kNone && check.fault != score::ColumnFault::kMemory) {
      result.status = Status::kFault;
      result.fault = check;
      result.fault.column = v;
      return result;
    }
  }
  auto* data = static_cast<Data*>(std::calloc(1, sizeof(Data)));
  if (data == nullptr) {
    result.status = Status::kMemory;
    return result;
  }
  data->numVars = numVars;
  data->numObs = numObs;
  data->levels = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::size_t(numVars)));
  data->codes = static_cast<uint32_t*>(
      std::malloc(sizeof(uint32_t) * (std::size_t(numVars) * std::size_t(numObs) + 1)));
  if (data->levels == nullptr || data->codes == nullptr) {
    releaseData(data);
    result.status = Status::kMemory;
    return result;
  }
  for (int32_t v = 0; v < numVars; ++v) {
    data->levels[v] = columns[v].levels;
    uint32_t* column = data->codes + std::size_t(v) * std::size_t(numObs);
    for (int32_t i = 0; i < numObs; ++i)
      column[i] = uint32_t(score::codeAt(columns[v], i) - columns[v].base);
  }
  // Row bitmaps of the variables of few levels, where the processor counts
  // bits in one instruction.
  data->words = (numObs + 63) / 64;
  data->bitmapAt = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * std::size_t(numVars)));
  if (data->bitmapAt == nullptr) {
    releaseData(data);
    result.status = Status::kMemory;
    return result;
  }
  int64_t bitmapWords = 0;
  for (int32_t v = 0; v < numVars; ++v) {
    const bool few =
        bitmapsPay() && data->levels[v] <= kBitmapLevels &&
        uint64_t(bitmapWords + int64_t{data->levels[v]} * data->words) * 8 <= kBitmapBytes;
    data->bitmapAt[v] = few ? bitmapWords : -1;
    if (few) bitmapWords += int64_t{data->levels[v]} * data->words;
  }
  if (bitmapWords > 0) {
    data->bitmaps = static_cast<uint64_t*>(std::calloc(std::size_t(bitmapWords), sizeof(uint64_t)));
    if (data->bitmaps == nullptr)
      for (int32_t v = 0; v < numVars; ++v) data->bitmapAt[v] = -1;
    for (int32_t v = 0; data->bitmaps != nullptr && v < numVars; ++v) {
      if (data->bitmapAt[v] < 0) continue;
      uint64_t* rows = data->bitmaps + data->bitmapAt[v];
      const uint32_t* column = columnOf(data, v);
      for (int32_t i = 0; i < numObs; ++i)
        rows[std::size_t(column[i]) * std::size_t(data->words) + std::size_t(i / 64)] |=
            uint64_t{1} << (i % 64);
    }
  }
  // Without room for them, or with a variable of more than 256 levels, each
  // set is counted from the columns alone.
  bool narrow = true;
  for (int32_t v = 0; v < numVars; ++v) narrow = narrow && data->levels[v] <= 256;
  if (narrow && numObs > 0) {
    data->narrowCodes =
        static_cast<uint8_t*>(std::malloc(std::size_t(numVars) * std::size_t(numObs)));
    for (int32_t v = 0; data->narrowCodes != nullptr && v < numVars; ++v) {
      const uint32_t* column = columnOf(data, v);
      for (int32_t i = 0; i < numObs; ++i)
        data->narrowCodes[std::size_t(v) * std::size_t(numObs) + std::size_t(i)] =
            uint8_t(column[i]);
    }
  }
  result.data = data;
  return result;
}

void releaseData(Data* data) noexcept {
  if (data == nullptr) return;
  std::free(data->levels);
  std::free(data->codes);
  std::free(data->bitmapAt);
  std::free(data->bitmaps);
  std::free(data->narrowCodes);
  std::free(data);
}

}  // namespace tarnlow::parents
