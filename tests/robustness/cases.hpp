// Random data sets for the robustness tests, reproducible from a seed.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tarnlow::test {

struct DataSet {
  std::string name;
  std::vector<int32_t> numLevels;
  int32_t numObs = 0;
  double alpha = 1.0;
  std::vector<int32_t> data;

  int32_t numVars() const { return static_cast<int32_t>(numLevels.size()); }
  int64_t jointSize() const {
    int64_t size = 1;
    for (int32_t l : numLevels) size *= l;
    return size;
  }
};

// numObs observations with every code drawn uniformly from its range.
inline DataSet randomDataSet(std::string name, std::vector<int32_t> numLevels, int32_t numObs,
                             double alpha, uint32_t seed) {
  DataSet d{std::move(name), std::move(numLevels), numObs, alpha, {}};
  std::mt19937 rng(seed);
  d.data.reserve(static_cast<std::size_t>(numObs) * d.numLevels.size());
  for (int32_t i = 0; i < numObs; ++i)
    for (int32_t l : d.numLevels)
      d.data.push_back(static_cast<int32_t>(rng() % static_cast<uint32_t>(l)));
  return d;
}

inline std::vector<int32_t> repeated(int32_t levels, int32_t times) {
  return std::vector<int32_t>(static_cast<std::size_t>(times), levels);
}

}  // namespace tarnlow::test
