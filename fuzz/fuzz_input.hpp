// Carves typed arguments from the fuzz bytes. Each value takes a selector
// byte that picks a shape (mostly valid, sometimes a boundary or a broken
// value) and then the bytes that shape needs; past the end of the input every
// read gives 0, so any prefix of an input is itself an input.
//
// Each input is run twice when its first byte is even: read as a call that
// keeps the contract, so that the comparison with the plain evaluation runs
// on every input, and read as a call that may break it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "../tests/bits_of.hpp"
#include "guarded.hpp"

namespace tarnlow::fuzz {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// The largest calls a target makes. The everyday targets keep every size
// small, so that one input takes a fraction of a millisecond and the search
// goes deep; the huge-table target lifts the limits to the contract's.
struct Limits {
  int64_t maxCodes;      // codes written out; larger calls are shrunk
  int64_t maxCells;      // table cells of a call that is made at all
  int64_t maxReadCells;  // cells of a table that the library reads in full
};
inline constexpr Limits kSmallCalls{int64_t{1} << 12, int64_t{1} << 12, int64_t{1} << 12};
inline constexpr Limits kHugeCalls{int64_t{1} << 22, kInt32Max, int64_t{1} << 20};

class FuzzInput {
 public:
  // Keeping the contract, only shapes that keep it are chosen (apart from
  // level counts whose product passes 2^31 - 1).
  FuzzInput(const uint8_t* bytes, std::size_t size, bool keepsContract)
      : bytes_(bytes), size_(size), keepsContract_(keepsContract) {}

  bool keepsContract() const { return keepsContract_; }

  bool exhausted() const { return offset_ >= size_; }

  // The next sizeof(T) bytes as a little-endian value on every machine, so
  // that an input file means the same call everywhere.
  template <typename T>
  T take() {
    using Bits = std::conditional_t<
        sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t,
                           std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    static_assert(sizeof(Bits) == sizeof(T) && std::is_trivially_copyable_v<T>);
    Bits bits = 0;
    for (std::size_t i = 0; i < sizeof(T) && offset_ < size_; ++i)
      bits = static_cast<Bits>(bits | static_cast<Bits>(Bits{bytes_[offset_++]} << (8 * i)));
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
  }

  uint8_t byte() { return take<uint8_t>(); }
  bool oneIn(unsigned n) { return byte() % n == 0; }

  // A level count: mostly 1 to 8, sometimes 0, negative, or a size near
  // the 32-bit limits (46341 squared and 65536 * 32768 pass 2^31 - 1, 46340
  // squared does not; 2^31 - 1 is prime, so only it and 1s reach it exactly).
  int32_t levelCount() {
    static constexpr int32_t kBig[] = {
        2,     3,     9,       255,           1000,    4096,      46340,         46341,
        32768, 65536, 1 << 20, (1 << 22) + 1, 1 << 30, kInt32Max, kInt32Max - 1, 1 << 16};
    const uint8_t selector = byte();
    const unsigned shape = selector % 32;
    switch (keepsContract_ && (shape < 2 || shape == 4) ? 2 : shape) {
      case 0:
        return 0;
      case 1:
        return selector & 0x20 ? -1 : kInt32Min;
      case 2:
      case 3:
        return kBig[byte() % (sizeof kBig / sizeof kBig[0])];
      case 4:
        return take<int32_t>();
      case 5:
        return 1 + byte();
      case 6:
      case 7:
      case 8:
        return 1;
      default:
        return 1 + selector % 8;
    }
  }

  // A count of variables: mostly 1 to 6, sometimes 0, negative or large.
  int32_t numVars() {
    const uint8_t selector = byte();
    const unsigned shape = selector % 24;
    switch (keepsContract_ && shape < 4 && shape != 2 ? 4 : shape) {
      case 0:
        return 0;
      case 1:
        return selector & 0x80 ? -1 : kInt32Min;
      case 2:
        return 7 + byte() % 64;
      case 3:
        return selector & 0x80 ? 1 << 30 : kInt32Max;
      default:
        return 1 + selector % 6;
    }
  }

  // A count of observations: mostly small, sometimes 0, negative, large,
  // or large enough that numObs * numVars passes 2^31 - 1.
  int32_t numObs() {
    const uint8_t selector = byte();
    const unsigned shape = selector % 32;
    switch (keepsContract_ && (shape == 1 || shape == 3) ? 4 : shape) {
      case 0:
        return 0;
      case 1:
        return selector & 0x80 ? -1 : kInt32Min;
      case 2:
        return 1 << (10 + byte() % 9);  // up to 2^18, codes from a generator
      case 3:
        return selector & 0x80 ? kInt32Max : (1 << 30) + 1;
      case 4:
        return 1;
      default:
        return 1 + byte() % 64;
    }
  }

