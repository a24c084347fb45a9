// The bits of a double, for comparing stored scores exactly: shared by the
// tests, the robustness programs and the fuzzers.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarnlow {

inline uint64_t bitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

}  // namespace tarnlow
