// The generators that complete inputs larger than the fuzz bytes, and the
// carving of codes: loops over thousands of values, kept out of coverage.
#include "fuzz_input.hpp"

#include <algorithm>

namespace tarnlow::fuzz {
namespace {

// x % d for every 32-bit x and d > 0 by multiplications with a reciprocal
// taken once (Lemire, Kaser and Kurz, 2019), the high half of the 96-bit
// product formed from two 64-bit ones: a division per code cost as much as
// the generator.
class Remainder {
 public:
  explicit Remainder(uint32_t d) : d_(d), m_(UINT64_MAX / d + 1) {}
  uint32_t of(uint32_t x) const {
    const uint64_t low = m_ * x;
    return static_cast<uint32_t>(((low >> 32) * d_ + (((low & 0xFFFFFFFFu) * d_) >> 32)) >> 32);
  }

 private:
  uint64_t d_;
  uint64_t m_;
};

// splitmix64
class Generator {
 public:
  explicit Generator(uint64_t seed) : state_(seed) {}
  uint32_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }

 private:
  uint64_t state_;
};

}  // namespace

void generateCodes(std::vector<int32_t>& codes, std::size_t from, int32_t numVars,
                   const std::vector<int32_t>& levels, uint64_t seed) {
  if (from >= codes.size()) return;
  if (numVars < 1) {
    std::fill(codes.begin() + std::ptrdiff_t(from), codes.end(), 0);
    return;
  }
  Generator generator(seed);
  std::vector<Remainder> remainders;
  for (std::size_t v = 0; v < std::size_t(numVars); ++v) {
    const int32_t limit = v < levels.size() ? levels[v] : 0;
    remainders.emplace_back(limit < 1 ? 1u : uint32_t(limit));
  }
  // The variable of code k is k % numVars, kept as a counter.
  std::size_t v = from % std::size_t(numVars);
  for (std::size_t k = from; k < codes.size(); ++k) {
    const int32_t limit = v < levels.size() ? levels[v] : 0;
    codes[k] = limit < 1 ? 0 : static_cast<int32_t>(remainders[v].of(generator.next()));
    if (++v == std::size_t(numVars)) v = 0;
  }
}

void generateCells(std::vector<int32_t>& cells, std::size_t from, uint64_t seed) {
  Generator generator(seed);
  for (std::size_t k = from; k < cells.size(); ++k)
    cells[k] = static_cast<int32_t>(generator.next() % 8);
}

// Outside the targets, without coverage: a loop over thousands of codes per
// input, whose branches say nothing of the library.
std::vector<int32_t> carveCodes(FuzzInput& in, int64_t numCodes, int32_t numVars,
                                const std::vector<int32_t>& levels) {
  std::vector<int32_t> codes;
  carveCodes(in, numCodes, numVars, levels, codes);
  return codes;
}

void carveCodes(FuzzInput& in, int64_t numCodes, int32_t numVars,
                const std::vector<int32_t>& levels, std::vector<int32_t>& codes) {
  constexpr int64_t kCarvedCodes = 4096;
  const auto limitOf = [&](std::size_t k) {
    const std::size_t v = k % std::size_t(numVars);
    return v < levels.size() ? levels[v] : 0;
  };
  const bool broken = in.oneIn(3);
  const uint64_t seed = in.take<uint64_t>();
  // Every code is written below: a reused buffer needs no clearing.
  codes.resize(static_cast<std::size_t>(numCodes));
  const auto carved = std::size_t(std::min(numCodes, kCarvedCodes));
  std::size_t k = 0;
  for (; k < carved && !in.exhausted(); ++k) codes[k] = in.code(limitOf(k), broken);
  // Past the input's end every selector reads 0: code 0, or -1 where the
  // level count is below 1. Written directly, as code() would give them.
  for (; k < carved; ++k) codes[k] = limitOf(k) < 1 ? -1 : 0;
  generateCodes(codes, carved, numVars, levels, seed);
  if (!in.keepsContract() && broken && numCodes > 0) {
    const auto at = std::size_t(in.take<uint32_t>() % uint64_t(numCodes));
    codes[at] = in.badCode(limitOf(at));
  }
}

}  // namespace tarnlow::fuzz