  // A code for a variable of `levels` levels: valid (for a level count of
  // at least 1) unless `broken` and the input breaks contracts, and then
  // only for some selectors, so that exhausted input gives valid codes.
  int32_t code(int32_t levels, bool broken) {
    const uint8_t selector = byte();
    if (!keepsContract_ && broken && selector % 8 == 7) return badCode(levels);
    if (levels < 1) return selector & 1 ? 0 : -1;
    return static_cast<int32_t>(uint32_t{selector} * 2654435761u % static_cast<uint32_t>(levels));
  }

  // A code outside 0 ... levels - 1.
  int32_t badCode(int32_t levels) {
    switch (byte() % 6) {
      case 0:
        return -1;
      case 1:
        return kInt32Min;
      case 2:
        return levels;
      case 3:
        return levels < kInt32Max ? levels + 1 : levels;
      case 4:
        return kInt32Max;
      default: {
        const int32_t raw = take<int32_t>();
        return raw >= 0 && raw < levels ? -1 - raw : raw;
      }
    }
  }

  // A total prior weight: mostly log-uniform in 1e-3 ... 1e3, sometimes a
  // value outside the contract or at the edges of the double range.
  double alpha() {
    static constexpr double kOdd[] = {0.0,
                                      -0.0,
                                      -1.0,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::denorm_min(),
                                      1e-310,
                                      std::numeric_limits<double>::min(),
                                      1e-300,
                                      1e300,
                                      std::numeric_limits<double>::max(),
                                      1.0,
                                      0.5,
                                      1e-3,
                                      1e3};
    const uint8_t selector = byte();
    switch (selector % 16) {
      case 0:
      case 1: {
        // The first six are outside the contract.
        constexpr unsigned kNumOdd = sizeof kOdd / sizeof kOdd[0];
        return kOdd[keepsContract_ ? 6 + byte() % (kNumOdd - 6) : byte() % kNumOdd];
      }
      case 2:
        if (keepsContract_) return std::fabs(take<double>());  // may still be inf or NaN
        return take<double>();
      default: {
        const double unit = take<uint16_t>() / 65535.0;
        return std::pow(10.0, -3.0 + 6.0 * unit);
      }
    }
  }

 private:
  const uint8_t* bytes_;
  std::size_t size_;
  std::size_t offset_ = 0;
  bool keepsContract_;
};

// Inputs larger than the fuzz bytes are completed by a fixed generator
// seeded from them; compiled without coverage feedback, as these loops run
// over millions of cells.
// Sets codes[from ...] to valid codes of `numVars` variables (a level count
// below 1, or none in `levels`, gives code 0).
void generateCodes(std::vector<int32_t>& codes, std::size_t from, int32_t numVars,
                   const std::vector<int32_t>& levels, uint64_t seed);
// Sets cells[from ...] to counts 0 ... 7.
void generateCells(std::vector<int32_t>& cells, std::size_t from, uint64_t seed);

// The numCodes codes of numVars variables with the given level counts: the
// first kCarvedCodes from the fuzz bytes, the rest from the generator. A
// call that may break its contract often gets one code out of range
// anywhere, the others valid, so that it must be rejected whichever
// observation and variable the bad code falls on.
std::vector<int32_t> carveCodes(FuzzInput& in, int64_t numCodes, int32_t numVars,
                                const std::vector<int32_t>& levels);
// The same into `codes`, whose storage is reused.
void carveCodes(FuzzInput& in, int64_t numCodes, int32_t numVars,
                const std::vector<int32_t>& levels, std::vector<int32_t>& codes);

// The number of codes a call of numVars x numObs writes out: numObs shrunk
// so that there are at most limits.maxCodes, and none when the sizes break
// the contract.
inline int64_t codesWithin(const Limits& limits, int32_t numVars, int32_t& numObs) {
  const int64_t asked = int64_t{numObs} * numVars;
  if (numVars < 1 || numObs <= 0 || asked > kInt32Max) return 0;
  if (asked > limits.maxCodes) numObs = static_cast<int32_t>(limits.maxCodes / numVars);
  return int64_t{numObs} * numVars;
}

template <typename Run>
int runBothWays(const uint8_t* bytes, std::size_t size, Run run) {
  if (size == 0) return 0;
  // An array no caller could hold in this address space leaves that
  // reading of the input out.
  const auto runOne = [&](bool keepsContract) {
    try {
      run(FuzzInput(bytes + 1, size - 1, keepsContract));
    } catch (const BeyondAddressSpace&) {
    }
  };
  runOne(true);
  if (bytes[0] % 2 == 0) runOne(false);
  return 0;
}

using ::tarnlow::bitsOf;

}  // namespace tarnlow::fuzz
