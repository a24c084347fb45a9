// The libFuzzer entry of an everyday target: the body that the build names
// (TARNLOW_FUZZ_BODY, one of targets.hpp's) with the small calls' limits.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  using namespace tarnlow::fuzz;
  return runBothWays(bytes, size, [](FuzzInput in) { TARNLOW_FUZZ_BODY(in, kSmallCalls); });
}
