// Builds the parent-set cache of a data set (every child, parent sets up to a
// size limit) on 1 and more threads, with the accurate sums (the default)
// and with the defined order (the plain twin), after checking a part of
// each against the family scored alone, and prints the time, the families
// scored, the sets kept, the families the bound skipped and the peak
// resident memory.
//   parent_sets_bench FILE.codes MAX_PARENTS [THREADS...]
// FILE.codes: a line of column names, a line of level counts, then one line
// of 0-based codes per row (bench/parent_sets_data.R writes bnlearn's data
// sets so); or random:VARS:ROWS, a random network's sample (randomCodes).
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "parents/parent_sets.hpp"
#include "score/local_scores.hpp"
#include "tarnlow.h"

namespace {

// names, levels and columns share one index, the variable's position in the file; each column
// holds one code per row.
struct DataSet {
  std::vector<std::string> names;
  std::vector<int32_t> levels;
  std::vector<std::vector<int8_t>> columns;  // int8 codes, as pandas holds them
};

DataSet readCodes(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "cannot open " << path << "\n";
    std::exit(2);
  }
  DataSet d;
  std::string line, word;
  std::getline(in, line);
  for (std::istringstream names(line); names >> word;) d.names.push_back(word);
  std::getline(in, line);
  std::istringstream levels(line);
  for (int32_t l; levels >> l;) d.levels.push_back(l);
  d.columns.resize(d.names.size());
  int code;
  // Codes are dealt to the columns in turn, so line breaks carry no meaning: with 3 names, the
  // fifth code is row 1 of column 1, counting from 0. Reading stops at the end of the file or at
  // the first word that is not an integer.
  for (std::size_t v = 0; in >> code; v = (v + 1) % d.names.size())
    d.columns[v].push_back(static_cast<int8_t>(code));
  return d;
}

// A fixed seed's random network sampled: variable v has 2 to 4 levels and
// up to two parents among the eight before it, each row of its conditional
// table drawn at random, then `rows` rows drawn in column order.
DataSet randomCodes(int32_t vars, int32_t rows) {
  uint64_t state = 0x9e3779b97f4a7c15u;
  auto next = [&state]() {  // splitmix64
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  };
  auto uniform = [&next]() { return double(next() >> 11) * 0x1p-53; };
  DataSet d;
  std::vector<std::vector<int32_t>> parents{std::size_t(vars)};
  std::vector<std::vector<double>> tables{std::size_t(vars)};
  for (int32_t v = 0; v < vars; ++v) {
    char name[16];
    std::snprintf(name, sizeof name, "V%d", v);
    d.names.push_back(name);
    d.levels.push_back(2 + int32_t(next() % 3));
    const int32_t count = v == 0 ? 0 : int32_t(next() % 3);
    for (int32_t p = 0; p < count; ++p) {
      const int32_t back = 1 + int32_t(next() % uint64_t(v < 8 ? v : 8));
      if (parents[std::size_t(v)].empty() || parents[std::size_t(v)][0] != v - back)
        parents[std::size_t(v)].push_back(v - back);
    }
    std::size_t configs = 1;
    for (int32_t p : parents[std::size_t(v)]) configs *= std::size_t(d.levels[std::size_t(p)]);
    // Each configuration's row of the table, as cumulative probabilities.
    for (std::size_t c = 0; c < configs; ++c) {
      std::vector<double> weights;
      double sum = 0.0;
      for (int32_t l = 0; l < d.levels[std::size_t(v)]; ++l) {
        weights.push_back(uniform() + 0.05);
        sum += weights.back();
      }
      double running = 0.0;
      for (double w : weights) tables[std::size_t(v)].push_back(running += w / sum);
    }
  }
  d.columns.assign(std::size_t(vars), std::vector<int8_t>(std::size_t(rows)));
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t v = 0; v < vars; ++v) {
      std::size_t config = 0;
      for (int32_t p : parents[std::size_t(v)])
        config = config * std::size_t(d.levels[std::size_t(p)]) +
                 std::size_t(d.columns[std::size_t(p)][std::size_t(i)]);
      const int32_t levels = d.levels[std::size_t(v)];
      const double* row = tables[std::size_t(v)].data() + config * std::size_t(levels);
      const double u = uniform();
      int32_t code = 0;
      while (code + 1 < levels && u >= row[code]) ++code;
      d.columns[std::size_t(v)][std::size_t(i)] = int8_t(code);
    }
  return d;
}

