// The three targets with the contract's own limits: tables of up to 2^31 - 1
// cells (reserved, not committed), millions of codes, joint tables scored
// over their occupied cells. Slow per input; the everyday targets keep their
// calls small. The first byte picks the function, the rest is that
// target's input.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  using namespace tarnlow::fuzz;
  if (size == 0) return 0;
  switch (bytes[0] % 3) {
    case 0:
      return runBothWays(bytes + 1, size - 1, [](FuzzInput in) { fuzzTabulate(in, kHugeCalls); });
    case 1:
      return runBothWays(bytes + 1, size - 1, [](FuzzInput in) { fuzzCollapse(in, kHugeCalls); });
    default:
      return runBothWays(bytes + 1, size - 1,
                         [](FuzzInput in) { fuzzFindLogMargLik(in, kHugeCalls); });
  }
}
