#include "fuzz_input.hpp"

namespace tarnlow::fuzz {
namespace {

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
  Generator generator(seed);
  for (std::size_t k = from; k < codes.size(); ++k) {
    const std::size_t v = k % std::size_t(numVars);
    const int32_t limit = v < levels.size() ? levels[v] : 0;
    codes[k] = limit < 1 ? 0 : static_cast<int32_t>(generator.next() % uint32_t(limit));
  }
}

void generateCells(std::vector<int32_t>& cells, std::size_t from, uint64_t seed) {
  Generator generator(seed);
  for (std::size_t k = from; k < cells.size(); ++k)
    cells[k] = static_cast<int32_t>(generator.next() % 8);
}

}  // namespace tarnlow::fuzz
