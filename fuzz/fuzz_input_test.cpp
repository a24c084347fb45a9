// The fuzz bytes mean the same values on every machine: multi-byte values
// are read little-endian, and past the end of the input as zero bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"

namespace tarnlow::fuzz {
namespace {

TEST(FuzzInput, ReadsLittleEndianOnEveryMachine) {
  const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                      0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xF8, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF, 0x2A};
  FuzzInput in(bytes.data(), bytes.size(), true);
  EXPECT_EQ(in.take<uint16_t>(), 0x0201u);
  EXPECT_EQ(in.take<uint32_t>(), 0x06050403u);
  EXPECT_EQ(in.take<uint16_t>(), 0x0807u);
  EXPECT_EQ(in.take<double>(), 1.5);  // 0x3FF8000000000000
  EXPECT_EQ(in.take<int32_t>(), -2);
  // One byte left: the rest of the value reads as zero, then all of it.
  EXPECT_EQ(in.take<uint64_t>(), 0x2Au);
  EXPECT_TRUE(in.exhausted());
  EXPECT_EQ(in.take<uint32_t>(), 0u);
}

}  // namespace
}  // namespace tarnlow::fuzz