// Totals over all children, and for each child its kept sets as pairs of score and parent indices.
struct Cache {
  int64_t scored = 0, skipped = 0, kept = 0;
  std::vector<std::vector<std::pair<double, std::vector<int32_t>>>> sets;
};

Cache build(const tarnlow::parents::Data* data, int32_t numVars, int32_t maxParents,
            unsigned threads, tarnlow::score::Evaluation evaluation) {
  const tarnlow::parents::Started started =
      tarnlow::parents::startCache(data, maxParents, 1.0, std::numeric_limits<int64_t>::max(),
                                   tarnlow::parents::Counting::kFastest, evaluation);
  if (started.status != tarnlow::parents::Status::kOk) {
    std::cerr << "the search cannot start\n";
    std::exit(1);
  }
  // Each level's items in chunks from a shared counter, a level complete
  // before the next; a worker per thread for all levels.
  std::atomic<bool> failed{false};
  std::vector<tarnlow::parents::Worker*> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.push_back(tarnlow::parents::startWorker(started.cache));
    if (workers.back() == nullptr) {
      std::cerr << "out of memory\n";
      std::exit(1);
    }
  }
  for (int32_t level = 1; level <= maxParents + 1; ++level) {
    const int64_t items = tarnlow::parents::levelItems(started.cache, level);
    const int64_t chunk = items / (64 * int64_t{threads}) + 1;
    std::atomic<int64_t> next{0};
    auto work = [&](tarnlow::parents::Worker* worker) {
      for (int64_t first; (first = next.fetch_add(chunk)) < items;) {
        const int64_t last = first + chunk < items ? first + chunk : items;
        if (tarnlow::parents::searchLevel(started.cache, worker, level, first, last) !=
            tarnlow::parents::Status::kOk)
          failed = true;
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work, workers[t]);
    work(workers[0]);
    for (std::thread& t : pool) t.join();
  }
  for (tarnlow::parents::Worker* worker : workers) tarnlow::parents::releaseWorker(worker);
  if (failed) {
    std::cerr << "the search failed\n";
    std::exit(1);
  }
  Cache cache;
  cache.sets.resize(std::size_t(numVars));
  for (int32_t child = 0; child < numVars; ++child) {
    tarnlow::parents::ChildSets found;
    if (tarnlow::parents::childSets(started.cache, child, &found) !=
        tarnlow::parents::Status::kOk) {
      std::cerr << "out of memory\n";
      std::exit(1);
    }
    auto& sets = cache.sets[std::size_t(child)];
    for (int32_t i = 0; i < found.count; ++i) {
      const int32_t* p = found.parents + found.offsets[i];
      sets.emplace_back(found.scores[i], std::vector<int32_t>(p, p + found.sizes[i]));
    }
    cache.scored += found.scored;
    cache.skipped += found.skipped;
    cache.kept += found.count;
    tarnlow::parents::releaseSets(found);
  }
  tarnlow::parents::releaseCache(started.cache);
  return cache;
}

// Each kept set of the first children, scored again on its own (the column
// entry's accurate BDeu, or findLogMargLik on the gathered family for the
// defined order): the same bits.
bool checkBits(const DataSet& d, const Cache& cache, tarnlow::score::Evaluation evaluation) {
  const auto numObs = static_cast<int32_t>(d.columns[0].size());
  for (std::size_t child = 0; child < 3 && child < d.names.size(); ++child) {
    for (const auto& [score, parents] : cache.sets[child]) {
      std::vector<int32_t> family(parents), data, levels;
      family.push_back(static_cast<int32_t>(child));
      for (int32_t i = 0; i < numObs; ++i)
        for (int32_t v : family) data.push_back(d.columns[std::size_t(v)][std::size_t(i)]);
      for (int32_t v : family) levels.push_back(d.levels[std::size_t(v)]);
      const auto numVars = static_cast<int32_t>(family.size());
      const double alpha = 1.0;
      double expected = 0.0;
      if (evaluation == tarnlow::score::Evaluation::kAccurate) {
        std::vector<tarnlow::score::CodeColumn> gathered;
        for (int32_t v : family)
          gathered.push_back({d.columns[std::size_t(v)].data(), 1, 0, d.levels[std::size_t(v)]});
        expected =
            tarnlow::score::localScoreColumns(gathered.data(), numVars, numObs,
                                              {tarnlow::score::ScoreType::kBdeAccurate, alpha, 0.0})
                .score;
      } else {
        findLogMargLik(data.data(), &numObs, &numVars, levels.data(), &alpha, &expected);
      }
      if (std::memcmp(&expected, &score, sizeof score) != 0) return false;
    }
  }
  return true;
}

