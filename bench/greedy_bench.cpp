// Hill climbing on random network data that the benchmark draws itself: a
// random DAG over binary and ternary variables (each node up to three
// parents among the nodes before it in a shuffled order), each parent
// configuration's distribution drawn from a Dirichlet(1/2), and the rows
// sampled forward. Prints the time of one search, its arcs, and the peak
// resident memory of the process above what it held before the search
// (the data as 1-byte codes then included).
//
//   greedy_bench [VARS [ROWS [THREADS [SEED]]]]   (defaults 1000 10000 8 1)
//
// Run once per thread count: the peak is the process's own.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "search/greedy_search.hpp"

namespace {

struct Network {
  std::vector<int32_t> levels;
  std::vector<std::vector<int8_t>> columns;
  int32_t arcs = 0;
};

Network drawNetwork(int32_t vars, int32_t rows, uint64_t seed) {
  std::mt19937_64 random(seed);
  Network net;
  net.levels.resize(std::size_t(vars));
  for (auto& l : net.levels) l = 2 + int32_t(random() % 2);
  std::vector<int32_t> order(static_cast<std::size_t>(vars));
  for (int32_t v = 0; v < vars; ++v) order[std::size_t(v)] = v;
  std::shuffle(order.begin(), order.end(), random);
  std::gamma_distribution<double> gamma(0.5, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  net.columns.assign(std::size_t(vars), std::vector<int8_t>(std::size_t(rows)));
  for (int32_t k = 0; k < vars; ++k) {
    const int32_t v = order[std::size_t(k)];
    const int32_t draw = 2 + int32_t(random() % 2);
    const int32_t want = draw < k ? draw : k;
    std::vector<int32_t> parents;
    while (int32_t(parents.size()) < want) {
      const int32_t p = order[std::size_t(random() % uint64_t(k))];
      bool known = false;
      for (int32_t q : parents) known = known || q == p;
      if (!known) parents.push_back(p);
    }
    net.arcs += int32_t(parents.size());
    int64_t configs = 1;
    for (int32_t p : parents) configs *= net.levels[std::size_t(p)];
    const int32_t r = net.levels[std::size_t(v)];
    std::vector<double> table(std::size_t(configs * r));
    for (int64_t c = 0; c < configs; ++c) {
      double sum = 0;
      for (int32_t x = 0; x < r; ++x) sum += table[std::size_t(c * r + x)] = gamma(random) + 1e-12;
      for (int32_t x = 0; x < r; ++x) table[std::size_t(c * r + x)] /= sum;
    }
    for (int32_t row = 0; row < rows; ++row) {
      int64_t c = 0;
      for (int32_t p : parents)
        c = c * net.levels[std::size_t(p)] + net.columns[std::size_t(p)][std::size_t(row)];
      double u = unit(random);
      int32_t x = 0;
      while (x < r - 1 && (u -= table[std::size_t(c * r + x)]) > 0) ++x;
      net.columns[std::size_t(v)][std::size_t(row)] = int8_t(x);
    }
  }
  return net;
}

// A field of /proc/self/status in kB (VmRSS, VmHWM), or -1.
int64_t statusKb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  int64_t kb = -1;
  const std::size_t len = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, field, len) == 0 && line[len] == ':') kb = std::atoll(line + len + 1);
  std::fclose(f);
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t vars = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int32_t rows = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int32_t threads = argc > 3 ? std::atoi(argv[3]) : 8;
  const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
  const Network net = drawNetwork(vars, rows, seed);
  std::vector<tarnlow::score::CodeColumn> columns;
  for (int32_t v = 0; v < vars; ++v)
    columns.push_back({net.columns[std::size_t(v)].data(), 1, 0, net.levels[std::size_t(v)]});
  tarnlow::search::Options options;
  options.threads = threads;
  // Only the high-water mark from here on counts.
  FILE* reset = std::fopen("/proc/self/clear_refs", "w");
  if (reset != nullptr) {
    std::fputs("5", reset);
    std::fclose(reset);
  }
  const int64_t before = statusKb("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  tarnlow::search::Result r = tarnlow::search::greedySearch(columns.data(), vars, rows, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int64_t peak = statusKb("VmHWM");
  std::printf(
      "vars %d rows %d threads %d seed %llu: status %d, %.3f s, %lld steps, %d arcs "
      "(drawn %d), score %.17g, %lld families counted, peak %.1f MB above %.1f MB\n",
      vars, rows, r.threadsUsed, static_cast<unsigned long long>(seed), int(r.status), seconds,
      static_cast<long long>(r.iterations), r.numArcs, net.arcs, r.score,
      static_cast<long long>(r.familiesScored), double(peak - before) / 1024.0,
      double(before) / 1024.0);
  tarnlow::search::releaseResult(&r);
  return r.status == tarnlow::search::Status::kOk ? 0 : 1;
}