// FNV-1a over every kept set's score bits and parents, child by child in
// order: equal digests, the same cache to the bit.
uint64_t digestOf(const Cache& cache) {
  uint64_t h = 0xcbf29ce484222325u;
  auto mix = [&h](uint64_t word) {
    for (int b = 0; b < 8; ++b) h = (h ^ ((word >> (8 * b)) & 0xff)) * 0x100000001b3u;
  };
  for (const auto& sets : cache.sets) {
    mix(sets.size());
    for (const auto& [score, parents] : sets) {
      uint64_t bits;
      std::memcpy(&bits, &score, sizeof bits);
      mix(bits);
      for (int32_t p : parents) mix(uint64_t(p));
    }
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: parent_sets_bench FILE.codes MAX_PARENTS [THREADS...]\n";
    return 2;
  }
  int32_t randomVars = 0, randomRows = 0;
  const DataSet d = std::sscanf(argv[1], "random:%d:%d", &randomVars, &randomRows) == 2
                        ? randomCodes(randomVars, randomRows)
                        : readCodes(argv[1]);
  const int32_t maxParents = std::atoi(argv[2]);
  std::vector<unsigned> threadCounts;
  for (int i = 3; i < argc; ++i) threadCounts.push_back(unsigned(std::atoi(argv[i])));
  if (threadCounts.empty()) threadCounts = {1, 8};

  std::vector<tarnlow::score::CodeColumn> columns;
  for (std::size_t v = 0; v < d.names.size(); ++v)
    columns.push_back({d.columns[v].data(), 1, 0, d.levels[v]});
  const auto numVars = static_cast<int32_t>(columns.size());
  const auto numObs = static_cast<int32_t>(d.columns[0].size());
  const auto prepareStart = std::chrono::steady_clock::now();
  const tarnlow::parents::Prepared prepared =
      tarnlow::parents::prepareData(columns.data(), numVars, numObs);
  const double prepareSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - prepareStart).count();
  if (prepared.status != tarnlow::parents::Status::kOk) {
    std::cerr << "bad data\n";
    return 1;
  }
  std::printf("%s: %d rows, %d variables, max_parents %d (prepare %.3f s)\n", argv[1], numObs,
              numVars, maxParents, prepareSeconds);
  using tarnlow::score::Evaluation;
  for (const Evaluation evaluation : {Evaluation::kAccurate, Evaluation::kDefinedOrder}) {
    const bool accurate = evaluation == Evaluation::kAccurate;
    bool checked = false;
    for (unsigned threads : threadCounts) {
      const auto start = std::chrono::steady_clock::now();
      const Cache cache = build(prepared.data, numVars, maxParents, threads, evaluation);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!checked) {
        if (!checkBits(d, cache, evaluation)) {
          std::cerr << "a cached score differs from the family's own\n";
          return 1;
        }
        checked = true;
      }
      std::printf(
          "  %-13s %2u threads: %.3f s, %lld families scored, %lld skipped by the bound, "
          "%lld kept (digest %016llx)\n",
          accurate ? "accurate," : "defined order,", threads, seconds,
          static_cast<long long>(cache.scored), static_cast<long long>(cache.skipped),
          static_cast<long long>(cache.kept), static_cast<unsigned long long>(digestOf(cache)));
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("  peak resident memory: %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
  tarnlow::parents::releaseData(prepared.data);
  return 0;
}
